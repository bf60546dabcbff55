// Text-screen primitives.
#include "prims/term.h"

#include "core/logodata.h"
#include "host/host.h"
#include "prims/print.h"

NODE lcleartext(NODE) {
    flush_console();
    host().console_clear();
    return Unbound;
}

NODE lsetcursor(NODE) { return Unbound; }
NODE lsetmargins(NODE) { return Unbound; }
NODE lstandout(NODE) { return Unbound; }

// cursor: the console keeps no cursor position, so it is always the home position, [0 0]
// (column and row), a value "setcursor" accepts back.
NODE lcursor(NODE) { return cons_list(make_intnode(0), make_intnode(0)); }
