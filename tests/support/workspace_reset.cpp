// Snapshot and restore of the workspace for harnesses (see workspace_reset.h).
#include "workspace_reset.h"

#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "graphics/graphics.h"
#include "graphics/ibmterm.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/paren.h"
#include "reader/parse.h"

extern object_record *hash_table[HASH_BUCKETS];

namespace {
struct Saved {
    object_record *record;
    NodeRef procedure, value, plist;
    int flags;
};
// Per bucket, the records in chain order. A bucket only ever grows at its head, so the
// records made later are exactly those in front of the first saved one.
std::vector<Saved> saved[HASH_BUCKETS];

template <typename T> void put(NODE &slot, T value) {
    if (slot != value) _reref(slot, value);
}
} // namespace

void workspace_snapshot() {
    for (int i = 0; i < HASH_BUCKETS; i++) {
        saved[i].clear();
        for (object_record *r = hash_table[i]; r; r = r->next)
            saved[i].push_back(
                Saved{r, NodeRef(r->procedure), NodeRef(r->value), NodeRef(r->plist), r->flags});
    }
}

void workspace_restore() {
    reset_console_reader();
    mem_rearm_cap();
    // The evaluator's state as a whole; the flow flag, the front end's requests and the
    // error reporter's flags are single globals the core and the front end share.
    reset_evaluator();
    stopping_flag = FLOW_NORMAL;
    Time_To_Halt = 0;
    Time_To_Pause = 0;
    _reref(err_mesg, NIL);
    to_pending = 0;
    halt_flag = 0;
    yield_flag = 1;

    // The printer first: its writer may be one of the files the next line closes.
    printer = Printer{};
    file_streams = FileStreams{};
    top_level = TopLevel{.interactive = top_level.interactive};
    turtle = Turtle{};
    pen = Pen{};

    for (int i = 0; i < HASH_BUCKETS; i++) {
        object_record *r = hash_table[i];
        object_record *first_saved = saved[i].empty() ? nullptr : saved[i].front().record;
        for (; r != first_saved; r = r->next) {
            put(r->procedure, Unbound);
            put(r->value, Unbound);
            put(r->plist, NIL);
            r->flags = 0;
        }
        for (Saved &s : saved[i]) {
            put(s.record->procedure, s.procedure.get());
            put(s.record->value, s.value.get());
            put(s.record->plist, s.plist.get());
            s.record->flags = s.flags;
        }
    }
    new_generation();
}
