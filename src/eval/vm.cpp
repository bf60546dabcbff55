// Compiled procedure bodies: the compiler from a body's tree to instructions, the code
// cache, the frame and operand stacks, and the dispatch loop. The compiled form does what
// the continuation machine would do with the same tree on the common path (constants,
// variables, primitive calls, calls of user procedures with required inputs, "output",
// "stop", "if"/"ifelse" on literal lists) and hands everything else to the machine:
// one application (a callout) or the rest of a frame's sequence (a deopt), with the
// machine's registers set as the machine itself would have them at that point.
#include "eval/vm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/bindings.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/wrksp.h"
#include "reader/paren.h"

namespace {
bool compile_on = [] {
    const char *v = std::getenv("TESSALY_NO_COMPILE");
    return !(v && *v && std::strcmp(v, "0") != 0);
}();
} // namespace

bool vm_enabled() { return compile_on; }
void vm_set_enabled(bool on) {
    compile_on = on;
    vm_forget_all();
}

namespace {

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
    OP_IF,         // an inlined "if"/"ifelse" on literal lists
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

ListOp list_kind(logofunc h) {
    if (h == lfirst) return L_FIRST;
    if (h == lbutfirst) return L_BF;
    if (h == lemptyp) return L_EMPTYP;
    if (h == lcount) return L_COUNT;
    return L_NONE;
}

// A primitive that reads no register of the machine itself: what it reads of them (an error
// report, an interrupt check) goes through err_logo or check_ibm_stop_slow, which settle them.
bool leaf_handler(logofunc h) {
    static const logofunc leaves[] = {
        ladd,     lsub,     lmul,      ldivide, lremainder, lbitand,       lbitor,  lbitxor,
        lbitnot,  lashift,  llshift,   lsin,    lcos,       latan,         lradsin, lradcos,
        lradatan, lsqrt,    lexp,      llog10,  lln,        lpower,        linteg,  lround,
        lrandom,  llessp,   lgreaterp, lequalp, lbeforep,   l_eq,          lfirst,  lbutfirst,
        llast,    lbutlast, lfirsts,   lbfs,    lfput,      llput,         llist,   lsentence,
        lword,    lcount,   lemptyp,   lwordp,  llistp,     lnumberp,      larrayp, lmemberp,
        lmember,  litem,    larray,    lascii,  lchar_prim, lbackslashedp, lthing,  lnot};
    return std::find(std::begin(leaves), std::end(leaves), h) != std::end(leaves);
}

// The string node of a word that is a string or a name, as the primitives convert it
// (numbers, quoted and coloned words are left to them); NIL otherwise.
inline NODE plain_string(NODE v) {
    if (v == NIL) return NIL;
    switch (nodetype(v)) {
    case NODE_STRING:
    case NODE_BACKSLASH_STRING:
    case NODE_VBAR_STRING: return v;
    case NODE_CASEOBJ: return v->ncar;
    default: return NIL;
    }
}

// first or butfirst of a non-empty string word, count of a string word or an array: list1's
// cases off its list path, out of line. What would take memory from the heap (a piece to
// copy, no node at hand) is left to the primitive, which reports a failure.
__attribute__((noinline)) bool word1(uint8_t kind, NODE v, NODE &r) {
    if (kind == L_COUNT) {
        if (v != NIL && nodetype(v) == NODE_ARRAY) return r = make_intnode(getarrdim(v)), true;
        NODE s = plain_string(v);
        if (!s) return false;
        r = make_intnode((FIXNUM)getstrlen(s));
        return true;
    }
    NODE s = plain_string(v);
    if (!s || getstrlen(s) == 0) return false;
    r = kind == L_FIRST ? word_piece_if_free(s, 0, 1) : word_piece_if_free(s, 1, getstrlen(s) - 1);
    return r != NIL;
}

// first, butfirst or emptyp of `v` when it is a plain list (emptyp also of the empty list),
// or word1's cases; false when the primitive must decide. The result is not counted.
inline bool list1(uint8_t kind, NODE v, NODE &r) {
    if (__builtin_expect(nodetype(v) == NODE_CONS, 1)) {
        switch (kind) {
        case L_FIRST: r = v->ncar; return true;
        case L_BF: r = v->ncdr; return true;
        case L_EMPTYP: r = Falsex; return true;
        default: return false; // count walks the list, checking for interrupts
        }
    }
    if (kind == L_EMPTYP) {
        if (v == NIL) return r = Truex, true;
        if (v && (nodetype(v) == NODE_INT || nodetype(v) == NODE_FLOAT)) return r = Falsex, true;
        return false;
    }
    return word1(kind, v, r);
}

// word of two string words: the joined word (not counted), or false when the primitive
// must decide. May throw std::bad_alloc, as the primitive does, before anything changed.
inline bool word2(NODE a, NODE b, NODE &r) {
    NODE s = plain_string(a), t = plain_string(b);
    if (!s || !t) return false;
    r = join_words(s, t, backslashed(s) || backslashed(t) ? NODE_VBAR_STRING : NODE_STRING);
    return true;
}

enum Arith : uint8_t { A_ADD, A_SUB, A_MUL, A_LT, A_GT, A_EQ, A_REM, A_NONE };

Arith arith_kind(logofunc h) {
    if (h == ladd) return A_ADD;
    if (h == lsub) return A_SUB;
    if (h == lmul) return A_MUL;
    if (h == llessp) return A_LT;
    if (h == lgreaterp) return A_GT;
    if (h == lequalp) return A_EQ;
    if (h == lremainder) return A_REM;
    return A_NONE;
}

// The primitive's result for two integers, as its own shortcut gives it; false when the
// handler must decide (an overflow to float, a zero divisor, a product out of range).
inline bool arith(uint8_t kind, FIXNUM a, FIXNUM b, NODE &r) {
    int64_t x = a, y = b, v;
    switch (kind) {
    case A_ADD: v = x + y; break;
    case A_SUB: v = x - y; break;
    case A_MUL:
        if (x > 16382 || x < -16382 || y > 16382 || y < -16382) return false;
        v = x * y;
        break;
    case A_LT: r = a < b ? Truex : Falsex; return true;
    case A_GT: r = a > b ? Truex : Falsex; return true;
    case A_EQ: r = a == b ? Truex : Falsex; return true;
    case A_REM:
        if (y == 0) return false;
        v = x % y;
        if (v != 0 && (v < 0) != (y < 0)) v += y;
        break;
    default: return false;
    }
    if (v < INT32_MIN || v > INT32_MAX) return false;
    r = make_intnode((FIXNUM)v);
    return true;
}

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

// Counts every Code that no cache holds any more, or that went stale, so that a call site's
// cached callee (which holds no count: a recursive procedure's code would hold itself) is
// known to be gone or out of date.
uint32_t codes_freed = 0;

// Only the caches count a Code. A frame holds none: a Code the caches let go while frames
// run is retired, and freed once no frame runs it (at the latest when the last frame ends).
std::vector<Code *> retired;
size_t retired_sweep_at = 64;
bool frames_live();
void sweep_retired(bool all);

void code_unref(Code *c) {
    if (--c->refs) return;
    ++codes_freed;
    if (!frames_live()) {
        mem_note_external(-(ptrdiff_t)c->noted);
        delete c;
        return;
    }
    c->stale = true; // what looks it up again compiles afresh
    retired.push_back(c);
    if (retired.size() >= retired_sweep_at) sweep_retired(false);
}

// ---- the compiler ------------------------------------------------------------------------

bool is_prim_kind(NODE proc) {
    NODETYPES t = nodetype(proc);
    return t == NODE_PRIM || t == NODE_INFIX_PRIM;
}

class Compiler {
  public:
    explicit Compiler(Code &c, bool loop_body = false) : c_(c), loop_(loop_body) {}

    bool body(NODE tree) {
        if (!seq(tree, -1)) return false;
        emit(OP_STOP); // the end of the sequence
        return true;
    }

  private:
    Code &c_;
    // A list run as the body of a loop (VS_REPEAT_BODY): no line marks, no output or stop,
    // every instruction in its own frame of the machine, the last one a plain call.
    bool loop_;
    NODE line_ = NIL;
    int depth_ = 0, max_ = 0;

    int emit(OpCode op, int index = -1, NODE node = NIL, int argc = 0) {
        Insn i;
        i.op = op;
        i.index = index;
        i.node = node;
        i.argc = argc;
        i.line = line_;
        c_.insns.push_back(i);
        return (int)c_.insns.size() - 1;
    }
    void push() {
        if (++depth_ > max_) max_ = c_.max_depth = depth_;
    }

    // The first statement after a sequence's end: the head of the rest chain.
    NODE first_of_rest(int rest) {
        for (; rest >= 0; rest = c_.rests[rest].next)
            if (c_.rests[rest].cell) return car(c_.rests[rest].cell);
        return NIL;
    }
    bool rest_empty(int rest) { return first_of_rest(rest) == NIL; }

    static bool is_stop_call(NODE exp) {
        return is_cons(exp) && nodetype(exp) != NODE_CONT && is_caseobj(car(exp)) &&
               same_object(car(exp), Stop) && nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM;
    }

    static bool literal_list(NODE in) { return nodetype(in) == NODE_QUOTE && is_list(car(in)); }

    // An "if"/"ifelse" on a literal list or two after the test, or a "run" of a literal
    // list: the list runs in the frame's place, compiled with the body.
    static bool inlined_if(NODE exp) {
        NODE callee = car(exp);
        NODE proc = proc_of(callee);
        if (nodetype(proc) != NODE_MACRO_PRIM || !flagp(callee, FLAG_MACRO)) return false;
        NODE ins = cdr(exp);
        if (proc->nprim == lrun) return ins && !cdr(ins) && literal_list(car(ins));
        if (proc->nprim != lif && proc->nprim != lifelse) return false;
        if (!ins || !cdr(ins) || !literal_list(cadr(ins))) return false;
        if (cddr(ins) && (!literal_list(caddr(ins)) || cdddr(ins))) return false;
        return proc->nprim == lif || cddr(ins);
    }
    static bool is_run(NODE exp) { return proc_of(car(exp))->nprim == lrun; }

    bool seq(NODE cells, int rest) {
        for (NODE cell = cells; cell; cell = cdr(cell)) {
            if (!is_cons(cell)) return false;
            if (nodetype(cell) == NODE_LINE) {
                if (loop_) return false;
                line_ = getobject(cell);
            }
            NODE next = cdr(cell) ? car(cdr(cell)) : first_of_rest(rest);
            bool last = cdr(cell) == NIL && rest_empty(rest);
            if (!statement(cell, rest, next, last)) return false;
        }
        return true;
    }

