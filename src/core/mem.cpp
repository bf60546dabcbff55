// The node store: blocks of 1000 nodes that are never returned, the free list threaded
// through the cdr slot, and the iterative freeing routine `gc`.
#include "core/mem.h"

#include <cstdlib>
#include <vector>

#include "eval/error.h"

NODE free_list = NIL;
size_t mem_nodes_in_use = 0;

namespace {
constexpr size_t SEG_SIZE = 1000;

struct segment {
    segment *next;
    logo_node nodes[SEG_SIZE];
};

segment *segment_list = nullptr;
size_t nodes_allocated = 0;
size_t node_cap = SIZE_MAX;
} // namespace

size_t mem_nodes_used() { return mem_nodes_in_use; }
void mem_set_node_cap(size_t max_nodes) { node_cap = max_nodes; }
size_t mem_node_cap() { return node_cap; }

void addseg() {
    if (nodes_allocated + SEG_SIZE > node_cap) return;
    segment *seg = static_cast<segment *>(std::malloc(sizeof(segment)));
    if (!seg) return;
    seg->next = segment_list;
    segment_list = seg;
    nodes_allocated += SEG_SIZE;
    for (size_t i = 0; i < SEG_SIZE; i++) {
        NODE nd = &seg->nodes[i];
        nd->node_type = NODE_UNBOUND;
        nd->ref_count = 0;
        nd->ncar = NIL;
        nd->nobj = NIL;
        nd->ncdr = free_list;
        free_list = nd;
    }
}

NODE newnode_slow(NODETYPES type) {
    addseg();
    if (!free_list) fatal_error(ERR_OUT_OF_MEMORY);
    return newnode(type);
}

namespace {
// Nodes whose count reached zero and that still have to release what they hold.
std::vector<NODE> &gc_pending() {
    static std::vector<NODE> pending;
    return pending;
}

inline void release_into(NODE nd, std::vector<NODE> &pending) {
    if (nd && --nd->ref_count == 0) pending.push_back(nd);
}

inline void put_on_free_list(NODE nd) {
    nd->node_type = NODE_UNBOUND;
    nd->ncar = NIL;
    nd->nobj = NIL;
    nd->ncdr = free_list;
    free_list = nd;
    --mem_nodes_in_use;
}

void free_one(NODE nd, std::vector<NODE> &pending) {
    switch (nd->node_type) {
    case NODE_UNBOUND:
        nd->ref_count = 1u << 30; // Unbound is immortal
        return;
    case NODE_STRING:
    case NODE_BACKSLASH_STRING:
    case NODE_VBAR_STRING:
        if (strbuf *buf = nd->nbuf) {
            if (--buf->share_count == 0) std::free(buf);
        }
        break;
    case NODE_ARRAY: {
        NODE *elems = nd->narray;
        for (int32_t i = 0; i < nd->narray_info.size; i++) release_into(elems[i], pending);
        std::free(elems);
        break;
    }
    case NODE_CASEOBJ:
        // Case objects are held by their object records for ever; never reached.
        return;
    case NODE_QUOTE:
    case NODE_COLON:
    case NODE_CONS:
    case NODE_LINE:
    case NODE_RUNPARSE:
    case NODE_TREE:
        release_into(nd->ncdr, pending);
        release_into(nd->ncar, pending);
        release_into(nd->nobj, pending);
        break;
    case NODE_CONT:
        release_into(nd->ncdr, pending);
        break;
    default:
        break; // numbers and primitives hold nothing
    }
    put_on_free_list(nd);
}
} // namespace

void gc(NODE nd) {
    std::vector<NODE> &pending = gc_pending();
    bool outermost = pending.empty();
    pending.push_back(nd);
    if (!outermost) return; // the outer loop frees it
    while (!pending.empty()) {
        NODE next = pending.back();
        pending.pop_back();
        free_one(next, pending);
    }
}
