// The desktop program's links to the turtle and to the workspace actions of the File
// menu (see wiring.h).
#include "frontend/wiring.h"

#include <cstdio>

#include "core/init.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/editwind.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "graphics/graphics.h"
#include "graphics/ibmterm.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"
#include "reader/parse.h"

TurtleView current_turtle() {
    return TurtleView{turtle.x, turtle.y, turtle.heading, turtle.shown != 0};
}

// File Load reports failures as "load" does; the "-l" file the way the terminal program's
// -l does.
void workspace_load(const std::string &path, bool silent) {
    if (silent)
        load_startup_file(path);
    else
        load_file(path);
}

std::string workspace_save(const std::string &path) {
    if (save_file(path)) return {};
    // The error is the menu's to show: it must not wait for the next command line.
    std::string text = "Could not save " + path;
    if (throwing() && err_mesg != NIL) {
        stopping_flag = FLOW_NORMAL; // the printer prints nothing while a throw is on
        PrintToBuffer buffer(1000);
        print_help(buffer, cadr(err_mesg));
        text = buffer.utf8();
        _reref(err_mesg, NIL);
    }
    return text;
}

void workspace_run_text(const std::string &code) {
    std::string text = code;
    if (FILE *f = fmemopen(text.data(), text.size(), "r")) {
        FileStream in(f);
        load_from_stream(in);
    }
}

void workspace_erase_all() {
    NodeRef all(cons(lcontents(NIL), NIL));
    NODE r = lerase(all);
    gc_if_unused(r);
}

// The selection dialog, then "edit" of what was chosen.
void workspace_edit() { CMFileEdit(MainWindowx); }

void graphics_reset() {
    NODE r = lclearscreen(NIL);
    gc_if_unused(r);
}
