// Errors, interruption and pausing.
#include "eval/error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/eval.h"
#include "eval/vm.h"
#include "host/host.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/parse.h"

// Turns error codes into a message and a pending throw, and serves Halt and Pause requests from a
// periodic check. err_logo stores the message in err_mesg, then either throws to Error or runs the
// Erract list, whose value may stand in for the bad one; the message waits until err_print shows
// it or lerror hands it over. The request functions only set flags, which check_ibm_stop_slow acts
// on later. lpause runs its own read and evaluate loop on top of the paused run, so it saves and
// restores the state that loop disturbs. Throws share stopping_flag, ev.throw_node and
// ev.output_node.
int16_t stopping_flag = FLOW_NORMAL;
NODE err_mesg = NIL;
int errors_reported = 0;
int16_t erract_errtype = 0;
// 0 is no request, 1 an ordinary Halt, 2 a hard halt; KEYBOARD_HALT stands until the check turns
// it into 1 or 2.
volatile sig_atomic_t Time_To_Halt = 0;
volatile int Time_To_Pause = 0;
int16_t halt_flag = 0;
int16_t yield_flag = 1;
int16_t to_pending = 0;
// At zero or below, the slow check also reads the clock and may pump the front end; setting it to
// 0 forces that.
int ibm_stop_countdown = 1;
void (*interrupt_check_hook)() = nullptr;
NODE Hard_Halt = NIL, Memory_Exhausted = NIL;

namespace {
bool halt_served = false;    // a Halt was served in this top-level action
bool printing_error = false; // err_print is at work: requests wait for the next check

NODE word(const char *text) { return make_static_strnode(text); }

// Has side effects: ERR_DIDNT_OUTPUT can change ev.last_call, ev.ufun and this_line, so err_logo
// must call this before it reads the procedure and line for the report.
NODE build_message(int code, NODE datum) {
    switch (code) {
    case ERR_STACK_OVERFLOW: return cons_list(word("stack overflow"));
    case ERR_TURTLE_BOUNDS: return cons_list(word("turtle out of bounds"));
    case ERR_DOESNT_LIKE_HARD:
    case ERR_DOESNT_LIKE: return cons_list(ev.fun, word("doesn't like"), datum, word("as input"));
    case ERR_NOT_ENOUGH_INPUTS: return cons_list(word("not enough inputs to"), ev.fun);
    case ERR_TOO_MUCH_IN_PARENS: return cons_list(word("too much inside ()'s"));
    case ERR_WHAT_TO_DO:
    case ERR_WHAT_TO_DO_CALLER: return cons_list(word("I don't know what to do with"), datum);
    case ERR_TOO_MANY_OPEN_PARENS: return cons_list(word("too many ('s"));
    case ERR_HAS_NO_VALUE: return cons_list(datum, word("has no value"));
    case ERR_UNEXPECTED_CLOSE_PAREN: return cons_list(word("unexpected ')'"));
    case ERR_DONT_KNOW_HOW:
    case ERR_DONT_KNOW_HOW_HARD: return cons_list(word("I don't know how  to"), datum);
    case ERR_NO_CATCH_TAG: return cons_list(word("Can't find catch tag for"), datum);
    case ERR_ALREADY_DEFINED: return cons_list(datum, word("is already defined"));
    case ERR_STOPPING: return cons_list(word("Stopping..."));
    case ERR_ALREADY_DRIBBLING: return cons_list(word("Already dribbling"));
    case ERR_FILE_SYSTEM: return cons_list(word("File system error:"), datum);
    case ERR_ASSUMING_IFELSE: return cons_list(word("Assuming you mean IFELSE, not IF"));
    case ERR_SHADOWED_BY_LOCAL:
        return cons_list(datum, word("shadowed by local in procedure call"));
    case ERR_IS_PRIMITIVE: return cons_list(datum, word("is a primitive"));
    case ERR_TO_IN_PROCEDURE: return cons_list(word("Can't use TO inside a procedure"));
    case ERR_WITHOUT_TEST: return cons_list(ev.fun, word("without TEST"));
    case ERR_UNEXPECTED_BRACKET: return cons_list(word("unexpected ']'"));
    case ERR_UNEXPECTED_BRACE: return cons_list(word("unexpected '}'"));
    case ERR_GRAPHICS_INIT: return cons_list(word("couldn't initialize graphics"));
    case ERR_MACRO_RETURNED:
        return cons_list(word("Macro returned"), datum, word("instead of a list"));
    case ERR_ONLY_IN_PROCEDURE:
        return cons_list(word("Can only use"), datum, word("inside a procedure"));
    case ERR_THROW_ERROR:
        if (datum == Unbound) return cons_list(word("Throw \"Error"));
        // A list is taken as the whole message, while a single word is wrapped: oops becomes
        // [oops].
        return is_list(datum) ? datum : cons_list(datum);
    case ERR_DIDNT_OUTPUT: {
        if (ev.didnt_output_name != NIL) ev.last_call = ev.didnt_output_name;
        NODE waiter = datum;
        // No datum means the waiter is the one recorded in ev.didnt_get_output, and the report
        // moves to the procedure and line that wanted the value.
        if (datum == NIL) {
            waiter = ev.didnt_get_output.fun;
            ev.ufun = ev.didnt_get_output.ufun;
            _reref(this_line, ev.didnt_get_output.line);
        }
        return cons_list(ev.last_call, word("didn't output to"), waiter);
    }
    default: return NIL;
    }
}

bool compare_node_ignorecase(NODE a, NODE b) { return compare_node(a, b, true) == 0; }

// Clears the thrown value too, so that a matching catch does not pick up an older output. A caller
// that throws a value must store it afterwards, as lcontinue does.
void start_throw(NODE tag) {
    _reref(ev.throw_node, tag);
    stopping_flag = FLOW_THROW;
    _reref(ev.output_node, Unbound);
}
} // namespace

