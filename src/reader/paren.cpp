// The tree builder.
#include "reader/paren.h"

#include <new>
#include <vector>

#include "core/err.h"
#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "reader/parse.h"

int16_t tree_dk_how = 0;
void (*forget_compiled)(NODE body) = nullptr;
void (*load_procedure_hook)(NODE name, bool from_library) = nullptr;

int proc_min_args(NODE rec) { return (int16_t)getint(car(cddr(rec))); }
int proc_def_args(NODE rec) { return (int16_t)getint(cadr(cddr(rec))); }
int proc_max_args(NODE rec) { return (int16_t)getint(caddr(cddr(rec))); }

namespace {
NODE next_generation = NIL; // held; made ahead by the change before
} // namespace

void new_generation() {
    // Must not fail: it comes after a definition has changed, which cannot be undone, and in
    // the harnesses' workspace reset, outside every line. Its node was made ahead, past the
    // cap, so neither node memory full of a program's data nor one failed heap allocation
    // stops it.
    NODE fresh = next_generation;
    if (!fresh) fresh = valref(newnode_past_cap(NODE_CONS)); // none made yet, or the heap failed
    next_generation = NIL;
    _reref(the_generation, fresh);
    deref(fresh);
    if (forget_compiled) forget_compiled(nullptr);
    ++proc_epoch;
    try {
        next_generation = valref(newnode_past_cap(NODE_CONS));
    } catch (const std::bad_alloc &) {
    }
}

namespace {
// A number cut from a longer word by runparse (the 2 of "2)") stays a word; as a
// constant of the tree it becomes the number node it reads as, so that arithmetic need
// not convert it at every run, when that number prints exactly as the word did.
NODE number_constant(NODE caseobj) {
    NODE word = strnode_of(caseobj);
    NODE num = cnv_node_to_numnode(word);
    if (nodetype(num) != NODE_INT) {
        gc_if_unused(num);
        return caseobj;
    }
    std::string shown = format_int(getint(num));
    bool same = shown.size() == getstrlen(word);
    for (size_t i = 0; same && i < shown.size(); i++)
        same = (lchar)(unsigned char)shown[i] == getstrptr(word)[i];
    if (same) return num;
    gc_if_unused(num);
    return caseobj;
}

// Deeper nesting of calls and parentheses than this in one line is refused rather than
// allowed to exhaust the host stack.
constexpr int MAX_NESTING = 3000;

// The walking position over a runparsed line, with room to push tokens back.
class Tokens {
  public:
    explicit Tokens(NODE list) : pos_(list) {}
    bool empty() const { return back_.empty() && !is_cons(pos_); }
    NODE peek() const { return back_.empty() ? car(pos_) : back_.back(); }
    NODE next() {
        if (!back_.empty()) {
            NODE t = back_.back();
            back_.pop_back();
            return t;
        }
        NODE t = car(pos_);
        pos_ = cdr(pos_);
        return t;
    }
    void push_back(NODE tok) { back_.push_back(tok); }
    // The tokens not yet consumed, as a list (handed to special forms).
    NODE rest() const {
        NODE r = pos_;
        for (NODE t : back_)
            r = cons(t, r);
        return r;
    }

  private:
    NODE pos_;
    std::vector<NODE> back_;
};

class Builder {
  public:
    explicit Builder(NODE tokens) : toks_(tokens) {}
    NodeRef line();

  private:
    // Each returns the expression it built holding one count of it.
    NodeRef expr(bool inparens);
    NodeRef infix(NodeRef left, int level, bool inparens);
    NodeRef gather_args(NODE proc, bool inparens, bool *if_to_ifelse);
    NodeRef gather_some_args(int min, int max, bool inparens, bool *if_to_ifelse);
    int priority(NODE tok) const;

