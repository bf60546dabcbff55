// The node store: blocks of 1000 nodes that are never returned, the free list threaded
// through the cdr slot, and the iterative freeing routine `gc`.
#include "core/mem.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(TESSALY_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

NODE free_list = NIL;
size_t mem_nodes_in_use = 0;

size_t default_node_cap();

namespace {
constexpr size_t SEG_SIZE = 1000;
size_t external_bytes = 0; // evaluator stacks, counted against the cap too

struct segment {
    segment *next;
    logo_node nodes[SEG_SIZE];
};

segment *segment_list = nullptr;
size_t node_cap = default_node_cap();
bool cap_reported = false; // Memory_Over_Cap was raised in this top-level line

// Nodes and numbers in use (a number slot counts as a node) and the memory held outside
// the blocks. Free slots are room: a block is only added when its free list is empty, so
// blocks of either kind never pass the cap and its reserve.
size_t units_in_use() { return mem_nodes_in_use + external_bytes / sizeof(logo_node); }

size_t line_start_units = 0; // what was in use when the top-level action began
constexpr size_t LINE_ROOM = 64 * SEG_SIZE;

// However full the memory is, each top-level action has a little room of its own, so that
// a line can release what a program left behind; that room ends a little above the
// reserve, so lines that keep what they make cannot creep upwards for ever.
size_t reserve_top() { return node_cap + node_cap / 8 + LINE_ROOM; }
size_t line_start() { return std::min(line_start_units, reserve_top()); }
size_t soft_limit() { return std::max(node_cap, line_start() + LINE_ROOM); }
size_t hard_limit() { return std::max(reserve_top(), line_start() + 2 * LINE_ROOM); }
size_t soft_limit_now = soft_limit(); // kept up to date for the quick test in below_cap

// The node units that `bytes` of heap memory count for: a part of a unit counts whole.
inline size_t units_of(size_t bytes) { return bytes / sizeof(logo_node) + 1; }

// The policy, in two steps. Below the cap (and the line's own room) memory is simply there.
inline bool below_cap(size_t units) { return units_in_use() + units <= soft_limit_now; }

// Is there room for `units` more? Past the cap the request is raised (once a line), and
// the reserve is still handed out so that the line can be stopped with an ordinary
// error; past the reserve there is no room.
inline bool room_for(size_t units) {
    if (__builtin_expect(below_cap(units), 1)) return true;
    if (!cap_reported) {
        cap_reported = true;
        Memory_Over_Cap = 1;
    }
    return units_in_use() + units <= hard_limit();
}

size_t block_units = 0; // the node units of every block taken, node and number blocks

// A block of `bytes` from the heap that counts `units` against the cap, when the policy
// has room for it; else null. Blocks are never given back.
void *take_block(size_t bytes, size_t units, bool past_cap = false) {
    if (!past_cap && !room_for(units)) return nullptr;
    void *block = std::malloc(bytes);
    if (block) block_units += units;
    return block;
}
} // namespace

volatile int Memory_Over_Cap = 0;

size_t mem_nodes_used() { return mem_nodes_in_use; }
void mem_set_node_cap(size_t max_nodes) {
    node_cap = max_nodes < SEG_SIZE ? SEG_SIZE : max_nodes;
    soft_limit_now = soft_limit();
}
size_t mem_node_cap() { return node_cap; }

namespace {
constexpr uint64_t MB = 1024 * 1024;
constexpr uint64_t MAX_SETTING_MB = 1024 * 1024; // a terabyte
constexpr uint64_t DEFAULT_CEILING = 2048 * MB;
constexpr uint64_t DEFAULT_FLOOR = 64 * MB;

// A number of megabytes from 1 to MAX_SETTING_MB written in decimal digits, else 0.
uint64_t parse_megabytes(const char *text) {
    uint64_t v = 0;
    if (!*text) return 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (uint64_t)(*p - '0');
        if (v > MAX_SETTING_MB) return 0;
    }
    return v;
}

