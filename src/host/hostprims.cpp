// The window-facing primitives that need nothing but the Host (see hostprims.h).
#include "host/hostprims.h"

#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "host/host.h"

namespace {
// Checks the first `count` inputs as non-negative integers; false while an error is pending.
bool addresses_ok(NODE args, int count) {
    for (NODE a = args; count-- > 0 && a != NIL; a = cdr(a)) {
        pos_int_arg(a);
        if (throwing()) return false;
    }
    return true;
}
} // namespace

NODE lstatus(NODE) {
    host().show_status(true);
    return Unbound;
}

NODE lnostatus(NODE) {
    host().show_status(false);
    return Unbound;
}

NODE lmci(NODE) { return Unbound; }

// peek: no memory is read; the inputs are still checked as addresses.
NODE lpeek(NODE args) {
    if (!addresses_ok(args, 2)) return Unbound;
    return make_intnode(0);
}

// poke: nothing is written.
NODE lpoke(NODE args) {
    addresses_ok(args, 3);
    return Unbound;
}
