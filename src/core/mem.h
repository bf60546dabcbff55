// The node store: the one node record, its type codes, reference counting and the
// allocator that hands out nodes from blocks of 1000 (the free list and the block list).
//
// Invariant of every counted store: increment the new value first, then release the old
// one, so that storing a node over itself is safe. Functions hand fresh results back
// uncounted (count 0); the caller's first counted store brings the count to one.
// Freeing is iterative, so releasing a list a million cells long or deep is safe.
// No Qt here, and nothing above the core.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint16_t NODETYPES;
typedef int32_t FIXNUM;
typedef double FLONUM;

// One character of a word: a Unicode code point in the low 21 bits. LCHAR_QUOTED marks a
// character quoted by a backslash or vertical bars; it is kept apart from the code point.
typedef char32_t lchar;
constexpr lchar LCHAR_QUOTED = 0x80000000u;
inline lchar clearparity(lchar c) { return c & ~LCHAR_QUOTED; }
inline lchar setparity(lchar c) { return c | LCHAR_QUOTED; }
inline bool is_quoted_char(lchar c) { return (c & LCHAR_QUOTED) != 0; }

struct logo_node;
typedef logo_node *NODE;
typedef NODE (*logofunc)(NODE args);
struct object_record;

// A character buffer shared by the string nodes cut from it; freed when no node uses it.
// Text is only ever added after `used`, never changed, so every node's window stays as
// it was made.
struct strbuf {
    size_t share_count;
    size_t bytes;  // the allocation's size, counted against the node cap while it lives
    size_t used;   // the characters written; text[used] is zero, and the rest is room
    lchar text[1]; // used + 1 characters, the last one zero
};
// The characters a buffer has room for, the terminator not counted.
inline size_t strbuf_capacity(const strbuf *buf) {
    return (buf->bytes - offsetof(strbuf, text)) / sizeof(lchar) - 1;
}

struct prim_info {
    int16_t priority, min_args, def_args, max_args;
};

struct array_info {
    int32_t size, origin;
};
// The heap size of an array's element vector (one slot even when empty).
inline size_t array_bytes(int32_t size) {
    return (size_t)(size > 0 ? size : 1) * sizeof(logo_node *);
}

// Type-code bits.
constexpr NODETYPES NT_TREE = 0x8000, NT_EMPTY = 0x4000, NT_AGGR = 0x2000, NT_LIST = 0x1000,
                    NT_RUNP = 0x0800, NT_ARRAY = 0x0400, NT_WORD = 0x0200, NT_NUMBER = 0x0100,
                    NT_FLOAT = 0x0080, NT_PRIM = 0x0040, NT_INFIX = 0x0020, NT_STRING = 0x0010,
                    NT_BACKSL = 0x0008, NT_TAILFORM = 0x0004, NT_MACRO = 0x0002,
                    NT_CASEOBJ = 0x0001;

// Type codes in use.
constexpr NODETYPES NODE_UNBOUND = 0x0000, NODE_PRIM = 0x0040, NODE_MACRO_PRIM = 0x0042,
                    NODE_TAIL_PRIM = 0x0044, NODE_INFIX_PRIM = 0x0060, NODE_CASEOBJ = 0x0201,
                    NODE_QUOTE = 0x0204, NODE_COLON = 0x0206, NODE_STRING = 0x0210,
                    NODE_BACKSLASH_STRING = 0x0218, NODE_VBAR_STRING = 0x0238, NODE_INT = 0x0300,
                    NODE_FLOAT = 0x0380, NODE_CONT = 0x1080, NODE_ARRAY = 0x2400,
                    NODE_CONS = 0x3000, NODE_LINE = 0x3020, NODE_RUNPARSE = 0x3800,
                    NODE_TREE = 0xB000, NODE_NIL = 0x7000;