[[noreturn]] void fatal_error(int code) {
    const char *text =
        code == ERR_OUT_OF_MEMORY ? "Logo: Out of Memory.\n" : "Logo: Fatal Internal Error.\n";
    flush_console();
    host().error_write(text);
    host().exit_program(1);
    // Reached if exit_program returns. _Exit does not flush stdio buffers, hence the explicit
    // flush before it.
    std::fflush(stdout);
    std::_Exit(1);
}

// Returns a replacement value for a recoverable error, otherwise Unbound. Unbound does not prove
// that a throw is pending, since warnings and an Erract list that outputs nothing give it too;
// that is why callers loop on throwing().
NODE err_logo(int code, NODE datum) {
    settle_registers();
    if (code == ERR_FATAL_INTERNAL || code == ERR_OUT_OF_MEMORY || code > 31 || code < 0)
        fatal_error(code);
    NodeRef hold(datum);
    NodeRef msg(build_message(code, datum));
    // Used up by this message; left set, it would be blamed in a later report.
    ev.didnt_output_name = NIL;
    // These errors are charged to the caller of the running procedure, whose name and line were
    // kept in last_ufun and last_line at procedure entry.
    if ((code == ERR_WHAT_TO_DO_CALLER || (code == ERR_THROW_ERROR && datum != Unbound)) &&
        ev.ufun != NIL) {
        ev.ufun = ev.last_ufun;
        _reref(this_line, ev.last_line);
    }
    _reref(err_mesg, cons_list(make_intnode(code), msg, ev.ufun, ev.ufun != NIL ? this_line : NIL));
    // Warnings are printed at once and start no throw, so the program goes on.
    if (code == ERR_ASSUMING_IFELSE || code == ERR_SHADOWED_BY_LOCAL) {
        err_print();
        return Unbound;
    }
    // A catch of Error binds Erract to Unbound, so errors inside it take this branch and reach the
    // catch.
    NODE erract = value_of(Erract);
    if (erract == NIL || erract == Unbound) {
        start_throw(Error);
        return Unbound;
    }
    if (code == erract_errtype) {
        ErrorText report;
        print_text(console_out, "Erract loop\n");
        start_throw(Toplevel);
        return Unbound;
    }
    erract_errtype = (int16_t)code;
    int saved_status = ev.val_status;
    // Holds the list while the variable is emptied, since the variable may have had the last count
    // on it.
    NodeRef saved_erract(erract);
    // With Erract empty, an error inside its own list throws to Error instead of starting the list
    // again.
    set_value(Erract, NIL);
    NodeRef result(err_eval_driver(erract));
    ev.val_status = saved_status;
    set_value(Erract, saved_erract);
    // Callers that raise these codes can retry with the value the list outputs. For other codes a
    // value has no use, so it is reported and the run ends at Toplevel.
    bool recoverable = code == ERR_DIDNT_OUTPUT || code == ERR_DOESNT_LIKE ||
                       code == ERR_HAS_NO_VALUE || code == ERR_DONT_KNOW_HOW;
    if (result.get() == Unbound) return Unbound;
    if (recoverable) return result.release_uncounted();
    {
        ErrorText report;
        ndprintf(console_out, "I don't know what to do with %s\n", result.get());
    }
    start_throw(Toplevel);
    return Unbound;
}

