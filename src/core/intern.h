// The object table: every word becomes a symbol (a case object) by `intern`. All spellings
// that differ only in case (Unicode simple case folding) share one object record holding
// the procedure, value, property list and flags; each spelling keeps its own case object
// for printing.
// Records and case objects are never freed.
#pragma once

#include "core/mem.h"

// Flag bits of an object record.
constexpr int FLAG_PROC_BURIED = 0x001, FLAG_VAL_BURIED = 0x002, FLAG_PLIST_BURIED = 0x004,
              FLAG_PROC_TRACED = 0x008, FLAG_VAL_TRACED = 0x010, FLAG_PLIST_TRACED = 0x020,
              FLAG_PROC_STEPPED = 0x040, FLAG_VAL_STEPPED = 0x080, FLAG_PLIST_STEPPED = 0x100,
              FLAG_MACRO = 0x200,
              FLAG_PROC_LIBRARY = 0x400; // the procedure came from the library (and is buried)

struct object_record {
    NODE canonical; // case-folded text with quoted marks cleared
    NODE procedure; // primitive node, procedure record (a list), or Unbound
    NODE value;     // Unbound when the variable has none
    NODE plist;     // flat name value ... list, or NIL
    int flags;
    NODE cases;          // the case objects, newest first
    object_record *next; // next record in the same bucket
};

constexpr int HASH_BUCKETS = 1021;

inline object_record *object_of(NODE caseobj) { return caseobj->nrecord; }
inline NODE strnode_of(NODE caseobj) { return caseobj->ncar; }
inline NODE canonical_of(NODE caseobj) { return object_of(caseobj)->canonical; }
inline NODE proc_of(NODE caseobj) { return object_of(caseobj)->procedure; }
inline NODE value_of(NODE caseobj) { return object_of(caseobj)->value; }
inline NODE plist_of(NODE caseobj) { return object_of(caseobj)->plist; }
inline int flags_of(NODE caseobj) { return object_of(caseobj)->flags; }
inline bool flagp(NODE caseobj, int flag) { return (object_of(caseobj)->flags & flag) != 0; }
inline void setflag(NODE caseobj, int flag) { object_of(caseobj)->flags |= flag; }
inline void clearflag(NODE caseobj, int flag) { object_of(caseobj)->flags &= ~flag; }
// Counts every change of any procedure, so that what was concluded from procedures (the
// evaluator's marks on calls) can tell that it is out of date.
extern uint32_t proc_epoch;
inline void set_proc(NODE caseobj, NODE proc) {
    _reref(object_of(caseobj)->procedure, proc);
    ++proc_epoch;
}
inline void set_value(NODE caseobj, NODE val) { _reref(object_of(caseobj)->value, val); }
inline void set_plist(NODE caseobj, NODE pl) { _reref(object_of(caseobj)->plist, pl); }
inline bool is_caseobj(NODE nd) { return nd && nd->node_type == NODE_CASEOBJ; }
// Two case objects name the same symbol up to case.
inline bool same_object(NODE a, NODE b) { return object_of(a) == object_of(b); }

int hash(const lchar *text, size_t len);
[[nodiscard]] NODE intern(NODE word);
object_record *find_instance(NODE canonical);
NODE find_case(NODE word, object_record *obj);
int case_compare(NODE a, NODE b);
// A new record for `word` with `canonical` as its name, pushed on its bucket; no lookup.
NODE make_instance(NODE word, NODE canonical);
NODE make_case(NODE word, object_record *obj);

template <typename Fn> void map_oblist(Fn fn) {
    extern object_record *hash_table[HASH_BUCKETS];
    for (int i = 0; i < HASH_BUCKETS; i++)
        for (object_record *r = hash_table[i]; r; r = r->next)
            fn(r);
}