struct logo_node {
    NODETYPES node_type;
    uint32_t ref_count;
    union {
        NODE ncar;
        FIXNUM nint;
        FLONUM nfloat;
        const lchar *nstr;
        logofunc nprim;
        NODE *narray;
        intptr_t nlabel;
    };
    union {
        NODE ncdr;
        strbuf *nbuf;
        prim_info nprim_info;
        array_info narray_info;
        object_record *nrecord;
    };
    union {
        NODE nobj;
        intptr_t nlen;
        intptr_t nprim_index;
    };
};

#define NIL ((NODE) nullptr)

extern NODE Unbound;

// ---- type tests -------------------------------------------------------------------------
inline NODETYPES nodetype(NODE nd) { return nd ? nd->node_type : NODE_NIL; }
inline bool is_list(NODE nd) { return nodetype(nd) & NT_LIST; }
inline bool is_cons(NODE nd) { return nd && (nd->node_type & NT_LIST); }
inline bool is_word(NODE nd) { return nd && (nd->node_type & NT_WORD); }
inline bool is_number(NODE nd) { return nd && (nd->node_type & NT_NUMBER); }
inline bool is_string(NODE nd) { return nd && (nd->node_type & NT_STRING); }
inline bool is_prim(NODE nd) { return nd && (nd->node_type & NT_PRIM); }
inline bool is_aggregate(NODE nd) { return nodetype(nd) & NT_AGGR; }
inline bool is_tree(NODE nd) { return nd && nd->node_type == NODE_TREE; }
inline bool backslashed(NODE nd) { return nd->node_type & NT_BACKSL; }

// ---- slot access ------------------------------------------------------------------------
inline NODE car(NODE nd) { return nd ? nd->ncar : NIL; }
inline NODE cdr(NODE nd) { return nd ? nd->ncdr : NIL; }
inline NODE getobject(NODE nd) { return nd ? nd->nobj : NIL; }
inline NODE cadr(NODE nd) { return car(cdr(nd)); }
inline NODE cddr(NODE nd) { return cdr(cdr(nd)); }
inline NODE caddr(NODE nd) { return car(cddr(nd)); }
inline NODE cdddr(NODE nd) { return cdr(cddr(nd)); }
inline NODE cadddr(NODE nd) { return car(cdddr(nd)); }
inline NODE caar(NODE nd) { return car(car(nd)); }
inline NODE cdar(NODE nd) { return cdr(car(nd)); }

inline FIXNUM getint(NODE nd) { return nd->nint; }
inline FLONUM getfloat(NODE nd) { return nd->nfloat; }
inline const lchar *getstrptr(NODE nd) { return nd->nstr; }
inline size_t getstrlen(NODE nd) { return (size_t)nd->nlen; }
inline strbuf *getstrhead(NODE nd) { return nd->nbuf; }
inline int32_t getarrdim(NODE nd) { return nd->narray_info.size; }
inline int32_t getarrorg(NODE nd) { return nd->narray_info.origin; }
inline NODE *getarrptr(NODE nd) { return nd->narray; }

// ---- reference counting -----------------------------------------------------------------
void gc(NODE nd);
inline NODE valref(NODE nd) {
    if (nd) ++nd->ref_count;
    return nd;
}
inline void deref(NODE nd) {
    if (nd && --nd->ref_count == 0) gc(nd);
}
// Hands a held result back to a caller: one count fewer, never freed here.
inline NODE unref(NODE nd) {
    if (nd && nd->ref_count > 0) --nd->ref_count;
    return nd;
}
// Frees a fresh result that nobody stored.
inline void gc_if_unused(NODE nd) {
    if (nd && nd->ref_count == 0) gc(nd);
}
inline NODE reref_helper(NODE old, NODE nw) {
    valref(nw);
    deref(old);
    return nw;
}
#define _reref(var, nw) ((var) = reref_helper((var), (nw)))
inline void setcar(NODE nd, NODE v) {
    valref(v);
    deref(nd->ncar);
    nd->ncar = v;
}
inline void setcdr(NODE nd, NODE v) {
    valref(v);
    deref(nd->ncdr);
    nd->ncdr = v;
}
inline void setobject(NODE nd, NODE v) {
    valref(v);
    deref(nd->nobj);
    nd->nobj = v;
}
inline void settype(NODE nd, NODETYPES t) { nd->node_type = t; }

