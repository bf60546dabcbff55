// The compiler from a body's tree to instructions, and the code caches: a procedure's body
// or a loop's list is compiled once its tree is built, and again when a definition changed
// (the procedure epoch), at most MAX_COMPILES times a body.
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "eval/coms.h"
#include "eval/eval.h"
#include "eval/vm.h"
#include "eval/vm_code.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/wrksp.h"
#include "reader/paren.h"

namespace compiled {
namespace {

// The kind a handler has in `table`, or `none`.
template <class Kind, size_t N>
Kind kind_of(logofunc h, const std::pair<logofunc, Kind> (&table)[N], Kind none) {
    for (const auto &[handler, kind] : table)
        if (handler == h) return kind;
    return none;
}

ListOp list_kind(logofunc h) {
    static const std::pair<logofunc, ListOp> table[] = {
        {lfirst, L_FIRST}, {lbutfirst, L_BF}, {lemptyp, L_EMPTYP}, {lcount, L_COUNT}};
    return kind_of(h, table, L_NONE);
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

Arith arith_kind(logofunc h) {
    static const std::pair<logofunc, Arith> table[] = {
        {ladd, A_ADD},     {lsub, A_SUB},   {lmul, A_MUL},      {llessp, A_LT},
        {lgreaterp, A_GT}, {lequalp, A_EQ}, {lremainder, A_REM}};
    return kind_of(h, table, A_NONE);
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
    if (e.code && current_for(*e.code, tree)) return e.code;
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

// Entries of bodies that only the cache still holds (their procedure was erased) go.
void drop_unheld(std::unordered_map<NODE, CacheEntry> &m) {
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

// The same once the cache has doubled since the last sweep.
void sweep_cache(std::unordered_map<NODE, CacheEntry> &m, size_t &swept_at) {
    if (m.size() < swept_at) return;
    drop_unheld(m);
    swept_at = m.size() * 2 + 64;
}

std::unordered_map<NODE, CacheEntry> &loop_cache() {
    static auto *m = new std::unordered_map<NODE, CacheEntry>();
    return *m;
}

} // namespace

Code *code_for_loop_body(NODE list) {
    // The last answer, again for the next round of the same loop while nothing changed.
    static NODE memo_list = NIL;
    static Code *memo_code = nullptr;
    static uint32_t memo_freed = 0;
    if (list == memo_list && memo_freed == codes_freed && current_for(*memo_code, tree_of(list)))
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

Code *code_for_proc(NODE proc) {
    NODE body = proc_body(proc);
    if (!tree_current(body)) return nullptr;
    auto &m = cache();
    static size_t swept_at = 64;
    sweep_cache(m, swept_at);
    return current_code(m[body], tree_of(body), [&] { return compile(proc); });
}

} // namespace compiled

using namespace compiled;

void vm_forget_all() {
    for (auto *m : {&cache(), &loop_cache()}) {
        for (auto &kv : *m)
            if (kv.second.code) code_unref(kv.second.code);
        m->clear();
    }
}

void vm_sweep_loop_bodies() { drop_unheld(loop_cache()); }

void vm_forget(NODE body) {
    auto &m = cache();
    auto it = m.find(body);
    if (it == m.end()) return;
    if (it->second.code) code_unref(it->second.code);
    m.erase(it);
}
