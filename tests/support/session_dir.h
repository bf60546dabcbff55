// A fresh temporary folder per test, and Logo sessions typed in a forked child working in
// it: for tests of what the interpreter does to real files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

class SessionDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Types `input` at a string console in a child started in the folder, after
    // `prepare` ran there (limits, hooks); returns what the session printed.
    std::string session(const std::string &input, const std::function<void()> &prepare = {});
    static std::string file_text(const std::filesystem::path &p);

    std::filesystem::path dir_;
};