    int new_stmt(NODE cell, int rest, StmtKind kind, bool last, NODE out = NIL) {
        c_.stmts.push_back({cell, rest, out, kind, last});
        int s = (int)c_.stmts.size() - 1;
        emit(kind == SK_MIDDLE || kind == SK_IF_LAST ? OP_STMT_PLAIN : OP_STMT, s);
        c_.insns.back().kind = kind;
        return s;
    }

    bool statement(NODE cell, int rest, NODE next, bool last) {
        NODE exp = car(cell);
        if (!is_cons(exp) || nodetype(exp) != NODE_CONS || !is_caseobj(car(exp))) return false;
        NODE word = car(exp);
        NODE proc = proc_of(word);
        bool before_stop = !last && is_stop_call(next);
        depth_ = 0;
        if (loop_) return loop_statement(cell, rest, exp, last);
        if (nodetype(proc) == NODE_TAIL_PRIM) {
            if (cdr(exp) != NIL && cadr(exp) != Not_Enough_Node) {
                if (!(same_object(word, Output) || same_object(word, Op)) || cddr(exp))
                    return false;
                int s = new_stmt(cell, rest, SK_OUTPUT, last, word);
                return tail_value(cadr(exp), s, Output);
            }
            if (!is_stop_call(exp) || cdr(exp)) return false;
            new_stmt(cell, rest, SK_STOP, last);
            emit(OP_STOP);
            return true;
        }
        if (inlined_if(exp)) return if_statement(cell, rest, exp, last, before_stop);
        bool tail = last || before_stop;
        int s = new_stmt(cell, rest, tail ? SK_TAIL : SK_MIDDLE, last);
        if (!call(exp, tail ? POS_TAIL : POS_STMT, NIL, s, false)) return false;
        if (tail) {
            OpCode back = c_.insns.back().op;
            if (back == OP_PRIM) emit(OP_RET, c_.insns.back().index);
        } else {
            emit(OP_STMT_END, s);
        }
        return true;
    }

    bool loop_statement(NODE cell, int rest, NODE exp, bool last) {
        if (nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM) return false;
        // A conditional in the last place runs its list as the rest of the round, as one in
        // the middle does: its branches end the round where they end.
        if (inlined_if(exp)) return if_statement(cell, rest, exp, false, false, last);
        int s = new_stmt(cell, rest, SK_MIDDLE, last);
        if (!call(exp, POS_STMT, NIL, s, false)) return false;
        OpCode op = c_.insns.back().op;
        if (last && op != OP_PRIM && op != OP_CALL) return false;
        c_.stmts[s].loop_tail_prim = last && op == OP_PRIM;
        NODE prim = c_.sites[c_.insns.back().index].name;
        emit(OP_STMT_END, s);
        if (last && op == OP_PRIM) emit(OP_LOOP_FUN, -1, prim);
        return true;
    }

    bool if_statement(NODE cell, int rest, NODE exp, bool last, bool before_stop,
                      bool loop_last = false) {
        StmtKind kind = last ? SK_IF_LAST : before_stop ? SK_IF_BEFORE_STOP : SK_MIDDLE;
        int s = new_stmt(cell, rest, kind, last || loop_last);
        NODE ins = cdr(exp);
        IfInfo info{};
        info.run = is_run(exp);
        if (info.run) {
            info.lists[0] = car(car(ins));
            info.lists[1] = Unbound;
        } else {
            if (!input(car(ins), car(exp), s)) return false;
            info.lists[0] = car(cadr(ins));
            info.lists[1] = cddr(ins) ? car(caddr(ins)) : Unbound;
        }
        info.stmt = s;
        info.kind = kind;
        info.last = last || loop_last;
        c_.ifs.push_back(info);
        const int k = (int)c_.ifs.size() - 1;
        const int argc = info.run ? 1 : 1 + (cddr(ins) ? 2 : 1);
        int site = new_site(car(exp), POS_STMT, argc, NIL, s);
        c_.sites[site].if_index = k;
        emit(OP_IF, k, NIL, site);
        for (int i = info.run ? 0 : 1; i < argc; i++)
            push(); // the lists, pushed for the handler when the machine decides

        // The statements after the if follow a branch in the middle; a branch in tail
        // position is the frame's last sequence.
        int after_rest = -1;
        if (kind == SK_MIDDLE) {
            c_.rests.push_back({cdr(cell), rest});
            after_rest = (int)c_.rests.size() - 1;
        }
        std::vector<int> jumps;
        for (int b = 0; b < 2; b++) {
            NODE list = c_.ifs[k].lists[b];
            c_.ifs[k].targets[b] = -1;
            if (list == Unbound || list == NIL) continue;
            if (!is_tree(list) || car(getobject(list)) != the_generation) continue; // a stub
            NODE tree = tree_of(list);
            bool ends = ends_body(tree);
            c_.ifs[k].trees[b] = tree;
            c_.ifs[k].ends[b] = ends;
            c_.ifs[k].targets[b] = (int)c_.insns.size();
            NODE saved_line = line_;
            if (!seq(tree, ends ? -1 : after_rest)) return false;
            line_ = saved_line;
            jumps.push_back(emit(OP_JUMP));
        }
        c_.ifs[k].after = (int)c_.insns.size();
        for (int j : jumps)
            c_.insns[j].index = c_.ifs[k].after;
        return true;
    }

    int new_site(NODE name, Pos pos, int argc, NODE waiter, int stmt, bool output = false) {
        Site s;
        s.name = name;
        s.proc = proc_of(name);
        s.pos = pos;
        s.argc = argc;
        s.waiter = waiter;
        s.stmt = stmt;
        s.output = output;
        s.leaf = is_prim(s.proc) && leaf_handler(s.proc->nprim);
        c_.sites.push_back(s);
        return (int)c_.sites.size() - 1;
    }

    // The value of "output"'s input, which ends the frame.
    bool tail_value(NODE in, int stmt, NODE waiter) {
        if (nodetype(in) == NODE_CONS) {
            if (!call(in, POS_TAIL, waiter, stmt, true)) return false;
            if (c_.insns.back().op == OP_PRIM) emit(OP_RET, c_.insns.back().index);
            return true;
        }
        if (!input(in, waiter, stmt)) return false;
        emit(OP_RET, -1);
        return true;
    }

    bool input(NODE in, NODE waiter, int stmt) {
        if (in == Not_Enough_Node) return false;
        switch (nodetype(in)) {
        case NODE_QUOTE:
            emit(OP_CONST, -1, car(in));
            push();
            return true;
        case NODE_COLON:
            emit(OP_VAR, new_site(waiter, POS_INPUT, 0, waiter, stmt), car(in));
            push();
            return true;
        case NODE_CONS: return call(in, POS_INPUT, waiter, stmt, false);
        default:
            if (is_list(in)) return false;
            emit(OP_CONST, -1, in);
            push();
            return true;
        }
    }

    static bool int_const(const Insn &i) {
        return i.op == OP_CONST && i.node && nodetype(i.node) == NODE_INT;
    }

    // An arithmetic primitive about to be called on two values: the fast form goes in
    // front of the pushes of its operands when they are a variable and an integer or two
    // variables, else in front of the call.
    void fuse_arith(int site) {
        NODE proc = c_.sites[site].proc;
        Arith kind = arith_kind(proc->nprim);
        if (kind == A_NONE) return;
        auto &v = c_.insns;
        const size_t n = v.size();
        Insn f;
        f.argc = kind;
        f.name = c_.sites[site].name;
        f.line = line_;
        if (n >= 2 && v[n - 2].op == OP_VAR && (int_const(v[n - 1]) || v[n - 1].op == OP_VAR)) {
            f.node = v[n - 2].node;
            if (v[n - 1].op == OP_VAR) {
                f.op = OP_ARITH_VV;
                f.node2 = v[n - 1].node;
            } else {
                f.op = OP_ARITH_VK;
                f.index = getint(v[n - 1].node);
            }
            f.line = v[n - 2].line;
            v.insert(v.end() - 2, f);
            return;
        }
        if (n >= 2 && int_const(v[n - 1])) {
            // a computed value and an integer: in front of the integer's push
            f.op = OP_ARITH_K;
            f.index = getint(v[n - 1].node);
            v.insert(v.end() - 1, f);
            return;
        }
        f.op = OP_ARITH;
        v.push_back(f);
    }

    // The instruction at `first` pushes a word given as a constant (a quoted name).
    bool quoted_word(size_t first) const {
        return first < c_.insns.size() && c_.insns[first].op == OP_CONST &&
               is_word(c_.insns[first].node) && !is_aggregate(c_.insns[first].node);
    }

    // repcount, make, item, setitem, word, not, round, int or thing about to be called: the
    // fast form in front of the call.
    void fuse_fast(int site, int argc, size_t first) {
        logofunc h = c_.sites[site].proc->nprim;
        Insn f;
        f.op = OP_FAST;
        f.name = c_.sites[site].name;
        f.line = line_;
        auto name_from_push = [&] {
            f.node = c_.insns[first].node; // the name as pushed
            f.node2 = intern(f.node);
        };
        if (h == lrepcount && argc == 0) {
            f.argc = F_REPCOUNT;
        } else if (h == litem && argc == 2) {
            f.argc = F_ITEM;
        } else if (h == lword && argc == 2) {
            f.argc = F_WORD;
        } else if (h == lnot && argc == 1) {
            f.argc = F_NOT;
        } else if ((h == static_cast<logofunc>(lround) || h == linteg) && argc == 1) {
            f.argc = F_ROUND;
        } else if (h == lthing && argc == 1 && quoted_word(first)) {
            f.argc = F_THING;
            name_from_push();
        } else if (c_.sites[site].pos == POS_INPUT) {
            return; // make and setitem output nothing: the call reports that
        } else if (h == lsetitem && argc == 3) {
            f.argc = F_SETITEM;
        } else if (h == lmake && argc == 2 && quoted_word(first)) {
            f.argc = F_MAKE;
            name_from_push();
        } else {
            return;
        }
        c_.insns.push_back(f);
    }

