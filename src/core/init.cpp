// Startup and the top level.
#include "core/init.h"

#include "core/intern.h"
#include "core/logodata.h"
#include "core/primtab.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/vm.h"
#include "host/host.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/paren.h"
#include "reader/parse.h"

NODE Unbound = NIL;
NODE Truex, Falsex, Left_Paren, Right_Paren, Minus_Sign, Minus_Tight, Query, To, Macro, Toplevel,
    System, Error, End, If, Ifelse, Redefp, Caseignoredp, Erract, Printdepthlimit, Printwidthlimit,
    Pause, Startup, Output, Op, Stop;
NODE the_generation = NIL;
NODE Not_Enough_Node = NIL;
NODE current_line = NIL;
TopLevel top_level;

namespace {
// A static string node has no buffer to count, so intern keeps it as the spelling itself instead
// of copying it. The object record then holds the symbol for good, which is why the callers take
// no reference of their own.
NODE intern_special(const char *word) {
    NODE co = intern(make_static_strnode(word));
    return co;
}

// Priorities 0 and 1 mark a kind of primitive, not a precedence, and init stores 2 in their place:
// a row of 0 becomes a NODE_TAIL_PRIM with priority 2, while a row of 4 becomes NODE_INFIX_PRIM
// and keeps its 4.
NODETYPES prim_type(short priority) {
    switch (priority) {
    case 0: return NODE_TAIL_PRIM;
    case 1: return NODE_MACRO_PRIM;
    case 2: return NODE_PRIM;
    default: return NODE_INFIX_PRIM;
    }
}
} // namespace

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    forget_compiled = [](NODE body) { body ? vm_forget(body) : vm_forget_all(); };

    // Unbound has to exist before the table loop, because make_instance puts it in the procedure
    // and value of every new record. The huge count keeps ordinary releases from ever bringing it
    // to zero.
    Unbound = newnode(NODE_UNBOUND);
    Unbound->ref_count = 1u << 30;

    for (size_t i = 0; i < prims_count; i++) {
        const prim_row &row = prims[i];
        NODE proc = newnode(prim_type(row.priority));
        proc->nprim = row.handler;
        proc->nprim_info = {row.priority < 2 ? (int16_t)2 : row.priority, row.min_args,
                            row.def_args, row.max_args};
        proc->nprim_index = (intptr_t)i;
        NODE name = make_static_strnode(row.name);
        // No lookup is made and the name serves as its own canonical form, so table names must
        // already be in folded case: intern folds its word before searching and would miss a
        // record stored under "Stop".
        NODE co = make_instance(name, name);
        set_proc(co, proc);
        if (nodetype(proc) == NODE_MACRO_PRIM) setflag(co, FLAG_MACRO);
    }

    // These come after the primitives so that a word which is also a primitive finds the record
    // made above. Interned earlier, it would end up with two records, only one of them holding the
    // procedure.
    Truex = intern_special("true");
    Falsex = intern_special("false");
    Left_Paren = intern_special("(");
    Right_Paren = intern_special(")");
    Minus_Sign = intern_special("-");
    Minus_Tight = intern_special("--");
    Query = intern_special("?");
    Null_Word = intern_special("");
    To = intern_special("to");
    Macro = intern_special(".macro");
    Toplevel = intern_special("toplevel");
    System = intern_special("system");
    Error = intern_special("error");
    End = intern_special("end");
    If = intern_special("if");
    Ifelse = intern_special("ifelse");
    Redefp = intern_special("redefp");
    Caseignoredp = intern_special("caseignoredp");
    set_value(Caseignoredp, Truex);
    setflag(Caseignoredp, FLAG_VAL_BURIED);
    Erract = intern_special("erract");
    Printdepthlimit = intern_special("printdepthlimit");
    Printwidthlimit = intern_special("printwidthlimit");
    Pause = intern_special("pause");
    Startup = intern_special("startup");
    Output = intern_special("output");
    Op = intern_special("op");
    Stop = intern_special("stop");

    // Marker cells are recognised by address alone. The reference taken here keeps each cell from
    // being freed and its address from being reused.
    the_generation = valref(cons(NIL, NIL));
    Hard_Halt = valref(cons(NIL, NIL));
    Memory_Exhausted = valref(cons(NIL, NIL));
    Not_Enough_Node = valref(cons(NIL, NIL));
    init_evaluator();
}