// ---- allocation -------------------------------------------------------------------------
extern NODE free_list;
NODE newnode_slow(NODETYPES type);
inline NODE newnode(NODETYPES type) {
    extern size_t mem_nodes_in_use;
    NODE nd = free_list;
    if (!nd) return newnode_slow(type);
    free_list = nd->ncdr;
    nd->node_type = type;
    nd->ref_count = 0;
    nd->ncar = NIL;
    nd->ncdr = NIL;
    nd->nobj = NIL;
    ++mem_nodes_in_use;
    return nd;
}
// newnode when the free list has a node, else NIL: no call, for leaf fast paths.
inline NODE newnode_if_free(NODETYPES type) { return free_list ? newnode(type) : NIL; }
// Number nodes (NODE_INT, NODE_FLOAT) hold only a type, a count and a value: they come
// from blocks of half-size slots, so that a list of numbers costs 48 bytes an element
// rather than 64. Nothing may read or write the cdr or object slot of a number node.
extern NODE number_free_list;
NODE newnumber_slow(NODETYPES type);
inline NODE newnumber(NODETYPES type) {
    extern size_t mem_nodes_in_use;
    NODE nd = number_free_list;
    if (!nd) return newnumber_slow(type);
    number_free_list = nd->ncar;
    nd->node_type = type;
    nd->ref_count = 0;
    nd->ncar = NIL;
    ++mem_nodes_in_use;
    return nd;
}

// Hands back a node whose count fell to zero and whose slots its owner has already
// released: the end of `gc`, and the cheap path for short-lived lists (an evaluator's
// input lists).
inline void free_cons_cell(NODE nd) {
    extern size_t mem_nodes_in_use;
    nd->node_type = NODE_UNBOUND;
    nd->ncar = NIL;
    nd->nobj = NIL;
    nd->ncdr = free_list;
    free_list = nd;
    --mem_nodes_in_use;
}

inline NODE cons(NODE first, NODE rest) {
    NODE nd = newnode(NODE_CONS);
    nd->ncar = valref(first);
    nd->ncdr = valref(rest);
    return nd;
}
void addseg();
// A node for the few changes that must not fail once begun: taken past the cap and its
// reserve (a block is added whatever the policy says); std::bad_alloc only when the heap
// itself has no block to give.
NODE newnode_past_cap(NODETYPES type);

// Integers in this range made by arithmetic share one immortal node each (outside the
// node blocks, never freed). Nothing may change a number node after making it.
constexpr FIXNUM SMALL_INT_MIN = -1024, SMALL_INT_MAX = 4095;
// Number-sized slots, like the number blocks; the shared integers live in one array.
struct small_int_slot {
    alignas(logo_node) unsigned char bytes[offsetof(logo_node, ncdr)];
};
extern small_int_slot small_ints[SMALL_INT_MAX - SMALL_INT_MIN + 1];
void init_small_intnode(NODE nd, FIXNUM value);
// Inline: every integer result of arithmetic comes here.
inline NODE make_small_intnode(FIXNUM value) {
    NODE nd = reinterpret_cast<NODE>(&small_ints[value - SMALL_INT_MIN]);
    if (__builtin_expect(nd->node_type != NODE_INT, 0)) init_small_intnode(nd, value);
    return nd;
}
inline bool is_small_intnode(NODE nd) {
    auto *p = reinterpret_cast<small_int_slot *>(nd);
    return p >= small_ints && p < small_ints + (SMALL_INT_MAX - SMALL_INT_MIN + 1);
}

