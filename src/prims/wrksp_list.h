// The workspace as a whole: the listings ("contents", "buried", "procedures", "names",
// "plists"), definitions printed back as loadable Logo text ("po", "pot"), removing
// entries ("erase"), the bury, trace and step flags, and the interpreter side of editing
// ("edit" writes an exchange file, `lendedit` runs it again when the editor is done).
//
// A contents list is up to three lists: procedure names, variable names, property-list
// names. Every primitive here that takes names accepts one word, a list of procedure
// names, or a contents list.
#pragma once

#include <string>

#include "core/mem.h"
#include "core/streams.h"

// Prints the definitions, "Make" lines and "Pprop" lines named by a contents list (or a
// word, or a list of procedure names) to `stream`: exactly what "po" prints, which loaded
// again rebuilds that part of the workspace. Stopped by the same errors as "po" (check
// throwing() afterwards). A file stream gets every value in full, whatever the print
// limits say.
void print_contents(OutStream &stream, NODE contents_list);

// The exchange file of "edit": "temp.txt" in a private per-user temporary directory
// (mode 0700, made on first use and removed when the program ends).
const std::string &edit_exchange_path();

// Installed by a windowed front end: opens its editor on the exchange file and returns
// false when it cannot. The window calls lendedit() when it closes. Without a hook,
// "edit" runs $VISUAL, $EDITOR or vi on the file, waits for it and reloads at once.
extern bool (*popup_edit_hook)(const std::string &path);

// Reads the exchange file back, if it exists, and runs it like a loaded file.
void lendedit();

NODE lcontents(NODE args);
NODE lburied(NODE args);
NODE lprocedures(NODE args);
NODE lnames(NODE args);
NODE lplists(NODE args);
NODE lpo(NODE args);
NODE lpot(NODE args);
NODE lerase(NODE args);
NODE lbury(NODE args);
NODE lunbury(NODE args);
NODE ltrace(NODE args);
NODE luntrace(NODE args);
NODE lstep(NODE args);
NODE lunstep(NODE args);
NODE ledit(NODE args);
