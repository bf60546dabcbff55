// Limits that must hold: a runaway recursion stops with an ordinary error when node memory
// passes its cap, and the workspace survives. Run in a child process with a small cap.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "core/init.h"
#include "core/mem.h"
#include "host/host.h"

namespace {
// Runs `input` in a forked child with the given node cap; returns its console output.
std::string run_with_cap(const std::string &input, size_t cap_nodes) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(60);
        init();
        mem_set_node_cap(cap_nodes);
        StringHost h;
        h.input = input;
        set_host(&h);
        console_toplevel_loop();
        if (write(fds[1], h.output.data(), h.output.size()) < 0) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "<child failed>";
    return out;
}

TEST(Limits, RunawayRecursionIsAStackOverflowAndKeepsTheWorkspace) {
    std::string out = run_with_cap("to down\ndown\nprint \"x\nend\ndown\nprint \"alive\n"
                                   "make \"v 5\nprint :v\n",
                                   200000);
    EXPECT_EQ(out, "down defined\nstack overflow  in down\n[down]\nalive\n5\n");
}
} // namespace
