// Shared start-up and reset of the interpreter fuzz targets.
//
// Running time: the interrupt check's test hook counts clock reads (one per few thousand
// evaluator steps). Past the soft budget every check requests a Halt, which ends the
// running line with "Stopping..."; a program can catch that error, so past the hard
// budget "catch" itself stops with the same error, and nothing is left to catch it.
// "wait" does not sleep here and "edit" never starts an editor. Each process works in a
// private scratch directory (mode 0700) that inputs cannot move out of, and every input
// starts there.
#include "harness.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <unistd.h>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "core/mem.h"
#include "eval/error.h"
#include "prims/wrksp_list.h"
#include "support/workspace_reset.h"

namespace fuzz {
namespace {
constexpr int SOFT_BUDGET = 25; // clock reads, about 100,000 interrupt checks
constexpr int HARD_BUDGET = 50;
constexpr size_t NODE_ROOM = 2'000'000;

bool started = false;
StringHost *host_now = nullptr;
std::string scratch;
int ticks = 0;
NODE catch_prim = NIL;
logofunc real_catch = nullptr;

NODE prim_named(const char *name) {
    NodeRef word(make_strnode_utf8(name));
    NODE p = proc_of(intern(word));
    return is_prim(p) ? p : NIL;
}

NODE stop_instead(NODE) { return err_logo(ERR_STOPPING, NIL); }
NODE no_wait(NODE) { return Unbound; }

// The directory primitives run as usual, but an input that leaves the scratch directory
// ("popdir" from it, "chdir" to an absolute path) is put back into it at once, so the
// files it goes on to make land where end_input clears them.
const char *const moving_prims[] = {"chdir", "popdir", "mkdir"};
logofunc real_moving[std::size(moving_prims)];

bool inside_scratch() {
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    return !ec && (here == scratch || here.rfind(scratch + "/", 0) == 0);
}

template <size_t I> NODE confined(NODE args) {
    NODE result = real_moving[I](args);
    if (!inside_scratch() && chdir(scratch.c_str()) != 0) std::abort();
    return result;
}

const logofunc confined_moving[] = {confined<0>, confined<1>, confined<2>};
static_assert(std::size(confined_moving) == std::size(moving_prims));

void confine_moves() {
    for (size_t i = 0; i < std::size(moving_prims); i++) {
        NODE p = prim_named(moving_prims[i]);
        if (p == NIL) std::abort();
        real_moving[i] = p->nprim;
        p->nprim = confined_moving[i];
    }
}

void budget_tick() {
    ++ticks;
    if (ticks >= SOFT_BUDGET) {
        Time_To_Halt = 1;
        ibm_stop_countdown = 1; // every check from now on
    }
    if (ticks == HARD_BUDGET && catch_prim) catch_prim->nprim = stop_instead;
}

} // namespace

void start() {
    if (started) return;
    started = true;
    host_now = new StringHost;
    set_host(host_now);
    init();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaly-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) std::abort();
    scratch = std::filesystem::current_path().string(); // as getcwd spells it
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    });
    confine_moves();
    popup_edit_hook = [](const std::string &) { return false; };
    if (NODE w = prim_named("wait")) w->nprim = no_wait;
    catch_prim = prim_named("catch");
    real_catch = catch_prim ? catch_prim->nprim : nullptr;
    interrupt_check_hook = budget_tick;
    workspace_snapshot();
    mem_set_node_room(NODE_ROOM);
}

StringHost &console() { return *host_now; }

void begin_input(const std::string &input) {
    delete host_now;
    host_now = new StringHost;
    host_now->input = input;
    set_host(host_now);
    ticks = 0;
    if (catch_prim) catch_prim->nprim = real_catch;
}

void end_input() {
    workspace_restore();
    Time_To_Halt = 0;
    if (chdir(scratch.c_str()) != 0) std::abort();
    // Whatever the input left in the directory goes, so inputs do not see each other's.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(scratch, ec))
        std::filesystem::remove_all(e.path(), ec);
}

const std::string &scratch_dir() { return scratch; }
} // namespace fuzz