namespace {
// An error message shows its culprit under the print limits; one that is huge or
// circular (more cells than MESSAGE_CELLS reachable) is shown with at most these, so that
// the message ends.
constexpr size_t MESSAGE_CELLS = 100000;
constexpr int MESSAGE_DEPTH = 4, MESSAGE_WIDTH = 16;

// Walks along each list and keeps the elements still to visit in a vector, so deep nesting needs
// no recursion. Cells are not marked: a shared one counts each time it is reached, and a circular
// one uses up the budget instead of looping forever. With a budget of 2, [a b c] returns true at
// its third cell; with 3 it returns false.
bool has_more_cells(NODE nd, size_t budget) {
    std::vector<NODE> todo{nd};
    while (!todo.empty()) {
        NODE n = todo.back();
        todo.pop_back();
        for (; is_aggregate(n) && n != NIL; n = is_list(n) ? cdr(n) : NIL) {
            if (budget-- == 0) return true;
            if (nodetype(n) == NODE_ARRAY) {
                for (int32_t i = 0; i < getarrdim(n); i++)
                    todo.push_back(getarrptr(n)[i]);
                break;
            }
            todo.push_back(car(n));
        }
    }
    return false;
}

// A negative limit means none. With a bound of 4, -1 and 10 both become 4, while 2 stays 2.
int bounded(int limit, int bound) { return limit < 0 || limit > bound ? bound : limit; }

struct PrintLimits {
    int depth, width;
};
// The print limits, made smaller for a datum too big or circular to show whole.
PrintLimits message_limits(NODE nd) {
    PrintLimits limits{find_limit(Printdepthlimit), find_limit(Printwidthlimit)};
    if (has_more_cells(nd, MESSAGE_CELLS)) {
        limits.depth = bounded(limits.depth, MESSAGE_DEPTH);
        limits.width = bounded(limits.width, MESSAGE_WIDTH);
    }
    return limits;
}
} // namespace

void err_print() {
    if (err_mesg == NIL) return;
    const int code = (int)getint(car(err_mesg));
    ErrorText report(code == ERR_ASSUMING_IFELSE || code == ERR_SHADOWED_BY_LOCAL);
    // Put back however printing ends (an allocation failure may end it).
    struct Printing {
        // Sets a pending throw aside while the message prints; the destructor puts it back, so the
        // caller still has to settle it.
        int16_t saved_flag = stopping_flag;
        Printing() {
            stopping_flag = FLOW_NORMAL;
            printer.print_backslashes = 1;
            printing_error = true;
        }
        ~Printing() {
            printing_error = false;
            printer.print_backslashes = 0;
            stopping_flag = saved_flag;
        }
    } printing;
    NodeRef mesg(err_mesg);
    // Emptied before printing, so an error raised meanwhile stores its own message without being
    // wiped here.
    _reref(err_mesg, NIL);
    const PrintLimits culprit = message_limits(cadr(mesg));
    real_print_help(console_out, cadr(mesg), culprit.depth, culprit.width);
    if (caddr(mesg) != NIL) {
        // The line too may be circular (a body made with "define" from such a list).
        ndprintf(console_out, "  in %s\n", caddr(mesg));
        const PrintLimits line = message_limits(cadddr(mesg));
        real_print_node(console_out, cadddr(mesg), line.depth, line.width);
    }
    new_line(console_out);
}

NODE lerror(NODE) {
    NODE e = err_mesg;
    if (e == NIL) return NIL;
    // Keeps the list alive when err_mesg drops its count. A second call finds NIL and returns the
    // empty list.
    NodeRef hold(e);
    _reref(err_mesg, NIL);
    return hold.release_uncounted();
}

// ---- interruption -----------------------------------------------------------------------
namespace {
using clock_type = std::chrono::steady_clock;
clock_type::time_point last_pump;
constexpr int CHECK_INTERVAL = 4096; // checks between clock reads
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(10);

std::optional<clock_type::time_point> last_keyboard_halt;
constexpr auto KEYBOARD_HARD_HALT_WITHIN = std::chrono::seconds(2);

// The clock is read here rather than in the signal handler, which may only set a flag.
void settle_keyboard_halt() {
    const auto now = clock_type::now();
    const bool again = last_keyboard_halt && now - *last_keyboard_halt < KEYBOARD_HARD_HALT_WITHIN;
    // Each Halt restarts the window. Served at 0, 1.5 and 3 seconds, the second and third are both
    // hard; served at 0 and 3 seconds, both are ordinary.
    last_keyboard_halt = now;
    Time_To_Halt = again ? 2 : 1;
}
} // namespace