    // first, butfirst or emptyp about to be called: the fast form in front of the push of
    // a variable operand, else in front of the call.
    void fuse_list1(int site) {
        ListOp kind = list_kind(c_.sites[site].proc->nprim);
        if (kind == L_NONE) return;
        auto &v = c_.insns;
        Insn f;
        f.argc = kind;
        f.name = c_.sites[site].name;
        f.line = line_;
        if (!v.empty() && v.back().op == OP_VAR) {
            f.op = OP_LIST1_V;
            f.node = v.back().node;
            f.line = v.back().line;
            v.insert(v.end() - 1, f);
            return;
        }
        f.op = OP_LIST1;
        v.push_back(f);
    }

    bool call(NODE exp, Pos pos, NODE waiter, int stmt, bool output) {
        if (nodetype(exp) != NODE_CONS || !is_caseobj(car(exp))) return false;
        NODE name = car(exp);
        int argc = 0;
        int base = depth_;
        const size_t first = c_.insns.size(); // the first input's first instruction
        for (NODE e = cdr(exp); e; e = cdr(e), argc++)
            if (!input(car(e), name, stmt)) return false;
        depth_ = base;
        int site = new_site(name, pos, argc, waiter, stmt, output);
        NODE proc = proc_of(name);
        OpCode op = OP_CALLOUT;
        if (is_list(proc) && !flagp(name, FLAG_MACRO)) {
            op = pos == POS_TAIL ? OP_TAILCALL : OP_CALL;
        } else if (is_prim_kind(proc) && !flagp(name, FLAG_MACRO) && proc->nprim != llocal &&
                   proc->nprim != ltest) {
            op = OP_PRIM;
        }
        if (op == OP_PRIM && argc == 2) fuse_arith(site);
        if (op == OP_PRIM && argc == 1) fuse_list1(site);
        if (op == OP_PRIM) fuse_fast(site, argc, first);
        if (op == OP_PRIM && argc == 2 && c_.sites[site].proc->nprim == lfput) {
            Insn f;
            f.op = OP_FPUT;
            f.name = name;
            f.line = line_;
            c_.insns.push_back(f);
        }
        emit(op, site, NIL, argc);
        if (pos != POS_TAIL || op == OP_PRIM) push();
        return true;
    }
};

// ---- the code cache ----------------------------------------------------------------------

struct CacheEntry {
    Code *code = nullptr;
    int compiles = 0;
    NODE failed_tree = NIL; // the tree that did not compile, at failed_epoch
    uint32_t failed_epoch = 0;
};
// Bodies compiled more often than this (programs that keep defining) stay in the machine.
constexpr int MAX_COMPILES = 20;

std::unordered_map<NODE, CacheEntry> &cache() {
    static auto *m = new std::unordered_map<NODE, CacheEntry>();
    return *m;
}

// Marks the values computed just before a return or an if, which take them straight there
// (nothing jumps between such an instruction and what follows it), and gives each statement
// start its position.
void mark_next(std::vector<Insn> &v) {
    for (size_t i = 0; i < v.size(); i++) {
        Insn &in = v[i];
        if (in.op == OP_STMT || in.op == OP_STMT_PLAIN) in.argc = (int)i;
        if (in.op == OP_VAR && i + 1 < v.size() && v[i + 1].op == OP_RET) {
            in.op = OP_VAR_RET;
        } else if ((in.op == OP_ARITH || in.op == OP_FPUT) && i + 2 < v.size()) {
            const OpCode after = v[i + 2].op; // past the call it stands for
            in.index = after == OP_RET                       ? NEXT_RET
                       : after == OP_IF && in.op == OP_ARITH ? NEXT_IF
                                                             : NEXT_OTHER;
        }
    }
}

// Compiles the tree of `list` (a body, or a loop body) into `c`, counting its size against
// the node cap; null (and `c` deleted) when it is outside what compiles.
Code *compile_list(Code *c, NODE list, bool loop_body) {
    c->epoch = proc_epoch;
    c->body = NodeRef(list);
    c->tree = NodeRef(tree_of(list));
    Compiler comp(*c, loop_body);
    if (!comp.body(tree_of(list))) {
        delete c;
        return nullptr;
    }
    mark_next(c->insns);
    c->noted = sizeof(Code) + c->insns.size() * sizeof(Insn) + c->sites.size() * sizeof(Site) +
               c->stmts.size() * sizeof(Stmt) + c->ifs.size() * sizeof(IfInfo);
    mem_note_external((ptrdiff_t)c->noted);
    return c;
}

Code *compile(NODE proc) {
    NODE body = proc_body(proc);
    Code *c = new Code();
    c->plain_formals = true;
    for (NODE f = proc_formals(proc); f; f = cdr(f)) {
        if (!is_caseobj(car(f))) {
            c->plain_formals = false;
            break;
        }
        c->formals.push_back(car(f));
    }
    return compile_list(c, body, false);
}

Code *compile_loop_body(NODE list) { return compile_list(new Code(), list, true); }

// The entry's code when it is current for `tree`; otherwise made again by `make`, at most
// MAX_COMPILES times a body, and not again for a tree and epoch that did not compile.
template <class Make> Code *current_code(CacheEntry &e, NODE tree, Make make) {
    if (e.code && e.code->epoch == proc_epoch && !e.code->stale && e.code->tree.get() == tree)
        return e.code;
    if (!e.code && e.failed_tree == tree && e.failed_epoch == proc_epoch) return nullptr;
    if (e.code) {
        code_unref(e.code);
        e.code = nullptr;
    }
    if (e.compiles >= MAX_COMPILES) return nullptr;
    e.compiles++;
    e.code = make();
    if (!e.code) {
        e.failed_tree = tree;
        e.failed_epoch = proc_epoch;
    }
    return e.code;
}

// Entries of bodies that only the cache still holds (their procedure was erased) go once the
// cache has doubled since the last sweep.
void sweep_cache(std::unordered_map<NODE, CacheEntry> &m, size_t &swept_at) {
    if (m.size() < swept_at) return;
    for (auto it = m.begin(); it != m.end();) {
        Code *c = it->second.code;
        if (!c || c->body.get()->ref_count <= 1) {
            if (c) code_unref(c);
            it = m.erase(it);
        } else {
            ++it;
        }
    }
    swept_at = m.size() * 2 + 64;
}

std::unordered_map<NODE, CacheEntry> &loop_cache() {
    static auto *m = new std::unordered_map<NODE, CacheEntry>();
    return *m;
}

// The same for a list run as a loop's body.
Code *code_for_loop_body(NODE list) {
    // The last answer, again for the next round of the same loop while nothing changed.
    static NODE memo_list = NIL;
    static Code *memo_code = nullptr;
    static uint32_t memo_freed = 0;
    if (list == memo_list && memo_freed == codes_freed && memo_code->epoch == proc_epoch &&
        !memo_code->stale && memo_code->tree.get() == tree_of(list))
        return memo_code;
    memo_list = NIL;
    auto &m = loop_cache();
    static size_t swept_at = 64;
    sweep_cache(m, swept_at);
    CacheEntry &e = m[list];
    NODE tree = tree_of(list);
    auto remember = [&](Code *c) {
        if (c) {
            memo_list = list;
            memo_code = c;
            memo_freed = codes_freed;
        }
        return c;
    };
    return remember(current_code(e, tree, [&] { return compile_loop_body(list); }));
}

// The current compiled form of a procedure record's body, compiling it when due;
// nullptr when it is not (yet) to run compiled.
Code *code_for_proc(NODE proc) {
    NODE body = proc_body(proc);
    if (!tree_current(body)) return nullptr;
    auto &m = cache();
    static size_t swept_at = 64;
    sweep_cache(m, swept_at);
    return current_code(m[body], tree_of(body), [&] { return compile(proc); });
}

// ---- frames and the operand stack ----------------------------------------------------------

// What a frame holds only where its caller's pending call does not tell it: the request for
// a value (who waits, for "didn't output" reports) once it differs from the derived one, the
// caller's procedure and line after a tail call, and a loop body's fields. Boundary frames
// always have one. Kept on a stack of their own, in frame order.
struct FrameExtra {
    NODE last_ufun;    // case object
    NODE last_line;    // counted: the caller's line
    value_request req; // the request for a value standing now (line counted)
    NODE req_don;      // didnt_output_name with it
    NODE list_line;    // counted: a loop body's line (its code has none), else NIL
    NODE loop_fun;     // a loop body: `fun` when the machine started it
    FIXNUM rep_left;   // a repeating loop body: the repeat's count at the start of this round
    int8_t rep_status, rep_tail; // (-1: forever), the repeat's val_status and tailcall
};

// A frame's request for a value while it has no extra: the caller's pending call is an input
// (the waiter of its site asks), or a whole statement (the caller's request stands), or
// (from 0 on) the instruction index of the "output" statement that now asks.
constexpr int32_t REQ_WAITER = -1, REQ_CALLER = -2;

struct Frame {
    Code *code;         // not counted (see retired)
    const Insn *ip;     // the next instruction; the one before it is the pending call
    NODE ufun;          // case object
    uint32_t var_mark_; // this frame's bindings start here
    uint32_t sp_base;   // operand stack height at entry
    int32_t ext;        // its FrameExtra, or -1: last_ufun and last_line are the caller's
    int32_t req;        // without an extra: REQ_WAITER, REQ_CALLER or an output statement
    int32_t tail_at;    // without an extra, after a self tail call: the call's instruction
    int8_t ift;         // the test state at the start of the statement
    uint8_t status;     // VS_BODY_OUTPUTS, VS_BODY_MAYBE, VS_COMMAND or VS_REPEAT_BODY
    Pos pending_pos;    // where the value of the call the frame waits for goes
    bool boundary : 1;  // entered from the machine (which owns its bindings)
    bool generic : 1;   // its code went stale: every call is the machine's
    bool repeating : 1; // a loop body that runs its repeat's further rounds itself
};
static_assert(sizeof(Frame) <= 48, "a frame per level of a deep recursion");

// The frames: an array of plain records, pushed without being cleared (each push sets
// every field).
class FrameStack {
  public:
    ~FrameStack() { std::free(data_); }
    size_t size() const { return n_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return n_ == 0; }
    Frame &back() { return data_[n_ - 1]; }
    Frame &at(size_t i) { return data_[i]; }
    void pop_back() { n_--; }
    Frame &push_uninit() { return data_[n_++]; }
    void reserve(size_t cap) {
        if (cap <= cap_) return;
        auto *d = static_cast<Frame *>(std::realloc(data_, cap * sizeof(Frame)));
        if (!d) throw std::bad_alloc();
        data_ = d;
        cap_ = cap;
    }
    // Gives the memory of an unused deep stack back, keeping room for `cap` frames.
    void shrink(size_t cap) {
        if (n_ > cap || cap_ <= cap) return;
        if (auto *d = static_cast<Frame *>(std::realloc(data_, cap * sizeof(Frame)))) {
            data_ = d;
            cap_ = cap;
        }
    }

