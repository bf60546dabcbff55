// The binding stack: for each name that a procedure input or "local" shadows, the value it
// had before (counted), newest on top. Shallow binding: a variable's current value is in
// its symbol's record, and the frame that saved the old one puts it back. Inline, since
// every procedure call of both evaluators pushes and pops here.
#pragma once

#include <vector>

#include "core/intern.h"
#include "core/mem.h"
#include "eval/eval.h"

struct saved_binding {
    NODE name;
    NODE value;
};
extern std::vector<saved_binding> binding_stack;

// Makes room for one more binding, counting the growth against the node cap.
void grow_binding_stack();

// Saves `name`'s value on the binding stack.
inline void push_binding(NODE name) {
    if (__builtin_expect(binding_stack.size() == binding_stack.capacity(), 0)) grow_binding_stack();
    binding_stack.push_back({name, valref(value_of(name))});
    ++ev.var_stack; // always the stack's size
}

// Puts back every value saved above `mark`.
inline void reset_args(var_mark mark) {
    while (ev.var_stack > mark) {
        saved_binding &top = binding_stack.back();
        object_record *r = object_of(top.name);
        NODE now = r->value;
        r->value = top.value; // the saved value's count moves back into the variable
        binding_stack.pop_back();
        --ev.var_stack;
        deref_value(now);
    }
}

// No binding of `name` saved between heights `from` and `to`.
inline bool binding_absent(NODE name, var_mark from, var_mark to) {
    for (var_mark i = to; i > from; i--)
        if (same_object(binding_stack[i - 1].name, name)) return false;
    return true;
}
