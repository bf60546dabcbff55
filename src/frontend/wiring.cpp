// Stand-ins for the subsystems the desktop program links to (see wiring.h). Each is
// marked with the call that replaces it once that subsystem is part of the program.
#include "frontend/wiring.h"

#include <cstdio>

#include "core/init.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "host/host.h"
#include "prims/wrksp.h"
#include "reader/parse.h"

// STAND-IN: the turtle at home, heading 0, shown. Replace with the turtle globals
// (turtle_x, turtle_y, turtle_heading, turtle_shown of graphics/graphics.h).
TurtleView current_turtle() { return TurtleView{}; }

// STAND-IN: reads the file line by line as if typed, "to" taking its lines from the file.
// Replace with fileload(path), or silent_load(NIL, path) when `silent`.
void workspace_load(const std::string &path, bool silent) {
    (void)silent;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        host().message_box("Error", "File system error: could not open " + path);
        return;
    }
    FILE *saved = loadstream;
    loadstream = f;
    while (!std::feof(f) && !throwing() && !host().closing()) {
        NodeRef text(reader(f, ""));
        NodeRef line(parser(text, true));
        val_status = VS_COMMAND;
        if (line.get() != NIL) eval_driver(line);
    }
    loadstream = saved;
    std::fclose(f);
}

// STAND-IN: replace with filesave(path).
void workspace_save(const std::string &path) {
    host().message_box("Error", "Saving the workspace is not available yet: " + path);
}

// STAND-IN: replace with lerase applied to the output of lcontents.
void workspace_erase_all() {}

// STAND-IN: replace with the edit-selection dialog and ledit.
void workspace_edit() { host().message_box("Error", "The editor is not available yet."); }

// STAND-IN: replace with lclearscreen(NIL), which clears and redraws the turtle.
void graphics_reset() {
    if (!MainWindowx) return;
    MainWindowx->surface().ibm_clear_screen();
    MainWindowx->ibmturt();
}