  private:
    Frame *data_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};
static_assert(std::is_trivially_copyable_v<Frame>);

struct VmState {
    FrameStack frames;
    std::vector<FrameExtra> extras;
    std::vector<NODE> stack; // counted values
    size_t sp = 0;
    size_t noted = 0;
};
VmState vm;

bool frames_live() { return !vm.frames.empty(); }

// Frees the retired codes no frame runs (`all`: no frame runs any).
void sweep_retired(bool all) {
    for (Code *c : retired)
        c->in_use = false;
    if (!all)
        for (size_t i = 0; i < vm.frames.size(); i++)
            vm.frames.at(i).code->in_use = true;
    size_t kept = 0;
    for (Code *c : retired) {
        if (c->in_use) {
            retired[kept++] = c;
        } else {
            mem_note_external(-(ptrdiff_t)c->noted);
            delete c;
        }
    }
    retired.resize(kept);
    retired_sweep_at = 64 + 2 * kept;
}

void note_growth() {
    size_t bytes = vm.frames.capacity() * sizeof(Frame) + vm.stack.capacity() * sizeof(NODE) +
                   vm.extras.capacity() * sizeof(FrameExtra);
    if (bytes != vm.noted) {
        mem_note_external((ptrdiff_t)bytes - (ptrdiff_t)vm.noted);
        vm.noted = bytes;
    }
}

__attribute__((noinline)) void grow_stack(size_t more) {
    size_t n = vm.stack.size() ? vm.stack.size() : 256;
    while (n < vm.sp + more)
        n *= 2;
    vm.stack.resize(n, NIL);
    note_growth();
}

inline void ensure_stack(size_t more) {
    if (__builtin_expect(vm.sp + more > vm.stack.size(), 0)) grow_stack(more);
}

__attribute__((noinline)) void grow_frames() {
    vm.frames.reserve(vm.frames.empty() ? 64 : vm.frames.capacity() * 2);
    note_growth();
}

// A new top frame; every field is set by the caller.
inline Frame &push_frame() {
    if (__builtin_expect(vm.frames.size() == vm.frames.capacity(), 0)) grow_frames();
    return vm.frames.push_uninit();
}

inline void push_val(NODE v) { vm.stack[vm.sp++] = valref(v); }
// The same for a value that is never NIL (an arithmetic or list result, a number or truth word).
inline void push_node(NODE v) {
    ++v->ref_count;
    vm.stack[vm.sp++] = v;
}

// The top `n` values as a fresh input list (uncounted); their counts move into it.
NODE take_args(int n) {
    NODE list = NIL;
    for (int i = 0; i < n; i++) {
        NODE v = vm.stack[--vm.sp];
        NODE cell = newnode(NODE_CONS);
        cell->ncar = v;
        cell->ncdr = valref(list); // the link holds the count
        list = cell;
    }
    return list;
}

void drop_values(size_t to) {
    while (vm.sp > to) {
        NODE v = vm.stack[--vm.sp];
        deref(v);
    }
}

// A deep recursion's stacks go back once the last frame has ended, so that the memory
// it took counts against the node cap no more.
constexpr size_t KEEP = 1024;
void shrink_stacks() {
    if (vm.frames.capacity() > KEEP) vm.frames.shrink(64);
    if (vm.stack.size() > KEEP * 4 && vm.sp == 0) std::vector<NODE>(256, NIL).swap(vm.stack);
    if (vm.extras.capacity() > KEEP && vm.extras.empty()) std::vector<FrameExtra>().swap(vm.extras);
    note_growth();
}

__attribute__((noinline)) void pop_extra() {
    FrameExtra &e = vm.extras.back();
    deref(e.last_line);
    deref(e.list_line);
    deref(e.req.line);
    vm.extras.pop_back();
}

// The last frame has ended.
__attribute__((noinline)) void frames_ended() {
    if (!retired.empty()) sweep_retired(true);
    if (vm.frames.capacity() > KEEP || vm.stack.size() > KEEP * 4 || vm.extras.capacity() > KEEP)
        shrink_stacks();
}

inline void release_frame(Frame &f) {
    drop_values(f.sp_base);
    if (!f.boundary) reset_args(f.var_mark_);
    if (__builtin_expect(f.ext >= 0, 0)) pop_extra();
    vm.frames.pop_back();
    if (__builtin_expect(vm.frames.empty(), 0)) frames_ended();
}

FrameExtra &extra(const Frame &f) { return vm.extras[f.ext]; }

// The line a frame's pending call is on, as written in its code (NIL in a loop body).
inline NODE pending_line(const Frame &f) { return f.ip[-1].line; }

// The call the frame waits for: the site of the instruction before its next.
const Site &pending_site(const Frame &f) {
    const Insn &i = f.ip[-1];
    return f.code->sites[i.op == OP_IF ? i.argc : i.index];
}

inline int pc_of(const Frame &f) { return (int)(f.ip - f.code->insns.data()); }
inline void jump(Frame &f, int pc) { f.ip = f.code->insns.data() + pc; }

// The line an instruction belongs to: a loop body's is the line that runs the loop.
inline NODE lineof(const Frame &f, NODE line) {
    return line ? line : f.ext >= 0 ? extra(f).list_line : NIL;
}

// `fun` as the machine has it between the instructions of the frame's sequence: the
// procedure in a body, whatever started the list in a loop body.
inline NODE frame_fun(const Frame &f) {
    return f.status == VS_REPEAT_BODY ? extra(f).loop_fun : f.ufun;
}

// The machine's last_ufun and last_line for the frame.
inline NODE frame_last_ufun(const Frame &f) {
    return f.ext >= 0 ? extra(f).last_ufun : f.tail_at >= 0 ? f.ufun : (&f)[-1].ufun;
}
inline NODE frame_last_line(const Frame &f) {
    if (f.ext >= 0) return extra(f).last_line;
    if (f.tail_at >= 0) return lineof(f, f.code->insns[f.tail_at].line);
    const Frame &caller = (&f)[-1];
    return lineof(caller, pending_line(caller));
}

// The frame's request for a value and didnt_output_name with it (the line not counted).
struct Request {
    NODE fun, ufun, line, don;
    bool operator==(const Request &) const = default;
};
Request frame_req(const Frame &f) {
    const Frame *g = &f;
    while (g->ext < 0 && g->req == REQ_CALLER)
        g--;
    if (g->ext >= 0) {
        const FrameExtra &e = extra(*g);
        return {e.req.fun, e.req.ufun, e.req.line, e.req_don};
    }
    if (g->req == REQ_WAITER) {
        const Frame &caller = g[-1];
        return {pending_site(caller).waiter, caller.ufun, lineof(caller, pending_line(caller)),
                NIL};
    }
    const Insn &st = g->code->insns[g->req];
    return {g->code->stmts[st.index].output_word, g->ufun, st.line, NIL};
}

// An extra for the top frame `f`, with `e`'s fields.
FrameExtra &push_extra(Frame &f, const FrameExtra &e) {
    if (vm.extras.size() == vm.extras.capacity()) {
        vm.extras.reserve(vm.extras.empty() ? 64 : vm.extras.capacity() * 2);
        note_growth();
    }
    vm.extras.push_back(e);
    f.ext = (int32_t)vm.extras.size() - 1;
    return vm.extras.back();
}

// Gives the top frame an extra (what it derived so far, now written out) if it has none.
FrameExtra &own_extra(Frame &f) {
    if (f.ext >= 0) return extra(f);
    const Request r = frame_req(f);
    FrameExtra e{};
    e.last_ufun = frame_last_ufun(f);
    e.last_line = valref(frame_last_line(f));
    e.req = {r.fun, r.ufun, valref(r.line)};
    e.req_don = r.don;
    e.list_line = NIL;
    e.loop_fun = NIL;
    return push_extra(f, e);
}

// Sets the top frame's request for a value.
void set_frame_req(Frame &f, const Request &r) {
    if (frame_req(f) == r) return;
    FrameExtra &e = own_extra(f);
    if (e.req.line != r.line) _reref(e.req.line, r.line);
    e.req.fun = r.fun;
    e.req.ufun = r.ufun;
    e.req_don = r.don;
}

// ---- the machine's registers, set as the machine would have them ----------------------------

inline void set_line(NODE line) {
    if (this_line != line) _reref(this_line, line);
}

void materialize(const Frame &f, NODE line) {
    line = lineof(f, line);
    ev.ufun = f.ufun;
    ev.last_ufun = frame_last_ufun(f);
    set_line(line);
    NODE ll = frame_last_line(f);
    if (ev.last_line != ll) _reref(ev.last_line, ll);
    ev.var = f.var_mark_;
}

void set_req(value_request &r, NODE fn, NODE u, NODE line) {
    r.fun = fn;
    r.ufun = u;
    _reref(r.line, line);
}

// didnt_get_output and didnt_output_name as the frame's request has them.
void materialize_req(const Frame &f) {
    const Request r = frame_req(f);
    set_req(ev.didnt_get_output, r.fun, r.ufun, r.line);
    ev.didnt_output_name = r.don;
}

// The registers a call gets from its position, as the machine's input loop and sequence
// loop set them.
void materialize_call(const Frame &f, const Site &s, NODE line) {
    materialize(f, line);
    ev.fun = s.name;
    if (s.pos == POS_INPUT) {
        ev.tailcall = -1;
        ev.val_status = VS_VALUE;
    } else if (s.pos == POS_STMT) {
        ev.tailcall = 0;
        ev.val_status = f.status;
    } else {
        ev.tailcall = 1;
        ev.val_status = s.output ? (int)VS_VALUE : (int)f.status;
    }
}

// materialize_call for a primitive's call with an input list, as the machine makes it.
void materialize_prim_call(const Frame &f, const Site &s, NODE line) {
    materialize_call(f, s, line);
    if (s.pos == POS_INPUT) ev.didnt_output_name = NIL;
}

// A leaf primitive's call whose registers are not written yet.
struct PendingCall {
    const Frame *f;
    const Site *s;
    NODE line;
};
PendingCall pending;
} // namespace

bool vm_registers_pending = false;

void vm_settle_registers() {
    if (!vm_registers_pending) return;
    vm_registers_pending = false;
    materialize_prim_call(*pending.f, *pending.s, pending.line);
}

