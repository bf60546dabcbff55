// Snapshot and restore of the workspace for harnesses (see workspace_reset.h).
#include "workspace_reset.h"

#include <unordered_map>

#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/paren.h"
#include "reader/parse.h"

namespace {
struct Saved {
    NodeRef procedure, value, plist;
    int flags;
};
std::unordered_map<object_record *, Saved> saved;
} // namespace

void workspace_snapshot() {
    saved.clear();
    map_oblist([](object_record *r) {
        saved[r] = Saved{NodeRef(r->procedure), NodeRef(r->value), NodeRef(r->plist), r->flags};
    });
}

void workspace_restore() {
    stopping_flag = FLOW_NORMAL;
    Time_To_Halt = 0;
    Time_To_Pause = 0;
    Memory_Over_Cap = 0;
    _reref(err_mesg, NIL);

    // Files first: closing one can return the reader or writer to the console.
    NodeRef open(lallopen(NIL));
    for (NODE n = open; n; n = cdr(n)) {
        NodeRef one(cons_list(car(n)));
        gc_if_unused(lclose(one));
    }
    gc_if_unused(lnodribble(NIL));
    readstream = stdin;
    writestream = stdout;
    loadstream = stdin;
    stopping_flag = FLOW_NORMAL;

    map_oblist([](object_record *r) {
        auto it = saved.find(r);
        if (it != saved.end()) {
            _reref(r->procedure, it->second.procedure.get());
            _reref(r->value, it->second.value.get());
            _reref(r->plist, it->second.plist.get());
            r->flags = it->second.flags;
        } else {
            _reref(r->procedure, Unbound);
            _reref(r->value, Unbound);
            _reref(r->plist, NIL);
            r->flags = 0;
        }
    });
    new_generation();
    console_eof = false;
    input_mode = 0;
    to_pending = 0;
    halt_flag = 0;
    yield_flag = 1;
    IsDirty = 0;
}