void do_execution(std::string_view utf8_text) {
    if (utf8_text.empty()) return;
    NodeRef text(make_strnode_utf8(utf8_text));
    do_execution_word(text);
}

void do_execution_word(NODE text) {
    if (text == Null_Word || text == NIL) return;
    run_toplevel_action([&] {
        // current_line takes its own reference before parsing, so the text outlives the caller's.
        _reref(current_line, text);
        NodeRef line(parser(current_line, true));
        ev.val_status = VS_COMMAND;
        if (line.get() != NIL) eval_driver(line);
    });
}

void enter_toplevel_action() {
    // Actions can nest: only the one that brings the count to 1 begins afresh. From 1 an inner
    // action makes it 2 and leaves the outer one's state alone; a negative count is first brought
    // up to 1.
    if (++halt_flag < 1) halt_flag = 1;
    if (halt_flag == 1) begin_toplevel_action();
}

void leave_toplevel_action() {
    if (--halt_flag < 0) halt_flag = 0;
    flush_console();
}

// The exception skipped finish_toplevel, so the pending flow, the cap request and the input state
// are cleared here; otherwise they would leak into the next line.
void toplevel_out_of_memory() {
    stopping_flag = FLOW_NORMAL;
    Memory_Over_Cap = 0;
    input_blocking = 0;
    input_mode = 0;
    ev.val_status = VS_COMMAND;
    ErrorText report;
    print_text(console_out, "stack overflow\n");
}

void finish_toplevel() {
    if (stopping_flag == FLOW_THROW) {
        if (ev.throw_node == Hard_Halt || ev.throw_node == Memory_Exhausted) {
            ErrorText report; // reported like the ordinary halt and cap errors
            print_text(console_out,
                       ev.throw_node == Hard_Halt ? "Stopping...\n" : "stack overflow\n");
            stopping_flag = FLOW_NORMAL;
        } else if (compare_node(ev.throw_node, Error, true) == 0) {
            err_print();
            stopping_flag = FLOW_NORMAL;
        } else if (compare_node(ev.throw_node, System, true) == 0) {
            // Leaves FLOW_THROW set, unlike the other branches, because the console loop tests for
            // it after running a line.
            return;
        } else if (compare_node(ev.throw_node, Toplevel, true) == 0) {
            stopping_flag = FLOW_NORMAL;
        } else {
            NODE tag = ev.throw_node;
            // err_logo raises a throw of its own, which may replace ev.throw_node, so the tag is
            // held until its message has been printed. That new throw is then cleared as well.
            NodeRef hold(tag);
            stopping_flag = FLOW_NORMAL;
            err_logo(ERR_NO_CATCH_TAG, tag);
            err_print();
            stopping_flag = FLOW_NORMAL;
        }
    }
    if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
        NodeRef msg(make_static_strnode("You must be in a procedure to use OUTPUT or STOP.\n"));
        ErrorText report;
        print_node(console_out, msg);
        stopping_flag = FLOW_NORMAL;
    }
}

void console_toplevel_loop() {
    while (!host().closing()) {
        host().show_prompt("? ");
        NodeRef line;
        // Reading happens outside run_toplevel_action, so this loop rearms the cap and catches a
        // failed allocation itself.
        mem_rearm_cap();
        try {
            line = reader_code(console_in, "");
        } catch (const std::bad_alloc &) {
            toplevel_out_of_memory();
            continue;
        }
        // A line too long for the node cap was refused with an error; an error raised
        // during the read of a line is reported by running the line.
        if (throwing() && line.get() == Null_Word) finish_toplevel();
        if (top_level.console_eof && line.get() == Null_Word) break;
        do_execution_word(line);
        if (stopping_flag == FLOW_THROW && ev.throw_node == System) break;
        // A last line that ends with the input still runs before the loop stops.
        if (top_level.console_eof) break;
    }
    flush_console();
}