// The memory this process may really use: the smallest of the memory available now (or
// physical memory), the address-space limit and the cgroup limit.
uint64_t usable_memory() {
    uint64_t limit = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
    if (FILE *f = std::fopen("/proc/meminfo", "r")) {
        char key[64];
        unsigned long long kb;
        while (std::fscanf(f, "%63s %llu kB", key, &kb) == 2) {
            if (std::strcmp(key, "MemAvailable:") == 0) {
                if (kb > 0 && kb * 1024 < limit) limit = kb * 1024;
                break;
            }
        }
        std::fclose(f);
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = rl.rlim_cur;
    for (const char *path :
         {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        if (FILE *f = std::fopen(path, "r")) {
            unsigned long long v = 0;
            if (std::fscanf(f, "%llu", &v) == 1 && v > 0 && v < limit) limit = v;
            std::fclose(f);
        }
    }
    return limit;
}
} // namespace

size_t default_node_cap() {
    // A setting, TESSALY_MEMORY_MB; by default a quarter of the usable memory, within
    // 64 MB and 2 GB: a runaway program stops in seconds, long before the machine swaps.
    if (const char *mb = std::getenv("TESSALY_MEMORY_MB")) {
        if (uint64_t v = parse_megabytes(mb)) return (size_t)(v * MB / sizeof(logo_node));
        std::fprintf(stderr,
                     "tessaly: TESSALY_MEMORY_MB=%s is not a number of megabytes from 1 to "
                     "%llu; using the default\n",
                     mb, (unsigned long long)MAX_SETTING_MB);
    }
    uint64_t bytes = usable_memory() / 4;
    if (bytes > DEFAULT_CEILING) bytes = DEFAULT_CEILING;
    if (bytes < DEFAULT_FLOOR) bytes = DEFAULT_FLOOR;
    return (size_t)(bytes / sizeof(logo_node));
}

void mem_note_external(ptrdiff_t bytes) {
    external_bytes += bytes;
    if (bytes > 0) room_for(0);
}

void mem_take_external(size_t bytes) {
    if (!room_for(units_of(bytes))) throw std::bad_alloc();
    external_bytes += bytes;
}
void mem_give_external(size_t bytes) { external_bytes -= bytes; }

bool mem_has_room(size_t bytes) { return below_cap(units_of(bytes)); }

void mem_need_room(size_t bytes) {
    if (!mem_has_room(bytes)) throw std::bad_alloc();
}

void mem_rearm_cap() {
    cap_reported = false;
    Memory_Over_Cap = 0;
    line_start_units = units_in_use();
    soft_limit_now = soft_limit();
}

namespace {
void add_node_seg(bool past_cap) {
    auto *seg = static_cast<segment *>(take_block(sizeof(segment), SEG_SIZE, past_cap));
    if (!seg) return;
    seg->next = segment_list;
    segment_list = seg;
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
} // namespace

void addseg() { add_node_seg(false); }

// ---- number nodes -------------------------------------------------------------------------
NODE number_free_list = NIL;

namespace {
// A number slot is the type, the count and the value: the first half of a node. The
// sanitizer build keeps full-size slots with the second half poisoned, so that any read
// of a number's cdr or object slot is reported.
#if defined(TESSALY_SANITIZE)
constexpr size_t NUMBER_SLOT = sizeof(logo_node);
#else
constexpr size_t NUMBER_SLOT = offsetof(logo_node, ncdr);
#endif
static_assert(offsetof(logo_node, ncdr) == 16, "a number slot is the first 16 bytes of a node");

struct number_segment {
    number_segment *next;
    alignas(logo_node) unsigned char slots[SEG_SIZE * NUMBER_SLOT];
};
number_segment *number_segments = nullptr;

void add_number_seg() {
    // Counted against the cap like node blocks, in node-sized units.
    auto *seg = static_cast<number_segment *>(
        take_block(sizeof(number_segment), SEG_SIZE * NUMBER_SLOT / sizeof(logo_node)));
    if (!seg) return;
    seg->next = number_segments;
    number_segments = seg;
    for (size_t i = 0; i < SEG_SIZE; i++) {
        NODE nd = reinterpret_cast<NODE>(seg->slots + i * NUMBER_SLOT);
        nd->node_type = NODE_UNBOUND;
        nd->ref_count = 0;
        nd->ncar = number_free_list;
        number_free_list = nd;
#if defined(TESSALY_SANITIZE)
        ASAN_POISON_MEMORY_REGION(&nd->ncdr, sizeof(logo_node) - offsetof(logo_node, ncdr));
#endif
    }
}
} // namespace

NODE newnumber_slow(NODETYPES type) {
    add_number_seg();
    if (!number_free_list) throw std::bad_alloc();
    return newnumber(type);
}

NODE newnode_slow(NODETYPES type) {
    addseg();
    if (!free_list) throw std::bad_alloc();
    return newnode(type);
}

NODE newnode_past_cap(NODETYPES type) {
    if (!free_list) add_node_seg(true);
    if (!free_list) throw std::bad_alloc();
    return newnode(type);
}

namespace {
// Nodes whose count reached zero and that still have to release what they hold. At
// namespace scope, so that no guard is checked on every call.
std::vector<NODE> gc_pending;

// Queues a node for release. gc runs in destructors too, so a failure to grow the queue
// must not throw: the node is then kept (a leak, not a crash).
__attribute__((noinline)) void grow_and_queue(NODE nd) noexcept {
    try {
        gc_pending.push_back(nd);
    } catch (const std::bad_alloc &) {
    }
}
inline void queue_release(NODE nd) {
    if (__builtin_expect(gc_pending.size() < gc_pending.capacity(), 1))
        gc_pending.push_back(nd);
    else
        grow_and_queue(nd);
}

inline void put_number_on_free_list(NODE nd) {
    nd->node_type = NODE_UNBOUND;
    nd->ncar = number_free_list;
    number_free_list = nd;
    --mem_nodes_in_use;
}
} // namespace

small_int_slot small_ints[SMALL_INT_MAX - SMALL_INT_MIN + 1];

// Made on first use, so untouched pages cost nothing.
void init_small_intnode(NODE nd, FIXNUM value) {
    nd->node_type = NODE_INT;
    nd->ref_count = 1u << 30;
    nd->nint = value;
}

namespace {
// A string node's buffer loses a window; the last one frees it.
inline void release_strbuf(strbuf *buf) {
    if (--buf->share_count == 0) {
        external_bytes -= buf->bytes;
        std::free(buf);
    }
}

__attribute__((noinline)) void gc_walk(NODE nd);
} // namespace

void gc(NODE nd) {
    // Strings with a buffer and numbers hold no nodes: released here, without the walk's
    // set-up, as most nodes freed in a word or arithmetic loop are.
    switch (nd->node_type) {
    case NODE_INT:
        if (is_small_intnode(nd)) break;
        put_number_on_free_list(nd);
        return;
    case NODE_STRING:
    case NODE_BACKSLASH_STRING:
    case NODE_VBAR_STRING:
        if (strbuf *buf = nd->nbuf) {
            free_cons_cell(nd);
            release_strbuf(buf);
            return;
        }
        break;
    case NODE_FLOAT: put_number_on_free_list(nd); return;
    default: break;
    }
    gc_walk(nd);
}

namespace {
void gc_walk(NODE nd) {
    // Iterative: the first child that dies is freed next in the loop, any further ones wait
    // on the pending stack, so long chains and deep nesting never recurse.
    std::vector<NODE> &pending = gc_pending;
    const size_t floor = pending.size();
    for (;;) {
        NODE next = NIL;
#define RELEASE(child)                                                                             \
    do {                                                                                           \
        NODE c_ = (child);                                                                         \
        if (c_ && --c_->ref_count == 0) {                                                          \
            if (!next)                                                                             \
                next = c_;                                                                         \
            else                                                                                   \
                queue_release(c_);                                                                 \
        }                                                                                          \
    } while (0)
        switch (nd->node_type) {
        case NODE_UNBOUND:
            nd->ref_count = 1u << 30; // Unbound is immortal
            goto next_node;
        case NODE_CASEOBJ: goto next_node; // held by its object record for ever; never reached
        case NODE_INT:
            if (is_small_intnode(nd)) {
                nd->ref_count = 1u << 30; // shared integers are immortal
                goto next_node;
            }
            put_number_on_free_list(nd);
            goto next_node;
        case NODE_FLOAT: put_number_on_free_list(nd); goto next_node;
        case NODE_STRING:
        case NODE_BACKSLASH_STRING:
        case NODE_VBAR_STRING:
            if (strbuf *buf = nd->nbuf) {
                release_strbuf(buf);
            } else if (is_char_word(nd)) {
                nd->ref_count = 1u << 30; // shared one-character words are immortal
                goto next_node;
            }
            break;
        case NODE_ARRAY: {
            NODE *elems = nd->narray;
            for (int32_t i = 0; i < nd->narray_info.size; i++)
                RELEASE(elems[i]);
            std::free(elems);
            external_bytes -= array_bytes(nd->narray_info.size);
            break;
        }
        case NODE_QUOTE:
        case NODE_COLON:
        case NODE_CONS:
        case NODE_LINE:
        case NODE_RUNPARSE:
        case NODE_TREE: {
            NODE a = nd->ncar, d = nd->ncdr, o = nd->nobj;
            RELEASE(d);
            RELEASE(a);
            RELEASE(o);
            break;
        }
        case NODE_CONT: RELEASE(nd->ncdr); break;
        default: break; // numbers and primitives hold nothing
        }
#undef RELEASE
        free_cons_cell(nd);
    next_node:
        if (next) {
            nd = next;
            continue;
        }
        if (pending.size() == floor) return;
        nd = pending.back();
        pending.pop_back();
    }
}
} // namespace

// Free slots in the blocks are room no block needs to be added for, so the cap is set above
// all of them: blocks, not nodes in use, are what a new block is measured against.
void mem_set_node_room(size_t room) {
    mem_set_node_cap(std::max(block_units, mem_nodes_in_use) + external_bytes / sizeof(logo_node) +
                     room);
}
