// The desktop program's links to subsystems that are built beside it: the turtle's state
// as the window draws it, and the workspace actions of the File menu. Each function here
// is the one place the windows reach that subsystem, so connecting it is a local change.
#pragma once

#include <string>

// What the window needs of the turtle to draw its triangle and fill the Status window.
struct TurtleView {
    double x = 0, y = 0, heading = 0;
    bool shown = true;
};
TurtleView current_turtle();

// File menu actions, each run by the caller as a top-level action.
void workspace_load(const std::string &path, bool silent); // File Load, and the "-l" file
// File Save; outputs the error's text when the file could not be written, the error
// itself settled.
std::string workspace_save(const std::string &path);
void workspace_erase_all();                       // File New
void workspace_edit();                            // File Edit
void workspace_run_text(const std::string &code); // lines run as a loaded file
// The Commander's Reset button: clear the graphics screen.
void graphics_reset();