namespace {

bool is_user_macro(NODE caseobj) { return flagp(caseobj, FLAG_MACRO) && is_list(proc_of(caseobj)); }

// ---- the dispatch loop -------------------------------------------------------------------

// The rest of a sequence from a cell on, with what follows an inlined branch (counted).
NODE rest_from(const Code &c, NODE cell, int rest) {
    std::vector<NODE> parts;
    if (cell) parts.push_back(cell);
    for (; rest >= 0; rest = c.rests[rest].next)
        if (c.rests[rest].cell) parts.push_back(c.rests[rest].cell);
    if (parts.empty()) return NIL;
    NODE result = valref(parts.back());
    for (size_t i = parts.size() - 1; i-- > 0;) {
        NODE joined = valref(append(parts[i], result));
        deref(result);
        result = joined;
    }
    return result;
}

class Loop {
  public:
    explicit Loop(VmHandover &h) : h_(h) {}
    void run(NODE incoming, bool resuming);

  private:
    VmHandover &h_;

    Frame &top() { return vm.frames.back(); }
    bool stale(const Frame &f) const { return f.code->epoch != proc_epoch; }

    void finish_ret(NODE val);
    bool unwind(); // a throw: drops frames to the boundary; true when the run ends
    bool frame_return(NODE val, NODE line);
    void deopt(NODE unev, int status);
    void callout(const Site &s, const Insn *after, bool tail);
    bool enter(Code *code, const Site &s, NODE call_line, bool tail);
    bool complete(NODE val); // the pending call of the top frame gave `val`
    bool stmt_end(NODE val, const Stmt &st, NODE line);
    void end_repeat(const Frame &f);
    bool ends_without_output(NODE line);
    bool ran_nothing(bool tail, int after, NODE line);
    bool next_round(); // a repeating loop body ended its round: true when the run ends
    bool call_prim(const Insn &in, const Site &s);
    bool ret_to_input(Frame *&fp, NODE v);
    bool branch_in_machine(const Insn &in, const IfInfo &info, int b, bool tail);
};

// A body that must output ends with a conditional that ran nothing: the frame ends with
// no value and the waiting call reports it, naming this procedure, as after the machine's
// empty splice. True when the run ends.
bool Loop::ends_without_output(NODE line) {
    Frame &f = top();
    materialize(f, line);
    ev.fun = frame_fun(f);
    Request r = frame_req(f);
    r.don = f.ufun;
    set_req(ev.didnt_get_output, r.fun, r.ufun, r.line);
    ev.didnt_output_name = r.don;
    set_frame_req(f, r);
    return frame_return(valref(Unbound), line);
}

// The last statement of a body that must output (not an output itself) goes to the machine:
// this procedure is blamed when no value comes, as the machine's sequence loop blames it.
void blame_self(Frame &f) {
    if (f.status != VS_BODY_OUTPUTS) return;
    Request r = frame_req(f);
    r.don = f.ufun;
    set_frame_req(f, r);
}

// A conditional ran no list: in the body's last place the frame ends (with no value where
// one was wanted), elsewhere the top frame goes on at `after`. True when the run ends.
bool Loop::ran_nothing(bool tail, int after, NODE line) {
    if (tail && top().status == VS_BODY_OUTPUTS) return ends_without_output(line);
    if (tail) return frame_return(valref(Unbound), line);
    jump(top(), after);
    return false;
}

// A repeating loop body's frame ends before its repeat does: the machine goes on with the
// repeat from the end of this round.
void Loop::end_repeat(const Frame &f) {
    if (!f.repeating) return;
    const FrameExtra &e = extra(f);
    h_.push_repeat = true;
    h_.rep_list = valref(f.code->body.get());
    h_.rep_count = e.rep_left;
    h_.rep_status = e.rep_status;
    h_.rep_tail = e.rep_tail;
}

// The machine's end of a round (repeat_next) and start of the next (repeat_loop, run_list),
// for the loop body in the top frame, which has just run to its end.
bool Loop::next_round() {
    Frame &f = top();
    FrameExtra &e = extra(f);
    if (e.rep_status < VS_REPEAT_BODY && e.rep_tail != 0 && ev.output_node != Unbound)
        _reref(ev.output_node, Unbound);
    if (e.rep_left > 0) {
        e.rep_left--;
        count_repeat_round();
    }
    ev.fun = e.loop_fun;
    ev.val_status = e.rep_status;
    ev.tailcall = e.rep_tail;
    // The other registers are as the round left them, the frame's own; they are set again
    // only where something may read them.
    if (__builtin_expect(
            --ibm_stop_countdown <= 0 || (Time_To_Halt | Time_To_Pause | Memory_Over_Cap), 0)) {
        materialize(f, NIL);
        check_ibm_stop_slow();
    }
    Frame &g = top();
    const FrameExtra &ge = extra(g);
    const FIXNUM left = ge.rep_left;
    if (stopping_flag != FLOW_NORMAL || left == 0) {
        materialize(g, NIL);
        if (left >= 0) release_repcount_slot();
        g.repeating = false;
        return frame_return(valref(Unbound), NIL);
    }
    NODE list = g.code->body.get();
    // The code of the round that ended serves again while its tree and epoch are current.
    Code *code = g.code;
    if (!tree_current(list) || code->epoch != proc_epoch || code->stale ||
        code->tree.get() != tree_of(list))
        code = tree_current(list) ? code_for_loop_body(list) : nullptr;
    if (!code) {
        // The machine builds the tree again or runs the body itself.
        h_.action = VmAction::repeat_again;
        h_.rep_list = valref(list);
        h_.rep_count = left;
        h_.rep_status = ge.rep_status;
        h_.rep_tail = ge.rep_tail;
        g.repeating = false;
        materialize(g, NIL);
        ev.fun = frame_fun(g);
        materialize_req(g);
        release_frame(g);
        return true;
    }
    g.code = code;
    g.ip = code->insns.data();
    g.generic = false;
    ensure_stack((size_t)code->max_depth + 1);
    return false;
}

void Loop::finish_ret(NODE val) {
    h_.action = VmAction::ret;
    h_.val = val; // counted
}

// After a throw: every frame down to and including the boundary goes.
bool Loop::unwind() {
    while (!vm.frames.empty()) {
        Frame &f = top();
        bool boundary = f.boundary;
        var_mark mark = f.var_mark_;
        ev.ufun = f.ufun;
        if (boundary) end_repeat(f);
        release_frame(f);
        if (boundary) {
            ev.var = mark;
            finish_ret(valref(Unbound));
            return true;
        }
    }
    return true;
}

// The top frame ends with `val` (counted). True when the run ends (a boundary frame).
bool Loop::frame_return(NODE val, NODE line) {
    Frame &f = top();
    if (f.boundary) {
        materialize(f, line);
        ev.fun = frame_fun(f);
        materialize_req(f);
        end_repeat(f);
        release_frame(f);
        finish_ret(val);
        return true;
    }
    ev.var = f.var_mark_;
    Frame &caller = (&f)[-1];
    // The request the body's "output" lines set stays after a call that was a whole
    // instruction (only an input's evaluation puts it back).
    const bool pass = caller.pending_pos != POS_INPUT && (f.ext >= 0 || f.req != REQ_CALLER);
    Request r{};
    if (pass) {
        r = frame_req(f);
        valref(r.line);
    }
    release_frame(f);
    if (pass) {
        set_frame_req(caller, r);
        deref(r.line);
    }
    return complete(val);
}

// Hands the top frame's remaining sequence to the machine.
void Loop::deopt(NODE unev, int status) {
    Frame &f = top();
    bool boundary = f.boundary;
    materialize(f, this_line);
    ev.fun = frame_fun(f);
    materialize_req(f);
    ev.ift_iff_flag = f.ift;
    if (boundary) end_repeat(f);
    f.boundary = true; // its bindings stay: the machine's frame owns them now
    release_frame(f);
    h_.action = VmAction::deopt;
    h_.unev = unev;
    h_.val_status = status;
    h_.push_resume = !boundary;
}

void Loop::callout(const Site &s, const Insn *after, bool tail) {
    Frame &f = top();
    NODE line = lineof(f, after[-1].line);
    NODE args = valref(take_args(s.argc));
    materialize_call(f, s, line);
    h_.fun = s.name;
    h_.argl = args;
    if (tail && !is_user_macro(s.name)) {
        // In place of this frame: its bindings stay with whoever owns the frame's mark.
        h_.action = VmAction::tail_callout;
        h_.tailcall = 1;
        h_.val_status = ev.val_status;
        if (s.output) {
            set_req(ev.didnt_get_output, f.code->stmts[s.stmt].output_word, f.ufun, line);
            ev.didnt_output_name = NIL;
        } else {
            materialize_req(f);
        }
        bool boundary = f.boundary;
        ev.var = f.var_mark_;
        f.boundary = true;
        release_frame(f);
        h_.push_resume = !boundary;
        return;
    }
    // A user macro in tail position runs as an instruction, as the machine runs it.
    f.ip = after;
    f.pending_pos = s.pos;
    ev.var = ev.var_stack;
    if (s.pos == POS_INPUT) {
        set_req(ev.didnt_get_output, s.waiter, f.ufun, line);
        ev.didnt_output_name = NIL;
    } else {
        materialize_req(f);
        ev.tailcall = 0;
        ev.val_status = f.status;
    }
    h_.action = VmAction::callout;
    h_.tailcall = ev.tailcall;
    h_.val_status = ev.val_status;
    h_.push_resume = true;
}

// Value and flow at the end of a statement not in tail position (after_instruction_flow).
// True when the frame ended (or handed over).
bool Loop::stmt_end(NODE val, const Stmt &st, NODE line) {
    Frame &f = top();
    if (__builtin_expect(
            stopping_flag == FLOW_NORMAL && val == Unbound && ev.output_node == Unbound, 1)) {
        deref(val);
        return false;
    }
    NodeRef held(val);
    deref(val);
    materialize(f, line);
    ev.fun = frame_fun(f);
    if (stopping_flag == FLOW_SPLICE) {
        NODE rest = rest_from(*f.code, cdr(st.cell), st.rest);
        NODE unev = valref(append(held.get(), rest));
        deref(rest);
        held = NIL;
        stopping_flag = FLOW_NORMAL;
        if (unev == NIL) {
            // nothing left: the frame ends as the machine's empty sequence does
            return frame_return(valref(Unbound), line);
        }
        deopt(unev, f.status);
        return true;
    }
    if (f.status == VS_REPEAT_BODY) {
        // A loop's body leaves a stop or output to the loop, which ends with the body.
        if (held.get() != Unbound) {
            err_logo(st.last && !st.loop_tail_prim ? ERR_WHAT_TO_DO_CALLER : ERR_WHAT_TO_DO, held);
            held = NIL;
        }
        if (throwing()) return unwind();
        if (stopping_flag != FLOW_NORMAL) return frame_return(valref(Unbound), line);
        return false;
    }
    if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP) _reref(ev.output_node, Unbound);
    if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
        stopping_flag = FLOW_NORMAL;
        NodeRef out(ev.output_node);
        if (out.get() != Unbound && f.status < VS_BODY_OUTPUTS) {
            ev.didnt_output_name = Output;
            err_logo(ERR_DIDNT_OUTPUT, Output);
        }
        if (throwing()) return unwind();
        return frame_return(valref(out.get()), line);
    }
    if (held.get() != Unbound) {
        err_logo(st.last ? ERR_WHAT_TO_DO_CALLER : ERR_WHAT_TO_DO, held);
        held = NIL;
    }
    if (throwing()) return unwind();
    return false;
}

