// "wait": it sleeps sixtieths of a second while the front end keeps pumping, and a Halt,
// from the front end or from a signal, ends it at once without reaching the next line.
// Each case runs in a forked child whose timeout fails a wait that cannot be ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <string>

#include "core/init.h"
#include "eval/error.h"
#include "host/host.h"
#include "support/child.h"

namespace {
using clock_type = std::chrono::steady_clock;

// A console whose event pump can press Halt, as the Halt button does.
struct PumpingHost : StringHost {
    int pumps = 0;
    bool halt_at_first_pump = false;
    void pump() override {
        if (++pumps == 1 && halt_at_first_pump) request_halt();
    }
};

std::string in_child(const std::function<std::string()> &body) {
    return run_in_child(
        [&] {
            init();
            return body();
        },
        30);
}

TEST(Wait, SleepsSixtiethsOfASecondAndKeepsPumping) {
    std::string out = in_child([] {
        PumpingHost h;
        set_host(&h);
        const auto start = clock_type::now();
        do_execution("wait 15 print \"done");
        const auto took = clock_type::now() - start;
        // Only lower bounds: a busy machine may make the wait longer, never shorter.
        return h.output + (took >= std::chrono::milliseconds(250) ? "slept\n" : "too short\n") +
               (h.pumps >= 2 ? "pumped\n" : "no pumps\n");
    });
    EXPECT_EQ(out, "done\nslept\npumped\n");
}

TEST(Wait, HaltFromThePumpEndsTheWaitAndNotTheNextLine) {
    std::string out = in_child([] {
        PumpingHost h;
        h.halt_at_first_pump = true;
        set_host(&h);
        do_execution("wait 36000 print \"late"); // ten minutes
        do_execution("print \"next");
        return h.output;
    });
    EXPECT_EQ(out, "Stopping...\nnext\n");
}

TEST(Wait, HaltFromASignalEndsAWaitWithoutYielding) {
    std::string out = in_child([] {
        StringHost h;
        set_host(&h);
        // As the terminal program's Ctrl-C: a signal handler that only requests the Halt.
        std::signal(SIGUSR1, [](int) { request_halt(); });
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGUSR1;
        timer_t timer;
        if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return std::string("no timer\n");
        itimerspec when{};
        when.it_value.tv_nsec = 100'000'000;
        timer_settime(timer, 0, &when, nullptr);
        do_execution("noyield wait 36000 print \"late");
        do_execution("yield print \"next");
        timer_delete(timer);
        return h.output;
    });
    EXPECT_EQ(out, "Stopping...\nnext\n");
}
} // namespace
