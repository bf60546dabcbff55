// Forked test children: the output travels back through a pipe.
#include "support/child.h"

#include <sys/wait.h>
#include <unistd.h>

// The child sends its result only after `body` returns, so one killed midway leaves just the note
// the parent appends once it has reaped it.
std::string run_in_child(const std::function<std::string()> &body, unsigned timeout_seconds) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(timeout_seconds);
        const std::string out = body();
        for (size_t off = 0; off < out.size();) {
            ssize_t n = write(fds[1], out.data() + off, out.size() - off);
            if (n <= 0) _exit(3);
            off += (size_t)n;
        }
        // _exit skips the exit handlers and unflushed stdio buffers inherited from the parent.
        _exit(0);
    }
    // While this end stayed open, the read loop would never see end of file.
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    // Reading before waitpid lets output larger than the pipe's capacity through.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        out += "<child died of signal " + std::to_string(WTERMSIG(status)) + ">";
    else if (WEXITSTATUS(status) != 0)
        out += "<exit status " + std::to_string(WEXITSTATUS(status)) + ">";
    return out;
}
