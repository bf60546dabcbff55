// Fuzz target: the evaluator. The input is typed at the console line by line; each input
// runs within a step budget (see harness.cpp) and starts from the start workspace.
// Each input runs twice, with compiled procedure bodies and with the continuation machine
// alone: the console output, the error count and the workspace left must be the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/vm.h"
#include "graphics/graphics.h"
#include "harness.h"
#include "prims/math.h"

namespace {
// A datum's shape and text, at most `budget` cells (lists may be circular).
void describe(std::string &out, NODE n, size_t &budget) {
    if (budget == 0) {
        out += "...";
        return;
    }
    budget--;
    if (n == NIL) {
        out += "[]";
    } else if (n == Unbound) {
        out += "<unbound>";
    } else if (nodetype(n) == NODE_ARRAY) {
        out += "{";
        for (int32_t i = 0; i < getarrdim(n) && budget; i++) {
            describe(out, getarrptr(n)[i], budget);
            out += " ";
        }
        out += "}";
    } else if (is_list(n)) {
        out += "[";
        for (NODE e = n; is_list(e) && e && budget; e = cdr(e)) {
            describe(out, car(e), budget);
            out += " ";
        }
        out += "]";
    } else if (nodetype(n) == NODE_INT) {
        out += format_int(getint(n));
    } else if (nodetype(n) == NODE_FLOAT) {
        out += format_float_exact(getfloat(n));
    } else if (is_prim(n)) {
        out += "<primitive>";
    } else {
        out += node_to_utf8(is_caseobj(n) ? strnode_of(n) : n);
    }
}

std::string workspace() {
    std::string out;
    map_oblist([&](object_record *r) {
        if (r->value == Unbound && !is_list(r->procedure) && r->plist == NIL) return;
        size_t budget = 2000;
        describe(out, r->canonical, budget);
        out += " = ";
        describe(out, r->value, budget);
        out += " ; ";
        if (is_list(r->procedure)) describe(out, car(r->procedure), budget);
        out += " ; ";
        describe(out, r->plist, budget);
        out += " " + std::to_string(r->flags) + "\n";
    });
    return out;
}

std::string run_once(const std::string &input, bool compiled) {
    vm_set_enabled(compiled);
    seed_random(1);
    init_turtle_state(); // the workspace reset leaves the turtle where the last run put it
    const int errors_before = errors_reported;
    fuzz::begin_input(input);
    console_toplevel_loop();
    StringHost &c = fuzz::console();
    std::string seen = c.output + "\n-- boxes\n" + c.boxes + "\n-- exit " +
                       std::to_string(c.exit_requested) + " " + std::to_string(c.exit_code) +
                       "\n-- errors " + std::to_string(errors_reported - errors_before) +
                       "\n-- workspace\n" + workspace();
    fuzz::end_input();
    return seen;
}

// What differs by design between the two: how much memory a deep recursion takes before
// the cap stops it, the clock, and where the step budget runs out (an erract that keeps
// answering with a value the call refuses loops until it does). Program-built windows
// outlive the workspace reset, so the second run would find the first one's.
bool comparable(const std::string &input, const std::string &a, const std::string &b) {
    for (const char *word :
         {"stack overflow", "time", "date", "nodes", "Stopping", "create", "scrollbar", "listbox",
          "combobox", "window", "dialog", "static", "Erract loop"})
        if (a.find(word) != std::string::npos || b.find(word) != std::string::npos ||
            input.find(word) != std::string::npos)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start();
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string compiled = run_once(input, true);
    const std::string machine = run_once(input, false);
    if (compiled != machine && comparable(input, compiled, machine)) {
        std::fprintf(stderr,
                     "compiled and machine runs differ\n--- compiled:\n%s\n--- machine:\n%s\n",
                     compiled.c_str(), machine.c_str());
        std::abort();
    }
    return 0;
}
