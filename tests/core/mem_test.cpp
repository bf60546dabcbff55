// The node store: reference counting, iterative freeing and the immortal Unbound.
#include <gtest/gtest.h>

#include "core/init.h"
#include "core/logodata.h"
#include "core/mem.h"

namespace {
// Checks the node store through two observable numbers: the count of nodes in use and the
// reference count of single nodes. Most tests take the node count as a baseline first and compare
// against it after their NodeRefs have let go, so nodes left by init() or by other tests do not
// matter.
class NodeStore : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
};

TEST_F(NodeStore, ReleasingAListFreesOnlyItsUnsharedCells) {
    size_t base = mem_nodes_used();
    NodeRef tail(cons_list(make_fresh_intnode(1), make_fresh_intnode(2)));
    size_t with_tail = mem_nodes_used();
    {
        NodeRef list(cons(make_fresh_intnode(0), tail));
        // One node for the new cell and one for the fresh 0; the tail is linked, not copied.
        EXPECT_EQ(mem_nodes_used(), with_tail + 2);
    }
    EXPECT_EQ(mem_nodes_used(), with_tail); // the shared tail survives
    EXPECT_EQ(getint(car(tail)), 1);
    tail = NIL;
    EXPECT_EQ(mem_nodes_used(), base);
}

TEST_F(NodeStore, VeryLongAndVeryDeepListsAreFreedWithoutRecursion) {
    size_t base = mem_nodes_used();
    {
        NodeRef longlist;
        for (int i = 0; i < 1000000; i++)
            longlist = cons(NIL, longlist);
        NodeRef deep;
        // This list nests through its first element, while longlist grows along its tail, so
        // freeing has to cope with depth in both directions.
        for (int i = 0; i < 1000000; i++)
            deep = cons(deep, NIL);
    }
    EXPECT_EQ(mem_nodes_used(), base);
}

TEST_F(NodeStore, UnboundSurvivesItsCountReachingZero) {
    uint32_t before = Unbound->ref_count;
    // With the count forced to 1, the next deref takes it to zero.
    Unbound->ref_count = 1;
    deref(Unbound);
    EXPECT_EQ(nodetype(Unbound), NODE_UNBOUND);
    EXPECT_GT(Unbound->ref_count, 1000u);
    Unbound->ref_count = before;
}

TEST_F(NodeStore, SmallIntegersAreSharedAndNeverFreed) {
    size_t base = mem_nodes_used();
    NODE a = make_intnode(5);
    EXPECT_EQ(make_intnode(5), a);
    valref(a);
    deref(a); // the count returns to where it was: nothing is freed
    deref(a);
    EXPECT_EQ(nodetype(a), NODE_INT);
    EXPECT_EQ(getint(a), 5);
    EXPECT_EQ(getint(make_intnode(SMALL_INT_MIN)), SMALL_INT_MIN);
    EXPECT_EQ(mem_nodes_used(), base); // none of them came from the node blocks
    // One past the shared range, so each call must yield its own node.
    NodeRef big1(make_intnode(SMALL_INT_MAX + 1)), big2(make_intnode(SMALL_INT_MAX + 1));
    EXPECT_NE(big1.get(), big2.get());
    NodeRef read1(make_fresh_intnode(5));
    EXPECT_NE(read1.get(), a);
}

TEST_F(NodeStore, FreeingAnArrayReleasesEachElementOnce) {
    NodeRef shared(make_fresh_intnode(7));
    {
        NodeRef arr(make_array(3));
        // The slots are written directly, so valref supplies the reference each one holds: 1 + 3 =
        // 4.
        for (int i = 0; i < 3; i++)
            getarrptr(arr)[i] = valref(shared);
        EXPECT_EQ(shared->ref_count, 4u);
    }
    EXPECT_EQ(shared->ref_count, 1u);
}

TEST_F(NodeStore, NodesComeFromBlocksAndAreReused) {
    size_t base = mem_nodes_used();
    std::vector<NodeRef> many;
    for (int i = 0; i < 2500; i++)
        many.emplace_back(make_fresh_intnode(i)); // spans new blocks
    EXPECT_EQ(mem_nodes_used(), base + 2500);
    EXPECT_EQ(getint(many[2499]), 2499);
    many.clear();
    EXPECT_EQ(mem_nodes_used(), base);
}
} // namespace
