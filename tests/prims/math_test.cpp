// Comparison helpers on data the language cannot build yet or cannot show in print:
// very deep lists, arrays, and words whose lengths differ by thousands of characters.
#include <gtest/gtest.h>

#include <string>

#include "core/init.h"
#include "core/logodata.h"
#include "prims/math.h"

namespace {
class MathHelpers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
};

// [[[ ... [leaf] ... ]]] nested `depth` deep.
NODE nested(size_t depth, const char *leaf) {
    NodeRef list(cons(make_strnode_utf8(leaf), NIL));
    for (size_t i = 0; i < depth; i++)
        list = cons(list.get(), NIL);
    return list.release_uncounted();
}

TEST_F(MathHelpers, EqualpWalksDeepListsWithoutHostRecursion) {
    NodeRef a(nested(1000000, "x")), b(nested(1000000, "x")), c(nested(1000000, "y"));
    EXPECT_TRUE(equalp_help(a, b, true));
    EXPECT_FALSE(equalp_help(a, c, true));
    NodeRef shallower(nested(999999, "x"));
    EXPECT_FALSE(equalp_help(a, shallower, true));
}

TEST_F(MathHelpers, ArraysAreEqualOnlyToThemselves) {
    NodeRef a(make_array(2)), b(make_array(2));
    NodeRef la(cons(a.get(), NIL)), lb(cons(b.get(), NIL));
    EXPECT_TRUE(equalp_help(a, a, true));
    EXPECT_FALSE(equalp_help(a, b, true));
    EXPECT_FALSE(equalp_help(la, lb, true));
    NodeRef word(make_strnode_utf8("a"));
    EXPECT_FALSE(equalp_help(a, word, true));
}

TEST_F(MathHelpers, LengthDifferenceNeverReadsAsNotAWord) {
    NodeRef shorter(make_strnode_utf8("a"));
    NodeRef longer(make_strnode_utf8("a" + std::string(9999, 'b')));
    EXPECT_LT(compare_node(shorter, longer, false), 0);
    EXPECT_NE(compare_node(shorter, longer, false), -9999);
    EXPECT_GT(compare_node(longer, shorter, true), 0);
    NodeRef list(cons(shorter.get(), NIL));
    EXPECT_EQ(compare_node(shorter, list, true), -9999);
}
} // namespace

namespace {
// Callers may pass fresh, uncounted words; comparing must not free them.
TEST_F(MathHelpers, ComparingLeavesUncountedInputsAlive) {
    NODE word = make_strnode_utf8("3.0");
    NODE num = make_intnode(3);
    NODE other = make_strnode_utf8("x");
    EXPECT_EQ(compare_node(word, num, true), 0);
    EXPECT_NE(compare_node(num, other, true), 0);
    EXPECT_EQ(node_to_utf8(word), "3.0");
    EXPECT_EQ(node_to_utf8(other), "x");
    gc_if_unused(word);
    gc_if_unused(num);
    gc_if_unused(other);
}
} // namespace
