// Replacing a file's contents without ever leaving it truncated or replacing what is not a
// plain file. See replace_file.h.
#include "host/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The file `path` finally names: symbolic links followed, a relative link read against
// the folder of the link. False for a loop of links.
bool follow_links(std::string &path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(4096);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0 || (size_t)n >= buf.size()) return false;
        std::string to(buf.data(), (size_t)n);
        const size_t slash = path.rfind('/');
        if (to[0] != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
        path = to;
    }
    return false;
}

bool write_all(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix((size_t)n);
        at += n;
    }
    return true;
}

// Overwrites the file itself, for a file whose other hard links must see the new text, or
// where no file can be added beside it. The room is reserved first, so a full disk fails
// before a byte of the old text is overwritten.
ReplaceStatus write_in_place(const std::string &target, bool exists, std::string_view bytes) {
    const int fd =
        open(target.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0666);
    if (fd < 0) return ReplaceStatus::CannotOpen;
    bool ok = bytes.empty() || posix_fallocate(fd, 0, (off_t)bytes.size()) == 0;
    ok = ok && write_all(fd, bytes, 0) && ftruncate(fd, (off_t)bytes.size()) == 0;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok && !exists) unlink(target.c_str());
    return ok ? ReplaceStatus::Ok : ReplaceStatus::CannotWrite;
}

// Writes a new file beside `target` and renames it over the target. `made_temp` tells
// whether the new file could be created at all.
ReplaceStatus write_beside(const std::string &target, const struct stat *old,
                           std::string_view bytes, bool &made_temp) {
    std::string tmp = target + ".saving-XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    made_temp = fd >= 0;
    if (fd < 0) return ReplaceStatus::CannotOpen;
    // The new file takes the old one's owner and permissions, or the usual ones for a new file.
    if (old) {
        [[maybe_unused]] int owned = fchown(fd, old->st_uid, old->st_gid); // only root may
        fchmod(fd, old->st_mode & 07777);
    } else {
        const mode_t um = umask(0);
        umask(um);
        fchmod(fd, 0666 & ~um);
    }
    bool ok = write_all(fd, bytes, 0);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) == 0) return ReplaceStatus::Ok;
    unlink(tmp.c_str());
    return ReplaceStatus::CannotWrite;
}
} // namespace

ReplaceStatus replace_file(const std::string &path, std::string_view bytes) {
    std::string target = path;
    if (target.empty() || target.find('\0') != std::string::npos || !follow_links(target))
        return ReplaceStatus::CannotOpen;
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return ReplaceStatus::CannotOpen;
    if (exists) {
        // A folder, FIFO, device or socket is never replaced by a plain file.
        if (!S_ISREG(st.st_mode)) return ReplaceStatus::CannotOpen;
        // A read-only file stays read-only, also for a user whom open() would not stop.
        if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
            return ReplaceStatus::CannotOpen;
        if (st.st_nlink > 1) return write_in_place(target, true, bytes);
    }
    bool made_temp = false;
    const ReplaceStatus status = write_beside(target, exists ? &st : nullptr, bytes, made_temp);
    if (!made_temp) return write_in_place(target, exists, bytes);
    return status;
}