    Tokens toks_;
    int depth_ = 0;
};

int Builder::priority(NODE tok) const {
    if (!is_caseobj(tok)) return 0;
    NODE proc = proc_of(tok);
    if (nodetype(proc) != NODE_INFIX_PRIM) return 0;
    return proc->nprim_info.priority;
}

NodeRef Builder::line() {
    ListBuilder out;
    while (!toks_.empty()) {
        NodeRef e = expr(false);
        if (e.get() == Unbound) {
            if (out.empty()) return e;
            break;
        }
        if (throwing()) break;
        out.append(infix(e, -1, false));
        if (throwing()) break;
    }
    return NodeRef(out.head());
}

NodeRef Builder::expr(bool inparens) {
    if (toks_.empty()) {
        if (inparens) err_logo(ERR_TOO_MANY_OPEN_PARENS, NIL);
        return NodeRef();
    }
    if (++depth_ > MAX_NESTING) {
        err_logo(ERR_STACK_OVERFLOW, NIL);
        --depth_;
        return NodeRef();
    }
    struct Leave {
        int &d;
        ~Leave() { --d; }
    } leave{depth_};

    NODE tok = toks_.next();
    if (is_caseobj(tok) && numberp(tok)) return NodeRef(number_constant(tok));
    if (!is_caseobj(tok)) return NodeRef(is_list(tok) ? make_quote(tok) : tok);
    if (tok == Left_Paren) {
        NodeRef full = infix(expr(true), -1, true);
        if (throwing()) return full; // the first error stands
        if (toks_.empty()) {
            err_logo(ERR_TOO_MANY_OPEN_PARENS, NIL);
        } else if (toks_.peek() == Right_Paren) {
            toks_.next();
        } else {
            err_logo(ERR_TOO_MUCH_IN_PARENS, NIL);
            int nest = 0;
            while (!toks_.empty()) {
                NODE t = toks_.peek();
                if (t == Right_Paren && nest == 0) break;
                if (t == Left_Paren) nest++;
                if (t == Right_Paren) nest--;
                toks_.next();
            }
        }
        return full;
    }
    if (tok == Right_Paren) {
        err_logo(ERR_UNEXPECTED_CLOSE_PAREN, NIL);
        if (inparens) toks_.push_back(tok);
        return NodeRef();
    }
    if (tok == Minus_Sign) {
        toks_.push_back(Minus_Tight);
        return infix(NodeRef(make_intnode(0)), -1, inparens);
    }
    if (proc_of(tok) == Unbound && !throwing() && tok != Null_Word && load_procedure_hook) {
        load_procedure_hook(tok, false);
        if (proc_of(tok) == Unbound && !throwing()) load_procedure_hook(tok, true);
    }
    NODE proc = proc_of(tok);
    if (proc == Unbound) {
        if (!throwing()) tree_dk_how = 1;
        return NodeRef(cons(tok, NIL));
    }
    bool to_ifelse = false;
    NodeRef args = gather_args(proc, inparens, same_object(tok, If) ? &to_ifelse : nullptr);
    if (args.get() == Unbound) return args;
    return NodeRef(cons(to_ifelse ? Ifelse : tok, args));
}

NodeRef Builder::infix(NodeRef left, int level, bool inparens) {
    NodeRef result = left;
    for (;;) {
        if (toks_.empty()) break;
        int pri = priority(toks_.peek());
        if (pri == 0 || pri <= level) break;
        NODE op = toks_.next();
        NodeRef right = infix(expr(inparens), pri, inparens);
        result = cons_list(op, result, right.get() == Unbound ? Not_Enough_Node : right.get());
        if (throwing()) break;
    }
    return result;
}

NodeRef Builder::gather_args(NODE proc, bool inparens, bool *if_to_ifelse) {
    int min, max;
    if (is_list(proc)) {
        min = inparens ? proc_min_args(proc) : proc_def_args(proc);
        max = inparens ? proc_max_args(proc) : proc_def_args(proc);
    } else {
        const prim_info &pi = proc->nprim_info;
        min = inparens ? pi.min_args : pi.def_args;
        if (min < 0) {
            NodeRef rest(toks_.rest());
            return NodeRef(proc->nprim(rest));
        }
        if (pi.min_args == 512) min = 0;
        max = inparens ? pi.max_args : pi.def_args;
    }
    return gather_some_args(min, max, inparens, if_to_ifelse);
}

NodeRef Builder::gather_some_args(int min, int max, bool inparens, bool *if_to_ifelse) {
    ListBuilder out;
    for (;;) {
        if (toks_.empty() || toks_.peek() == Right_Paren) {
            if (min > 0) out.append(Not_Enough_Node);
            break;
        }
        if (max == 0) {
            if (if_to_ifelse && is_list(toks_.peek())) {
                err_logo(ERR_ASSUMING_IFELSE, NIL);
                *if_to_ifelse = true;
                out.append(infix(expr(false), -1, inparens));
            }
            break;
        }
        // A special form ("to") in an input's place runs now and leaves no value: the input
        // is missing, not the word Unbound.
        NodeRef in = infix(expr(false), -1, inparens);
        out.append(in.get() == Unbound ? Not_Enough_Node : in.get());
        if (throwing()) break;
        min--;
        max--;
    }
    return NodeRef(out.head());
}
} // namespace

