// A fresh temporary folder for one test, removed with everything in it when it goes.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const {
        return (std::filesystem::path(path_) / name).string();
    }

  private:
    std::string path_;
};