// The top frame's pending call produced `val` (counted): the machine's after_input or
// after_instruction for it. True when the run ends.
bool Loop::complete(NODE val) {
    Frame &f = top();
    const Site &s = pending_site(f);
    reset_args(ev.var);
    ev.var = f.var_mark_;
    ev.ufun = f.ufun;
    if (ev.dont_fix_ift && s.pos == POS_STMT) {
        ev.dont_fix_ift = 0;
        f.ift = (int8_t)ev.ift_iff_flag;
    } else {
        ev.ift_iff_flag = f.ift;
    }
    if (stale(f)) f.generic = true;
    if (throwing()) {
        deref(val);
        return unwind();
    }
    if (s.pos == POS_INPUT) {
        if (val == Unbound) {
            NODE line = lineof(f, f.ip[-1].line);
            ev.last_call = ev.fun;
            materialize(f, line);
            ev.fun = s.waiter;
            deref(val);
            NODE v = Unbound;
            while (!throwing() && v == Unbound)
                v = err_logo(ERR_DIDNT_OUTPUT, NIL);
            if (throwing()) return unwind();
            val = valref(v);
            if (stale(f)) f.generic = true;
        }
        vm.stack[vm.sp++] = val;
        return false;
    }
    NODE line = lineof(f, f.ip[-1].line);
    if (s.pos == POS_TAIL) {
        // A user macro in tail position: its list goes on as the frame's sequence.
        if (stopping_flag == FLOW_SPLICE) {
            stopping_flag = FLOW_NORMAL;
            NODE unev = valref(append(val, NIL));
            deref(val);
            if (unev == NIL) return frame_return(valref(Unbound), line);
            set_line(line);
            deopt(unev, s.output ? (int)VS_VALUE : (int)f.status);
            return true;
        }
        return frame_return(val, line);
    }
    if (s.if_index >= 0) {
        // The conditional the machine decided: its list runs in this frame's place (a
        // splice), or the statement after it comes next.
        jump(f, f.code->ifs[s.if_index].after);
        return stmt_end(val, f.code->stmts[s.stmt], line);
    }
    vm.stack[vm.sp++] = val; // OP_STMT_END, next, checks it
    return false;
}

// push_binding for a value that is being replaced: its count moves to the binding stack.
inline void save_binding(NODE name, NODE old) {
    if (__builtin_expect(binding_stack.size() == binding_stack.capacity(), 0)) grow_binding_stack();
    binding_stack.push_back({name, old});
    ++ev.var_stack;
}

// A native call of compiled `code` from the frame `caller` (whose pc is past the call).
bool Loop::enter(Code *code, const Site &s, NODE call_line, bool tail) {
    Frame *cp = &top(); // the caller
    // Inputs, one value each, bound in order (the machine's lambda_apply).
    const size_t nf = code->formals.size();
    const size_t base = vm.sp - nf;
    var_mark mark = tail ? cp->var_mark_ : ev.var_stack;
    var_mark entry = ev.var_stack;
    for (size_t i = 0; i < nf; i++) {
        NODE name = code->formals[i];
        object_record *r = object_of(name);
        const bool save = !tail || binding_absent(name, mark, entry);
        if (__builtin_expect(!(r->flags & FLAG_VAL_STEPPED), 1)) {
            NODE old = r->value;
            if (save) save_binding(name, old); // the old value's count moves there
            r->value = vm.stack[base + i];     // and the stack's into the variable
            if (!save) deref_value(old);
            continue;
        }
        if (save) push_binding(name);
        materialize(*cp, call_line);
        ev.fun = s.name;
        err_logo(ERR_SHADOWED_BY_LOCAL, name); // may run erract: the stacks may move
        cp = &top();
        NODE old = r->value;
        r->value = vm.stack[base + i];
        deref_value(old);
    }
    vm.sp -= nf;
    Frame &caller = *cp;
    if (!throwing()) stopping_flag = FLOW_NORMAL;
    if (ev.output_node != Unbound) _reref(ev.output_node, Unbound);
    if (tail) {
        Frame &f = caller;
        if (f.ext < 0 && code == f.code && s.name == f.ufun &&
            (!s.output || (f.req >= 0 && f.code->insns[f.req].index == s.stmt &&
                           f.code->insns[f.req].line == call_line))) {
            // A self tail call: the procedure, line and request it leaves are read from the
            // call (an "output" one's request from its statement, as it stands).
            f.tail_at = pc_of(f) - 1;
        } else {
            const NODE line = lineof(f, call_line);
            FrameExtra &e = own_extra(f);
            e.last_ufun = f.ufun;
            if (e.last_line != line) _reref(e.last_line, line);
            if (s.output) {
                e.req.fun = f.code->stmts[s.stmt].output_word;
                e.req.ufun = f.ufun;
                if (e.req.line != line) _reref(e.req.line, line);
                e.req_don = NIL;
            }
        }
        f.ufun = s.name;
        f.status = s.output ? VS_BODY_OUTPUTS : VS_COMMAND;
        ev.ufun = s.name;
        f.code = code;
        f.ip = code->insns.data();
        f.generic = false;
        ensure_stack((size_t)code->max_depth + 1);
        return false;
    }
    caller.pending_pos = s.pos;
    ev.var = mark;
    // The caller's procedure, line and request are read from the caller as they stand.
    Frame &f = push_frame(); // `caller` may move
    f.code = code;
    f.ip = code->insns.data();
    f.var_mark_ = mark;
    f.sp_base = vm.sp;
    f.ufun = s.name;
    f.ext = -1;
    f.req = s.pos == POS_INPUT ? REQ_WAITER : REQ_CALLER;
    f.tail_at = -1;
    f.ift = (int8_t)ev.ift_iff_flag;
    f.status = s.pos == POS_INPUT ? VS_BODY_OUTPUTS : VS_COMMAND;
    f.boundary = false;
    f.generic = false;
    f.repeating = false;
    ev.ufun = s.name;
    ensure_stack((size_t)code->max_depth + 1);
    return false;
}

// The call of an ordinary primitive with an input list, as the machine calls it. True when
// the run ends. Out of line: the dispatch loop keeps its registers for the common cases.
__attribute__((noinline)) bool Loop::call_prim(const Insn &in, const Site &s) {
    Frame &f = top();
    NODE proc = s.proc;
    NODE args = valref(take_args(in.argc));
    if (s.leaf) {
        // written only when something reads them (vm_settle_registers)
        pending = {&f, &s, in.line};
        vm_registers_pending = true;
    } else {
        materialize_prim_call(f, s, in.line);
    }
    ev.eval_count++;
    NODE result;
    if (throwing()) {
        result = Unbound;
    } else {
        try {
            result = valref(proc->nprim(args));
        } catch (const std::bad_alloc &) {
            vm_settle_registers();
            report_memory_exhausted();
            result = valref(Unbound);
        } catch (...) {
            vm_registers_pending = false; // the pending call's frame may go
            throw;
        }
    }
    release_args(args);
    if (vm_registers_pending && (result == Unbound || throwing())) vm_settle_registers();
    vm_registers_pending = false;
    Frame &g = top();
    ev.ufun = g.ufun;
    if (throwing()) {
        deref(result);
        return unwind();
    }
    if (stale(g)) g.generic = true;
    if (s.pos == POS_INPUT && result == Unbound) {
        // blamed as the in-place path blames it: the request names the waiter
        materialize(g, in.line);
        ev.last_call = s.name;
        ev.fun = s.waiter;
        value_request saved = ev.didnt_get_output;
        valref(saved.line);
        set_req(ev.didnt_get_output, s.waiter, g.ufun, lineof(g, in.line));
        NODE v = Unbound;
        while (v == Unbound && !throwing())
            v = err_logo(ERR_DIDNT_OUTPUT, NIL);
        NodeRef keep(v);
        set_req(ev.didnt_get_output, saved.fun, saved.ufun, saved.line);
        deref(saved.line);
        if (throwing()) return unwind();
        result = valref(keep.get());
    }
    vm.stack[vm.sp++] = result;
    return false;
}

// An inlined conditional's list that is not compiled (or changed): the machine runs it in
// the top frame's place. True when the run ends.
__attribute__((noinline)) bool Loop::branch_in_machine(const Insn &in, const IfInfo &info, int b,
                                                       bool tail) {
    NODE list = info.lists[b];
    const Stmt &st = top().code->stmts[info.stmt];
    materialize(top(), in.line);
    ev.fun = top().code->sites[in.argc].name;
    if (!tree_current(list)) make_tree(list);
    if (throwing()) return unwind();
    Frame &g = top();
    if (info.trees[b] == NIL && is_tree(list)) {
        g.code->stale = true;
        ++codes_freed; // the call sites that cached it look it up again
    }
    if (!is_tree(list)) return ran_nothing(tail, info.after, in.line);
    NODE tree = tree_of(list);
    NODE unev;
    if (tail && g.status != VS_BODY_OUTPUTS) {
        unev = valref(tree);
    } else if (ends_body(tree)) {
        unev = valref(tree);
    } else if (tail) {
        blame_self(g);
        unev = valref(append(tree, Unbound));
    } else {
        NODE rest = rest_from(*g.code, cdr(st.cell), st.rest);
        unev = valref(append(tree, rest));
        deref(rest);
    }
    deopt(unev, g.status);
    return true;
}

