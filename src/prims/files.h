// Files and streams: the open-file table, choosing the reader and writer, the reading
// primitives, file positions, the dribble transcript, and the loader behind "load", the
// -l file and the automatic loading of undefined procedures (from NAME.lg in the current
// directory, then from NAME in the library directory). Also the directory primitives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/streams.h"

// One file opened by the open primitives; `name` is the very input the user gave.
struct OpenFile {
    NodeRef name;
    std::unique_ptr<FileStream> stream;
};

// The file streams, one for the session (reset by assigning a fresh one, which closes the
// files; the printer's writer must be back on the console first).
struct FileStreams {
    std::vector<OpenFile> open;       // the most recently opened first
    InStream *reader = &console_in;   // where readlist and friends read ("setread")
    NodeRef reader_name, writer_name; // what "reader" and "writer" output; [] the console
    // Where "to" reads its lines: the console, or the file being loaded.
    InStream *loadstream = &console_in;
};
extern FileStreams &file_streams;

// Runs every line of the file as if typed; false when it cannot be opened (nothing is
// reported then). Loading never marks the workspace as changed. The menu's open command
// and the editor's reload go through here.
bool load_file(const std::string &path);
// Runs every line of a Logo source stream as if typed, with loadstream set to it so that
// "to" reads its body from the stream (and may redefine procedures silently), lines that
// open a bracket going on as in any code. Stops at the end of the stream or at the first
// error, which is left pending; restores loadstream, current_line and val_status. `name`
// names the file in the reader's messages. Used by the loader and by the editor's reload.
void load_from_stream(InStream &stream, const std::string &name = "");
// The automatic and start-up loader: with a name, NAME.lg in the current directory (no
// directory given) or NAME in `dir`; with no name, the file `dir` itself, reporting
// "File not found: PATH" on the console when it is missing. Returns whether it opened.
bool silent_load(NODE name, const std::string &dir);
// The -l file: loaded once at the top level, errors printed like a typed line's.
void load_startup_file(const std::string &path);
// Where the program's data folder `name` (logolib, help) is looked for, in order: beside
// the program (the build tree), in the data directory of the tree the program is
// installed in, then in the data directory it was configured for. Each ends in "/".
std::vector<std::string> data_dirs(const std::string &name);
// The names of the entries of folder `dir` that end in `suffix`, sorted; none when the
// folder cannot be read.
std::vector<std::string> names_ending_in(const std::string &dir, const std::string &suffix);
// The procedure library's folders: data_dirs("logolib").
std::vector<std::string> library_dirs();

NODE lopenread(NODE args);
NODE lopenwrite(NODE args);
NODE lopenappend(NODE args);
NODE lopenupdate(NODE args);
NODE lclose(NODE args);
NODE lallopen(NODE args);
NODE lsetread(NODE args);
NODE lsetwrite(NODE args);
NODE lreader(NODE args);
NODE lwriter(NODE args);
NODE lreadlist(NODE args);
NODE lreadword(NODE args);
NODE lreadchar(NODE args);
NODE lreadchars(NODE args);
NODE leofp(NODE args);
NODE lkeyp(NODE args);
NODE lreadpos(NODE args);
NODE lwritepos(NODE args);
NODE lsetreadpos(NODE args);
NODE lsetwritepos(NODE args);
NODE lerasefile(NODE args);
NODE ldribble(NODE args);
NODE lnodribble(NODE args);
NODE lload(NODE args);
// "save": the workspace as its "po" listing. The listing goes to a new file beside the old
// one, which is replaced only once the new one is complete, so a failed save (a full disk,
// an unwritable folder) never loses the previous file.
NODE lsave(NODE args);
// The menu's save: the same without the echo. Returns false after reporting a failure.
bool save_file(const std::string &path);

NODE lpushdir(NODE args);
NODE lpopdir(NODE args);
NODE lmkdir(NODE args);
NODE lrmdir(NODE args);
NODE ldir(NODE args);
