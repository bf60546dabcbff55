// Compiled procedure bodies at run time: the frame and operand stacks and the dispatch loop
// (the compiler and the code caches are in vm_compile.cpp). The compiled form does what
// the continuation machine would do with the same tree on the common path (constants,
// variables, primitive calls, calls of user procedures with required inputs, "output",
// "stop", "if"/"ifelse"/"run" on literal lists) and hands everything else to the machine:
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
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/vm_code.h"
#include "prims/math.h"
#include "reader/paren.h"

using namespace compiled;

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

// Only the caches count a Code. A frame holds none: a Code the caches let go while frames
// run is retired, and freed once no frame runs it (at the latest when the last frame ends).
std::vector<Code *> retired;
size_t retired_sweep_at = 64;
bool frames_live();
void sweep_retired(bool all);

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

// didnt_get_output and didnt_output_name as the frame's request has them.
void materialize_req(const Frame &f) {
    const Request r = frame_req(f);
    set_request(ev.didnt_get_output, r.fun, r.ufun, r.line);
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

// The last statement of a body that must output (not an output itself) goes to the machine:
// this procedure is blamed when no value comes, as the machine's sequence loop blames it.
void blame_self(Frame &f) {
    if (f.status != VS_BODY_OUTPUTS) return;
    Request r = frame_req(f);
    r.don = f.ufun;
    set_frame_req(f, r);
}

// A body that must output ends with a conditional that ran nothing: the frame ends with
// no value and the waiting call reports it, naming this procedure, as after the machine's
// empty splice. True when the run ends.
bool Loop::ends_without_output(NODE line) {
    Frame &f = top();
    materialize(f, line);
    ev.fun = frame_fun(f);
    blame_self(f);
    materialize_req(f);
    return frame_return(valref(Unbound), line);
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
    if (interrupt_due()) {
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
    if (!tree_current(list) || !current_for(*code, tree_of(list)))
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
            set_request(ev.didnt_get_output, f.code->stmts[s.stmt].output_word, f.ufun, line);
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
        set_request(ev.didnt_get_output, s.waiter, f.ufun, line);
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
        // blamed as the machine blames a primitive input that gave nothing: the request names
        // the waiter
        materialize(g, in.line);
        ev.last_call = s.name;
        ev.fun = s.waiter;
        value_request saved = ev.didnt_get_output;
        valref(saved.line);
        set_request(ev.didnt_get_output, s.waiter, g.ufun, lineof(g, in.line));
        NODE v = Unbound;
        while (v == Unbound && !throwing())
            v = err_logo(ERR_DIDNT_OUTPUT, NIL);
        NodeRef keep(v);
        set_request(ev.didnt_get_output, saved.fun, saved.ufun, saved.line);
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
                        set_request(e.req, f.code->stmts[in.index].output_word, f.ufun, in.line);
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
                    int_pair_shortcut(proc->nprim, getint(a), getint(b), r)) {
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
            if (interrupt_due()) {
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
            // What if_fast left: a conditional in the last place that ran nothing, or a list
            // that is not compiled here (or changed since).
            const int b = cond == Truex ? 0 : 1;
            NODE list = b == 0 || two_way ? info.lists[b] : NIL;
            const bool tail = st.kind != SK_MIDDLE;
            if (list == NIL) {
                if (ran_nothing(tail, info.after, in.line)) return;
                fp = &top();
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
                    set_request(ev.didnt_get_output, st.output_word, f.ufun, ri.line);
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

namespace compiled {
uint32_t codes_freed = 0;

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
} // namespace compiled