// OP_IF's common case: the test gave a truth word, and the list it picks is compiled here
// (or a one-armed if's test failed before more statements). Goes on at the list's code
// (or after the if) and true; false, with nothing changed, when OP_IF's own code decides.
// Also taken straight after the comparison that computes the test, which then pushes nothing.
inline bool if_fast(Frame &f, const Insn &in, NODE cond) {
    if (f.generic || (cond != Truex && cond != Falsex)) return false;
    const IfInfo &info = f.code->ifs[in.index];
    const int b = cond == Truex ? 0 : 1;
    NODE list = b == 0 || info.lists[1] != Unbound ? info.lists[b] : NIL;
    int target;
    if (list == NIL) {
        if (info.kind != SK_MIDDLE) return false;
        if (f.status == VS_REPEAT_BODY && info.last)
            extra(f).loop_fun = f.code->sites[in.argc].name;
        target = info.after;
    } else if (info.trees[b] && tree_current(list) && tree_of(list) == info.trees[b] &&
               !(info.kind == SK_IF_LAST && f.status == VS_BODY_OUTPUTS && !info.ends[b])) {
        target = info.targets[b];
    } else {
        return false;
    }
    if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) stopping_flag = FLOW_NORMAL;
    ev.eval_count++;
    jump(f, target);
    return true;
}

// OP_RET's common case, also taken by the instruction that computes the value (which then
// pushes nothing): the counted `v` goes to an input of the compiled caller, which becomes
// the top frame (frame_return and complete, in place). False, with nothing changed, else.
inline bool Loop::ret_to_input(Frame *&fp, NODE v) {
    Frame &f = *fp;
    if (f.boundary || v == Unbound || throwing()) return false;
    Frame &caller = (&f)[-1];
    if (caller.pending_pos != POS_INPUT) return false;
    release_frame(f);
    ev.var = caller.var_mark_;
    ev.ufun = caller.ufun;
    ev.ift_iff_flag = caller.ift;
    if (stale(caller)) caller.generic = true;
    vm.stack[vm.sp++] = v;
    fp = &caller;
    return true;
}

void Loop::run(NODE incoming, bool resuming) {
    if (resuming && complete(incoming)) return;
    // The top frame, read again after whatever may push, pop or move frames.
    Frame *fp = &top();
    NODE rv; // OP_RET's value, also given it by the instruction before
    for (;;) {
        Frame &f = *fp;
        const Insn &in = *f.ip++;
        switch (in.op) {
        case OP_STMT_PLAIN:
            if (__builtin_expect(!f.generic, 1)) break;
            [[fallthrough]];
        case OP_STMT: {
            bool plain;
            switch (in.kind) {
            case SK_OUTPUT:
                plain = f.status != VS_COMMAND;
                if (plain) {
                    // who waits for the value now, as the machine's sequence loop says
                    if (f.ext < 0) {
                        f.req = in.argc;
                    } else {
                        FrameExtra &e = extra(f);
                        set_req(e.req, f.code->stmts[in.index].output_word, f.ufun, in.line);
                        e.req_don = NIL;
                    }
                }
                break;
            case SK_STOP: plain = f.status != VS_BODY_OUTPUTS; break;
            case SK_MIDDLE: plain = true; break;
            case SK_IF_LAST: plain = true; break;
            default: plain = f.status != VS_BODY_OUTPUTS; break;
            }
            if (f.generic || !plain) {
                const Stmt &st = f.code->stmts[in.index];
                set_line(lineof(f, in.line));
                deopt(rest_from(*f.code, st.cell, st.rest), f.status);
                return;
            }
            break;
        }
        case OP_CONST: push_val(in.node); break;
        case OP_ARITH: {
            NODE a = vm.stack[vm.sp - 2], b = vm.stack[vm.sp - 1], r;
            if (__builtin_expect(f.generic, 0) || nodetype(a) != NODE_INT ||
                nodetype(b) != NODE_INT || !arith(in.argc, getint(a), getint(b), r))
                break; // the call after it
            ev.eval_count++;
            ev.last_call = in.name;
            vm.sp -= 2;
            deref_value(a);
            deref_value(b);
            f.ip++;
            if (in.index == NEXT_IF && if_fast(f, *f.ip, r)) break; // the test of an if
            ++r->ref_count;
            if (in.index == NEXT_RET) { // `output :a + :b`
                rv = r;
                f.ip++;
                goto ret;
            }
            vm.stack[vm.sp++] = r;
            break;
        }
        case OP_ARITH_K: {
            NODE a = vm.stack[vm.sp - 1], r;
            if (__builtin_expect(f.generic, 0) || nodetype(a) != NODE_INT ||
                !arith(in.argc, getint(a), in.index, r))
                break; // the push of the integer and the call after it
            ev.eval_count++;
            ev.last_call = in.name;
            deref_value(a);
            vm.stack[vm.sp - 1] = valref(r);
            f.ip += 2;
            break;
        }
        case OP_ARITH_VK: {
            NODE a = value_of(in.node), r;
            if (__builtin_expect(f.generic, 0) || !a || nodetype(a) != NODE_INT ||
                !arith(in.argc, getint(a), in.index, r))
                break;
            ev.eval_count++;
            ev.last_call = in.name;
            f.ip += 3;
            if (f.ip->op == OP_IF && if_fast(f, *f.ip, r)) break; // the test of an if
            push_node(r);
            break;
        }
        case OP_LIST1: {
            NODE a = vm.stack[vm.sp - 1], r;
            if (__builtin_expect(f.generic, 0) || !list1(in.argc, a, r)) break;
            ev.eval_count++;
            ev.last_call = in.name;
            vm.stack[vm.sp - 1] = valref(r);
            deref(a);
            f.ip++;
            break;
        }
        case OP_LIST1_V: {
            NODE a = value_of(in.node), r;
            if (__builtin_expect(f.generic, 0) || !list1(in.argc, a, r)) break;
            ev.eval_count++;
            ev.last_call = in.name;
            f.ip += 2;
            if (f.ip->op == OP_IF && if_fast(f, *f.ip, r)) break; // emptyp as an if's test
            push_val(r);
            break;
        }
        case OP_FPUT: {
            NODE l = vm.stack[vm.sp - 1];
            if (__builtin_expect(f.generic, 0) || (l != NIL && nodetype(l) != NODE_CONS)) break;
            ev.eval_count++;
            ev.last_call = in.name;
            NODE cell = newnode(NODE_CONS);
            cell->ncar = vm.stack[vm.sp - 2]; // the stack's counts move into the cell
            cell->ncdr = l;
            cell->ref_count = 1;
            vm.sp -= 2;
            f.ip++;
            if (in.index == NEXT_RET) { // `output fput :x :l`
                rv = cell;
                f.ip++;
                goto ret;
            }
            vm.stack[vm.sp++] = cell;
            break;
        }
        case OP_FAST: {
            if (__builtin_expect(f.generic, 0)) break;
            NODE *top = &vm.stack[vm.sp];
            switch (in.argc) {
            case F_REPCOUNT: push_val(make_intnode(current_repcount())); break;
            case F_MAKE: {
                if (top[-2] != in.node || flagp(in.node2, FLAG_VAL_TRACED)) goto slow;
                object_record *r = object_of(in.node2);
                NODE old = r->value;
                r->value = top[-1]; // the stack's count moves into the variable
                deref(old);
                deref(top[-2]);
                top[-2] = valref(Unbound);
                vm.sp--;
                break;
            }
            case F_ITEM: {
                NODE i = top[-2], a = top[-1];
                if (nodetype(i) != NODE_INT || nodetype(a) != NODE_ARRAY) goto slow;
                int64_t k = (int64_t)getint(i) - getarrorg(a);
                if (k < 0 || k >= getarrdim(a)) goto slow;
                NODE v = valref(getarrptr(a)[k]);
                deref(i);
                deref(a);
                top[-2] = v;
                vm.sp--;
                break;
            }
            case F_SETITEM: {
                NODE i = top[-3], a = top[-2], v = top[-1];
                if (nodetype(i) != NODE_INT || nodetype(a) != NODE_ARRAY ||
                    (v != NIL && is_aggregate(v)))
                    goto slow;
                int64_t k = (int64_t)getint(i) - getarrorg(a);
                if (k < 0 || k >= getarrdim(a)) goto slow;
                NODE &slot = getarrptr(a)[k];
                NODE old = slot;
                slot = v; // the stack's count moves into the array
                deref(old);
                deref(i);
                deref(a);
                top[-3] = valref(Unbound);
                vm.sp -= 2;
                break;
            }
            case F_WORD: {
                NODE r;
                try {
                    if (!word2(top[-2], top[-1], r)) goto slow;
                } catch (const std::bad_alloc &) {
                    goto slow; // the call reports it
                }
                deref(top[-2]);
                deref(top[-1]);
                top[-2] = valref(r);
                vm.sp--;
                break;
            }
            case F_NOT: {
                NODE c = top[-1];
                if (c != Truex && c != Falsex) goto slow; // other spellings: the primitive
                top[-1] = valref(c == Truex ? Falsex : Truex);
                deref(c);
                break;
            }
            case F_ROUND: {
                NODE n = top[-1];
                if (nodetype(n) != NODE_INT) goto slow;
                top[-1] = valref(make_intnode(getint(n))); // an integer's own value, as the
                deref(n);                                  // primitive makes it
                break;
            }
            case F_THING: {
                NODE v = value_of(in.node2);
                if (top[-1] != in.node || v == Unbound) goto slow; // the primitive complains
                top[-1] = valref(v);
                deref(in.node); // the name's push
                break;
            }
            default: goto slow;
            }
            ev.eval_count++;
            ev.last_call = in.name;
            f.ip++;
            break;
        slow:
            break; // the call after it
        }
        case OP_ARITH_VV: {
            NODE a = value_of(in.node), b = value_of(in.node2), r;
            if (__builtin_expect(f.generic, 0) || !a || !b || nodetype(a) != NODE_INT ||
                nodetype(b) != NODE_INT || !arith(in.argc, getint(a), getint(b), r))
                break;
            ev.eval_count++;
            ev.last_call = in.name;
            f.ip += 3;
            if (f.ip->op == OP_IF && if_fast(f, *f.ip, r)) break; // the test of an if
            push_node(r);
            break;
        }
        case OP_VAR_RET: // `output :x`
            if (__builtin_expect(value_of(in.node) != Unbound, 1)) {
                rv = valref(value_of(in.node));
                f.ip++;
                goto ret;
            }
            [[fallthrough]]; // OP_VAR complains, then OP_RET runs
        case OP_VAR: {
            NODE v = value_of(in.node);
            if (__builtin_expect(v == Unbound, 0)) {
                const Site &s = f.code->sites[in.index];
                materialize(f, in.line);
                ev.fun = s.name;
                while (v == Unbound && !throwing())
                    v = err_logo(ERR_HAS_NO_VALUE, in.node);
                if (throwing()) {
                    if (unwind()) return;
                    fp = &top();
                    break;
                }
                fp = &top();
                if (stale(*fp)) fp->generic = true;
            }
            push_val(v);
            break;
        }
        case OP_PRIM: {
            const Site &s = f.code->sites[in.index];
            if (__builtin_expect(f.generic, 0)) {
                callout(s, f.ip, s.pos == POS_TAIL);
                return;
            }
            NODE proc = s.proc;
            if (in.argc == 2) {
                NODE a = vm.stack[vm.sp - 2], b = vm.stack[vm.sp - 1], r;
                if (nodetype(a) == NODE_INT && nodetype(b) == NODE_INT &&
                    int_pair_fast(proc->nprim, getint(a), getint(b), r)) {
                    ev.eval_count++;
                    ev.last_call = s.name;
                    vm.sp -= 2;
                    deref(a);
                    deref(b);
                    push_node(r);
                    break;
                }
            }
            if (call_prim(in, s)) return;
            fp = &top();
            break;
        }
        case OP_CALL:
        case OP_TAILCALL: {
            const bool tail = in.op == OP_TAILCALL;
            Site &s = f.code->sites[in.index];
            object_record *rec = object_of(s.name);
            Code *callee = s.callee;
            if (__builtin_expect(
                    f.generic || rec->procedure != s.proc ||
                        (rec->flags & (FLAG_PROC_TRACED | FLAG_PROC_STEPPED | FLAG_MACRO)) ||
                        ev.traceflag,
                    0)) {
                callout(s, f.ip, tail);
                return;
            }
            if (__builtin_expect(
                    s.callee_epoch != proc_epoch || s.callee_freed != codes_freed || !callee, 0)) {
                callee = code_for_proc(rec->procedure);
                if (!callee || !callee->plain_formals || (int)callee->formals.size() != in.argc) {
                    s.callee = nullptr;
                    callout(s, f.ip, tail);
                    return;
                }
                s.callee = callee;
                s.callee_epoch = proc_epoch;
                s.callee_freed = codes_freed;
            }
            if (__builtin_expect(--ibm_stop_countdown <= 0 ||
                                     (Time_To_Halt | Time_To_Pause | Memory_Over_Cap),
                                 0)) {
                materialize_call(f, s, in.line);
                check_ibm_stop_slow();
                Frame &g = top();
                ev.ufun = g.ufun;
                if (throwing()) {
                    if (unwind()) return;
                    fp = &top();
                    break;
                }
                if (stale(g)) {
                    g.generic = true;
                    callout(s, g.ip, tail);
                    return;
                }
            }
            ev.eval_count++;
            enter(callee, s, in.line, tail);
            fp = &top();
            break;
        }
        case OP_CALLOUT: {
            const Site &s = f.code->sites[in.index];
            callout(s, f.ip, s.pos == POS_TAIL);
            return;
        }
        case OP_IF: {
            const IfInfo &info = f.code->ifs[in.index];
            if (if_fast(f, in, info.run ? Truex : vm.stack[vm.sp - 1])) {
                if (!info.run) deref(vm.stack[--vm.sp]);
                break;
            }
            const Site &s = f.code->sites[in.argc];
            const Stmt &st = f.code->stmts[info.stmt];
            NODE cond = info.run ? Truex : vm.stack[vm.sp - 1];
            const bool two_way = info.lists[1] != Unbound;
            if (f.generic || (cond != Truex && cond != Falsex)) {
                // the handler decides (and complains), through the machine
                NODE l0 = info.lists[0], l1 = info.lists[1];
                push_val(l0);
                if (two_way) push_val(l1);
                const bool tail = st.kind == SK_IF_LAST || st.kind == SK_IF_BEFORE_STOP;
                if (tail) blame_self(f);
                callout(s, f.ip, tail);
                return;
            }
            if (!info.run) {
                vm.sp--;
                deref(cond);
            }
            if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT)
                stopping_flag = FLOW_NORMAL;
            ev.eval_count++;
            const int b = cond == Truex ? 0 : 1;
            NODE list = b == 0 || two_way ? info.lists[b] : NIL;
            const bool tail = st.kind != SK_MIDDLE;
            if (list == NIL) {
                if (f.status == VS_REPEAT_BODY && st.last) extra(f).loop_fun = s.name;
                if (!tail) {
                    jump(f, info.after);
                    break;
                }
                if (ran_nothing(tail, info.after, in.line)) return;
                fp = &top();
                break;
            }
            if (info.trees[b] && tree_current(list) && tree_of(list) == info.trees[b] &&
                !(st.kind == SK_IF_LAST && f.status == VS_BODY_OUTPUTS && !info.ends[b])) {
                jump(f, info.targets[b]);
                break;
            }
            if (branch_in_machine(in, info, b, tail)) return;
            fp = &top();
            break;
        }
        case OP_JUMP: jump(f, in.index); break;
        case OP_STMT_END: {
            NODE v = vm.stack[--vm.sp];
            if (__builtin_expect(
                    stopping_flag == FLOW_NORMAL && v == Unbound && ev.output_node == Unbound, 1)) {
                deref(v); // stmt_end's common case, in place
                break;
            }
            if (stmt_end(v, f.code->stmts[in.index], in.line)) return;
            fp = &top();
            break;
        }
        case OP_RET:
            rv = vm.stack[--vm.sp];
        ret : { // `rv` counted, the frame's ip past its OP_RET
            const Insn &ri = f.ip[-1];
            if (__builtin_expect(ret_to_input(fp, rv), 1)) break;
            if (__builtin_expect(rv == Unbound && ri.index >= 0, 0)) {
                // the value that never came is blamed as the machine blames it
                const Site &s = f.code->sites[ri.index];
                const Stmt &st = f.code->stmts[s.stmt];
                materialize(f, ri.line);
                ev.fun = s.name;
                if (st.output_word) {
                    set_req(ev.didnt_get_output, st.output_word, f.ufun, ri.line);
                    ev.didnt_output_name = NIL;
                }
            }
            if (frame_return(rv, ri.line)) return;
            fp = &top();
            break;
        }
        case OP_LOOP_FUN: extra(f).loop_fun = in.node; break;
        case OP_STOP:
            if (f.repeating) {
                if (next_round()) return;
                fp = &top();
                break;
            }
            if (frame_return(valref(Unbound), in.line)) return;
            fp = &top();
            break;
        default: __builtin_unreachable(); // the compiler emits only the codes above
        }
    }
}

} // namespace