void make_tree(NODE list) {
    if (list == NIL || !is_cons(list)) return;
    if (tree_current(list)) return;
    if (!(nodetype(list) & NT_RUNP)) make_runparse(list);
    tree_dk_how = 0;
    NodeRef tokens(getobject(list));
    NodeRef tree = Builder(tokens).line();
    if (tree.get() == NIL || tree.get() == Unbound) return;
    settype(list, NODE_TREE);
    setobject(list, cons(the_generation, tree));
    if (tree_dk_how || throwing()) setcar(getobject(list), Unbound);
}

void make_tree_from_body(NODE body) {
    if (body == NIL) return;
    if (tree_current(body)) return;
    NODE last = NIL;
    bool provisional = false;
    for (NODE lines = body; is_cons(lines); lines = cdr(lines)) {
        NODE line = car(lines);
        _reref(this_line, line);
        make_tree(line);
        // A file loaded on demand while the line was built may have redefined this very
        // procedure, dropping the part of the body's tree built so far (and `last` with it).
        if (!is_tree(line) || (last != NIL && getobject(body) == NIL)) {
            untreeify(body);
            return;
        }
        NODE t = tree_of(line);
        NodeRef hold(t);
        settype(t, NODE_LINE);
        setobject(t, line);
        if (last == NIL) {
            setobject(body, cons(the_generation, t));
        } else {
            setcdr(last, t);
        }
        if (car(getobject(line)) == Unbound) provisional = true;
        untreeify(line);
        last = t;
        while (cdr(last))
            last = cdr(last);
    }
    settype(body, NODE_TREE);
    if (provisional) setcar(getobject(body), Unbound);
}

void untreeify(NODE node) {
    if (!is_cons(node)) return;
    setobject(node, NIL);
    settype(node, NODE_CONS);
}

void untreeify_line(NODE node) {
    std::vector<NODE> todo{node};
    while (!todo.empty()) {
        NODE n = todo.back();
        todo.pop_back();
        for (; is_cons(n); n = cdr(n)) {
            if (is_cons(car(n))) todo.push_back(car(n));
            untreeify(n);
        }
    }
}

void untreeify_proc(NODE caseobj) {
    NODE rec = proc_of(caseobj);
    if (!is_list(rec)) return;
    NODE body = proc_body(rec);
    for (NODE l = body; is_cons(l); l = cdr(l))
        untreeify_line(car(l));
    untreeify(body);
    if (forget_compiled) forget_compiled(body);
    ++proc_epoch; // what was compiled from the old tree is out of date
}