// One-character words of the code points below CHAR_WORDS, unquoted, are shared the same
// way (char_word in logodata.h): immortal string nodes without a buffer, outside the blocks.
constexpr size_t CHAR_WORDS = 256;
extern logo_node char_words[CHAR_WORDS];
inline bool is_char_word(NODE nd) { return nd >= char_words && nd < char_words + CHAR_WORDS; }

// deref for a value that is often a number (a variable's, an operand's): a number node that
// nothing holds any more goes straight back to its free list instead of through gc.
inline void deref_value(NODE nd) {
    if (!nd || --nd->ref_count != 0) return;
    if ((nd->node_type == NODE_INT || nd->node_type == NODE_FLOAT) && !is_small_intnode(nd)) {
        extern size_t mem_nodes_in_use;
        nd->node_type = NODE_UNBOUND;
        nd->ncar = number_free_list;
        number_free_list = nd;
        --mem_nodes_in_use;
        return;
    }
    gc(nd);
}

// Nodes in use (a test hook for leak checks) and the cap on node memory. Passing the cap
// raises Memory_Over_Cap once per top-level line, which the interrupt check turns into a
// "stack overflow" error; a reserve above the cap lets the line unwind. An allocation
// past the reserve throws std::bad_alloc, as a failing heap allocation does: the
// evaluator turns it into the same error (see call_primitive and the top-level guard).
extern volatile int Memory_Over_Cap;
// Memory outside the node blocks that grows with the program (evaluator stacks).
void mem_note_external(ptrdiff_t bytes);
// Heap memory that lives as long as a datum (word texts, array vectors): counted like
// nodes; taking it past the reserve throws std::bad_alloc and counts nothing.
void mem_take_external(size_t bytes);
void mem_give_external(size_t bytes);
// Would `bytes` more still fit below the cap? For readers that grow a buffer.
bool mem_has_room(size_t bytes);
// For a walk whose own stack grows with what it walks (a list that contains itself):
// throws std::bad_alloc when `bytes` more would not fit below the cap.
void mem_need_room(size_t bytes);
// A new top-level line: the cap may be reported again, and the line has a little room
// even when the memory is full.
void mem_rearm_cap();
size_t mem_nodes_used();
void mem_set_node_cap(size_t max_nodes);
// Sets the cap `room` nodes above the node memory taken so far: every slot of the blocks
// (free ones included), word texts and evaluator stacks. For tests and harnesses that
// set a cap on a process that has already worked.
void mem_set_node_room(size_t room);
size_t mem_node_cap();

// Holds one counted reference for a C++ scope: copy increments, destruction releases.
class NodeRef {
  public:
    NodeRef() = default;
    explicit NodeRef(NODE nd) : nd_(valref(nd)) {}
    NodeRef(const NodeRef &o) : nd_(valref(o.nd_)) {}
    NodeRef(NodeRef &&o) noexcept : nd_(o.nd_) { o.nd_ = NIL; }
    NodeRef &operator=(NodeRef o) noexcept {
        NODE t = nd_;
        nd_ = o.nd_;
        o.nd_ = t;
        return *this;
    }
    NodeRef &operator=(NODE nd) {
        _reref(nd_, nd);
        return *this;
    }
    ~NodeRef() { deref(nd_); }
    NODE get() const { return nd_; }
    operator NODE() const { return nd_; }
    NODE operator->() const { return nd_; }
    // Gives up the count without freeing: the fresh-result convention. Only safe when
    // nothing that is released later in the same scope is the node's other holder.
    [[nodiscard]] NODE release_uncounted() {
        NODE t = nd_;
        nd_ = NIL;
        return unref(t);
    }
    // Hands the count itself to the caller (who must release it), and takes one back:
    // moving a held node between a handle and another owner without touching the count.
    [[nodiscard]] NODE release_counted() {
        NODE t = nd_;
        nd_ = NIL;
        return t;
    }
    void adopt_counted(NODE nd) {
        NODE old = nd_;
        nd_ = nd;
        deref(old);
    }

  private:
    NODE nd_ = NIL;
};