namespace {
// Pushes a boundary frame for `code`, entered from the machine: what an error report, a
// return or the machine's next step reads of the registers is kept in it.
void push_entry_frame(Code *code, int status, NODE list_line, NODE loop_fun) {
    ensure_stack((size_t)code->max_depth + 1);
    Frame &f = push_frame();
    f.code = code;
    f.ip = code->insns.data();
    f.var_mark_ = ev.var;
    f.sp_base = vm.sp;
    f.ufun = ev.ufun;
    FrameExtra e{};
    e.last_ufun = ev.last_ufun;
    e.last_line = valref(ev.last_line);
    e.list_line = valref(list_line);
    e.loop_fun = loop_fun;
    e.req = ev.didnt_get_output;
    valref(e.req.line);
    e.req_don = ev.didnt_output_name;
    push_extra(f, e);
    f.req = REQ_CALLER; // unused while it has an extra
    f.tail_at = -1;
    f.ift = (int8_t)ev.ift_iff_flag;
    f.status = (uint8_t)status;
    f.boundary = true;
    f.generic = false;
    f.repeating = false;
}

// Pushes the frame of a loop body run by the machine; false when it is not compiled.
bool vm_enter_loop_frame(NODE list) {
    Code *code = code_for_loop_body(list);
    if (!code) return false;
    push_entry_frame(code, VS_REPEAT_BODY, this_line, ev.fun);
    return true;
}
} // namespace

bool vm_enter_body(NODE proc, int status, VmHandover &h) {
    Code *code = code_for_proc(proc);
    if (!code) return false;
    push_entry_frame(code, status, NIL, NIL);
    h = VmHandover();
    Loop(h).run(NIL, false);
    return true;
}

bool vm_enter_loop_body(NODE list, VmHandover &h) {
    if (!vm_enter_loop_frame(list)) return false;
    h = VmHandover();
    Loop(h).run(NIL, false);
    return true;
}

bool vm_enter_repeat(NODE list, FIXNUM count, int status, int tail, VmHandover &h) {
    if (!vm_enter_loop_frame(list)) return false;
    Frame &f = vm.frames.back();
    f.repeating = true;
    FrameExtra &e = extra(f);
    e.rep_status = (int8_t)status;
    e.rep_tail = (int8_t)tail;
    e.rep_left = count;
    h = VmHandover();
    Loop(h).run(NIL, false);
    return true;
}

void vm_resume(NODE val, VmHandover &h) {
    h = VmHandover();
    Frame &f = vm.frames.back();
    if (f.pending_pos != POS_INPUT) {
        // what the machine's run left in the request stays, as after an instruction
        set_frame_req(f, {ev.didnt_get_output.fun, ev.didnt_get_output.ufun,
                          ev.didnt_get_output.line, ev.didnt_output_name});
    }
    Loop(h).run(val, true);
}

size_t vm_height() { return vm.frames.size(); }

void vm_unwind_to(size_t height) {
    while (vm.frames.size() > height) {
        Frame &f = vm.frames.back();
        f.boundary = true; // the machine's guard puts the bindings back
        release_frame(f);
    }
}

void vm_forget_all() {
    for (auto *m : {&cache(), &loop_cache()}) {
        for (auto &kv : *m)
            if (kv.second.code) code_unref(kv.second.code);
        m->clear();
    }
}

void vm_sweep_loop_bodies() {
    auto &m = loop_cache();
    for (auto it = m.begin(); it != m.end();) {
        Code *c = it->second.code;
        if (!c || c->body.get()->ref_count <= 1) {
            if (c) code_unref(c);
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}

void vm_forget(NODE body) {
    auto &m = cache();
    auto it = m.find(body);
    if (it == m.end()) return;
    if (it->second.code) code_unref(it->second.code);
    m.erase(it);
}
