// The compiled form of a body: its instructions, call sites, statements and inlined
// conditionals (`Code`), shared by the compiler and code cache (vm_compile.cpp) and the
// frames and dispatch loop that run it (vm.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "core/intern.h"
#include "core/mem.h"

namespace compiled {

enum OpCode : uint8_t {
    OP_STMT,       // a statement starts: hand the rest to the machine unless it runs plainly here
    OP_STMT_PLAIN, // the same for a statement that runs plainly in any frame status
    OP_CONST,      // push a constant
    OP_VAR,        // push a variable's value
    OP_VAR_RET,    // the same before an OP_RET (`output :x`): returns it at once
    OP_PRIM,       // call an ordinary primitive on the top `argc` values
    OP_CALL,       // call a user procedure (not in tail position)
    OP_TAILCALL,   // call a user procedure in place of this frame
    OP_CALLOUT,    // one application by the machine
    OP_IF,         // an inlined "if"/"ifelse" on literal lists, or "run" of one
    OP_JUMP,
    OP_STMT_END, // a statement not in tail position ended: its value and flow, as the machine
                 // checks them
    OP_RET,      // the frame ends with the top value
    OP_STOP,     // the frame ends with no value
    OP_LOOP_FUN, // a loop body's last statement called primitive `node`: the machine leaves
                 // its name in `fun` at the end of the round
    // Integer arithmetic and comparisons of two values: in front of the instructions that
    // push the operands and call the primitive, which run instead when the fast case does
    // not apply (a word or a float, an overflow, a variable without a value, generic mode).
    OP_ARITH,    // on the top two values, then skips the OP_PRIM after it (`index` a Next)
    OP_ARITH_VK, // variable `node` and the integer `index`, then skips 3 instructions
    OP_ARITH_VV, // variables `node` and `node2`, then skips 3 instructions
    OP_ARITH_K,  // the top value and the integer `index`, then skips 2 instructions
    // List primitives on plain lists, in front of the call in the same way.
    OP_LIST1,   // first, butfirst or emptyp of the top value, then skips the OP_PRIM
    OP_LIST1_V, // the same of variable `node`, then skips 2 instructions
    OP_FPUT,    // fput of the top two values, then skips the OP_PRIM (`index` a Next)
    OP_FAST, // repcount, make of a quoted name, item, setitem, word, not, round, int, thing (`argc`
             // a FastOp), then skips the OP_PRIM
};

// What follows a fused form and its call, when it takes the value straight there.
enum Next : int { NEXT_OTHER = -1, NEXT_RET = 1, NEXT_IF = 2 };

enum FastOp : uint8_t {
    F_REPCOUNT,
    F_MAKE,
    F_ITEM,
    F_SETITEM,
    F_WORD,
    F_NOT,
    F_THING,
    F_ROUND,
    F_NONE
};

enum ListOp : uint8_t { L_FIRST, L_BF, L_EMPTYP, L_COUNT, L_NONE };

enum Arith : uint8_t { A_ADD, A_SUB, A_MUL, A_LT, A_GT, A_EQ, A_REM, A_NONE };

enum Pos : uint8_t { POS_INPUT, POS_STMT, POS_TAIL };

// What the statement is, for the check of its frame's status at its start.
enum StmtKind : uint8_t {
    SK_OUTPUT,         // output/op with an input
    SK_STOP,           // stop
    SK_MIDDLE,         // anything else with more statements after it
    SK_TAIL,           // the last statement, or the one before a stop
    SK_IF_LAST,        // an inlined if as the last statement
    SK_IF_BEFORE_STOP, // an inlined if before a stop
};

struct Code;

// One call in the code: what it called when compiled and where its value goes.
struct Site {
    NODE name = NIL; // the case object as written
    NODE proc = NIL; // what the name meant when compiled (the epoch guards it)
    Pos pos = POS_INPUT;
    int argc = 0;
    NODE waiter = NIL;      // POS_INPUT: the call that wants the value
    bool output = false;    // POS_TAIL through "output"
    int stmt = -1;          // the statement the call belongs to
    Code *callee = nullptr; // cached compiled body of a user procedure (not counted)
    uint32_t callee_epoch = 0;
    uint32_t callee_freed = 0; // codes_freed when cached: a freed callee is never read
    int if_index = -1;         // an inlined "if"/"ifelse" handed to the machine: its IfInfo
    bool leaf = false;         // a primitive that reads only its inputs (leaf_handler)
};

// The statements after an inlined branch: the cells from `cell` on, then those of `next`.
struct Rest {
    NODE cell;
    int next;
};

struct Stmt {
    NODE cell;        // the tree cell: the machine's rest of the sequence from here
    int rest;         // the statements after this sequence (-1: none)
    NODE output_word; // SK_OUTPUT: "output" or "op" as written
    StmtKind kind;
    bool last;                   // nothing follows in the frame's sequence
    bool loop_tail_prim = false; // the last instruction of a loop body, a primitive call
};

struct IfInfo {
    bool run;       // "run" of a literal list: no test, the list always runs
    NODE lists[2];  // the literal lists (yes, no; no is Unbound for "if" with one list)
    NODE trees[2];  // their trees when compiled (NIL: compiled as a stub)
    int targets[2]; // where their code starts
    bool ends[2];   // the branch ends the body (ends_body)
    int after;      // the instruction after the if
    int stmt;
    StmtKind kind; // the statement's kind and last (its Stmt's), at hand for if_fast
    bool last;
};

struct Insn {
    OpCode op;
    StmtKind kind = SK_MIDDLE; // OP_STMT: its statement's (argc: its own position)
    int argc = 0;
    NODE node = NIL;  // OP_CONST: the constant; OP_VAR: the name
    NODE line = NIL;  // the source line (this_line) of the instruction
    int index = -1;   // site, statement, if or jump target
    NODE node2 = NIL; // OP_ARITH_VV: the second variable
    NODE name = NIL;  // OP_ARITH*: the primitive as written (last_call)
};

struct Code {
    int refs = 1;
    uint32_t epoch = 0;
    bool stale = false; // a branch compiled as a stub has been treed since: compile again
    NodeRef body, tree;
    std::vector<NODE> formals; // required inputs, when there are only those
    bool plain_formals = false;
    std::vector<Insn> insns;
    std::vector<Site> sites;
    std::vector<Stmt> stmts;
    std::vector<Rest> rests;
    std::vector<IfInfo> ifs;
    int max_depth = 0;
    size_t noted = 0;
    bool in_use = false; // sweep_retired's mark
};

// The code still stands for `tree`: compiled in this procedure epoch from that tree, and
// no branch compiled as a stub has been treed since.
inline bool current_for(const Code &c, NODE tree) {
    return c.epoch == proc_epoch && !c.stale && c.tree.get() == tree;
}

// Counts every Code that no cache holds any more, or that went stale, so that a call site's
// cached callee (which holds no count: a recursive procedure's code would hold itself) is
// known to be gone or out of date.
extern uint32_t codes_freed;

// The caches' count of a Code goes; at none it is freed, or retired while frames still run
// (vm.cpp).
void code_unref(Code *c);

// The current compiled form of a procedure record's body, compiling it when due; nullptr
// when it is not (yet) to run compiled.
Code *code_for_proc(NODE proc);
// The same for a list run as a loop's body.
Code *code_for_loop_body(NODE list);

} // namespace compiled
