// Expression trees: the tree builder groups a runparsed instruction list into calls with
// their inputs and infix operations by priority, and caches the tree on the list node
// (NODE_TREE, with the generation it was built in). Replacing `the_generation` makes
// every cached tree stale. Special forms ("to", ".macro") run while their line is built.
#pragma once

#include "core/init.h"
#include "core/mem.h"

extern int16_t tree_dk_how; // the line calls a procedure that does not exist (yet)

void make_tree(NODE list);
void make_tree_from_body(NODE body);
// The cached tree of a list that make_tree turned into a NODE_TREE.
inline NODE tree_of(NODE list) { return cdr(getobject(list)); }
// Has the list a tree built in this generation?
inline bool tree_current(NODE list) {
    return is_tree(list) && car(getobject(list)) == the_generation;
}
void untreeify(NODE node);
void untreeify_line(NODE node);
void untreeify_proc(NODE caseobj);
// Replaces the generation marker: every cached tree is rebuilt on its next run.
void new_generation();
// Told when trees are given up, so that code made from them goes too: a procedure's body
// (untreeify_proc), or null for every tree (new_generation). The wiring points it at the
// evaluator's compiled bodies.
extern void (*forget_compiled)(NODE body);

// Loads an undefined procedure on demand (from the current directory, or the library);
// installed by the files module.
extern void (*load_procedure_hook)(NODE name, bool from_library);

// The parts of a procedure record (text source-lines min default max).
inline NODE proc_text(NODE rec) { return car(rec); }
inline NODE proc_formals(NODE rec) { return car(car(rec)); }
inline NODE proc_body(NODE rec) { return cdr(car(rec)); }
int proc_min_args(NODE rec);
int proc_def_args(NODE rec);
int proc_max_args(NODE rec);