void request_halt() {
    // Any nonzero Time_To_Halt counts as pending, an unsettled keyboard Halt included.
    if (halt_flag > 0) Time_To_Halt = (Time_To_Halt || halt_served) ? 2 : 1;
}
void request_hard_halt() {
    if (halt_flag > 0) Time_To_Halt = 2;
}

void request_pause() {
    if (halt_flag > 0) Time_To_Pause = 1;
}

void begin_toplevel_action() {
    halt_served = false;
    mem_rearm_cap();
}

void report_memory_exhausted() {
    Memory_Over_Cap = 0; // this report is the one the cap would have given
    start_throw(Memory_Exhausted);
}

// Serves at most one request per call, in the order hard halt, memory, Halt, Pause; the others
// keep their flags for a later check. Returns 1 after a halt or memory report. A Pause returns 0
// even if it ended in a throw, so callers that care must also test throwing().
int check_ibm_stop_slow() {
    settle_registers();
    // Must come before the tests below: an unsettled KEYBOARD_HALT is not 2 and would be served as
    // an ordinary Halt whatever the timing.
    if (Time_To_Halt == KEYBOARD_HALT) settle_keyboard_halt();
    if (ibm_stop_countdown <= 0) {
        ibm_stop_countdown = CHECK_INTERVAL;
        // Runs before the flags are tested, so a Halt the hook requests can be served in this same
        // call.
        if (interrupt_check_hook) interrupt_check_hook();
        if (yield_flag) {
            auto now = clock_type::now();
            if (now - last_pump >= PUMP_INTERVAL) {
                last_pump = now;
                flush_console();
                host().pump();
            }
        }
    }
    if (printing_error) return 0;
    if (Time_To_Halt == 2) {
        // A hard halt: straight to the top level, past every "catch" and "erract".
        Time_To_Halt = 0;
        // Dropped as well, or the pause would open once the program had already been stopped.
        Time_To_Pause = 0;
        start_throw(Hard_Halt);
        return 1;
    }
    if (Memory_Over_Cap) {
        Memory_Over_Cap = 0;
        err_logo(ERR_STACK_OVERFLOW, NIL);
        return 1;
    }
    if (Time_To_Halt) {
        // Cleared before the report, because err_logo may run the Erract list, whose own checks
        // would otherwise serve the same Halt again.
        Time_To_Halt = 0;
        halt_served = true;
        err_logo(ERR_STOPPING, NIL);
        return 1;
    }
    if (Time_To_Pause) {
        Time_To_Pause = 0;
        to_pending = 0;
        NODE r = lpause(NIL);
        gc_if_unused(r);
    }
    return 0;
}

int sleep_interruptibly(std::chrono::nanoseconds duration) {
    constexpr auto slice = std::chrono::milliseconds(10); // the window answers within it
    // The end is fixed at the start, so time spent in a Pause counts towards the wait.
    const auto until = clock_type::now() + duration;
    flush_console();
    for (;;) {
        // A full check each slice: the pump runs (when yielding) and a Halt or Pause that
        // arrives meanwhile is served here, not by whatever runs after the wait.
        ibm_stop_countdown = 0;
        if (check_ibm_stop_slow()) return 1;
        // Catches a throw left by a Pause, for which the check above returned 0.
        if (throwing()) return 0;
        const auto now = clock_type::now();
        if (now >= until) return 0;
        // The last slice is cut to what remains: 25 ms sleeps about 10, 10 and 5.
        std::this_thread::sleep_for(std::min<clock_type::duration>(until - now, slice));
    }
}

void unblock_input() {
    // A console read in progress gives up at its next character (see the reader).
    if (input_blocking) input_blocking = 0;
}

NODE lhalt(NODE) {
    // Unlike request_halt, this never raises a pending Halt to a hard one. It takes effect at the
    // next check, not here.
    if (halt_flag > 0 && !Time_To_Halt) Time_To_Halt = 1;
    return Unbound;
}

NODE lyield(NODE) {
    yield_flag = 1;
    host().yield_changed(true);
    return Unbound;
}

NODE lnoyield(NODE) {
    yield_flag = 0;
    host().yield_changed(false);
    return Unbound;
}

// ---- pausing ----------------------------------------------------------------------------
NODE lpause(NODE) {
    // A pause in the middle of a listing prints plainly, and the listing goes on as before.
    const int16_t saved_backslashes = printer.print_backslashes;
    const bool saved_readable = printer.print_readable;
    printer.print_backslashes = 0;
    printer.print_readable = false;
    // Shown first, since an error in a line typed during the pause would replace it.
    if (err_mesg != NIL) err_print();
    NodeRef paused_in(ev.ufun);
    print_text(console_out, "Pausing...\n");
    int16_t saved_blocking = input_blocking;
    input_blocking = 0;
    int saved_status = ev.val_status;
    NodeRef result(Unbound);
    bool continued = false;
    // A throw to Pause ends the loop with a value, and a throw to Error is printed and the loop
    // goes on. Any other throw, such as one to Toplevel, ends the loop and stays pending to unwind
    // the paused run.
    while (stopping_flag == FLOW_NORMAL && !continued) {
        if (paused_in.get() != NIL) print_node(console_out, paused_in);
        new_line(console_out);
        input_mode = 3;
        NodeRef text(reader(console_in, "? "));
        input_mode = 0;
        // A Halt while the pause waits for a line (served by the read, or still pending)
        // ends the paused line, as it would have ended it running: straight to the top level.
        const bool halted_in_read = stopping_flag == FLOW_THROW &&
                                    compare_node_ignorecase(ev.throw_node, Error) &&
                                    err_mesg != NIL && getint(car(err_mesg)) == ERR_STOPPING;
        if (halted_in_read || Time_To_Halt) {
            // The ordinary Halt's message is dropped because a Hard_Halt throw replaces it.
            _reref(err_mesg, NIL);
            stopping_flag = FLOW_NORMAL;
            Time_To_Halt = 0;
            Time_To_Pause = 0;
            start_throw(Hard_Halt);
            break;
        }
        NodeRef line(parser(text, true));
        flush_console();
        host().pump();
        if (top_level.console_eof) {
            NODE r = lbye(NIL);
            gc_if_unused(r);
            // If the front end returns from the exit request, this throw still takes the paused
            // run down.
            if (stopping_flag == FLOW_NORMAL) start_throw(System);
            break;
        }
        ev.val_status = VS_MAYBE_VALUE;
        if (line.get() != NIL) eval_driver(line);
        if (stopping_flag == FLOW_THROW) {
            if (compare_node_ignorecase(ev.throw_node, Pause)) {
                // The value may live in the line just run: keep it counted past the line.
                result = ev.output_node;
                _reref(ev.output_node, Unbound);
                stopping_flag = FLOW_NORMAL;
                continued = true;
            } else if (compare_node_ignorecase(ev.throw_node, Error)) {
                err_print();
                // Cleared after err_print, not before, because err_print puts the throw flag back
                // when it ends.
                stopping_flag = FLOW_NORMAL;
            }
        }
    }
    input_blocking = saved_blocking;
    ev.val_status = saved_status;
    printer.print_backslashes = saved_backslashes;
    printer.print_readable = saved_readable;
    if (continued) return result.release_uncounted();
    // Has to follow the restore of input_blocking above, since it clears the restored value to
    // make an interrupted read give up.
    unblock_input();
    return Unbound;
}

void logo_pause() {
    to_pending = 0;
    NODE r = lpause(NIL);
    gc_if_unused(r);
}

NODE lcontinue(NODE args) {
    start_throw(Pause);
    // Stored after start_throw, which has just set output_node to Unbound. lpause takes this value
    // as its result.
    _reref(ev.output_node, args ? car(args) : Unbound);
    return Unbound;
}

void step_pause() {
    if (flagp(ev.ufun, FLAG_PROC_TRACED) || ev.traceflag) {
        // Procedure entry raised trace_indent after printing its own line, so one less lines the
        // text up with it: an indent of 3 prints 2 spaces.
        for (int i = 0; i < ev.trace_indent - 1; i++)
            print_space(console_out);
    }
    print_node(console_out, this_line);
    print_text(console_out, " >>> ");
    flush_console();
    // The typed text is thrown away; the read only makes the program wait for a line.
    std::string ignored;
    input_blocking++;
    host().console_read_line(ignored, input_mode_caption());
    input_blocking = 0;
}
