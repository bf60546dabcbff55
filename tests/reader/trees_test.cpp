// The parser's structures and the tree builder's grouping, shown as printed lists.
#include <gtest/gtest.h>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/print.h"
#include "reader/paren.h"
#include "reader/parse.h"

namespace {
class Trees : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
    // The nesting test ends with an error still being thrown and clears only err_mesg, so the flag
    // is reset here before the next test builds a tree.
    void SetUp() override { stopping_flag = FLOW_NORMAL; }
};

std::string shown(NODE nd) {
    PrintToBuffer buf(100000);
    print_node(buf, nd);
    return buf.utf8();
}

NODE parsed(const char *text) { return parser(NodeRef(make_strnode_utf8(text)), true); }

// The expression tree of a line, printed: calls as lists, constants as themselves.
std::string tree(const char *text) {
    // make_tree works on the line in place, so the same node is asked for its tree afterwards; a
    // line that got none yields the marker text instead of a read of a missing tree.
    NodeRef line(parsed(text));
    make_tree(line);
    return is_tree(line) ? shown(tree_of(line)) : "<no tree>";
}

TEST_F(Trees, ParserBuildsListsAndArraysWithOrigins) {
    NodeRef l(parsed("a [b c] {d e}@0 f"));
    ASSERT_EQ(list_length(l), 4u);
    NODE arr = car(cddr(l));
    ASSERT_EQ(nodetype(arr), NODE_ARRAY);
    // The origin is checked on the node because the printed form below leaves out the @0.
    EXPECT_EQ(getarrorg(arr), 0);
    EXPECT_EQ(getarrdim(arr), 2);
    EXPECT_EQ(shown(l), "[a [b c] {d e} f]");
}

TEST_F(Trees, CommentBeforeTildeNewlineJoinsTheWord) {
    NodeRef l(parsed("ab;xyz~\ncd"));
    EXPECT_EQ(shown(l), "[abcd]");
}

TEST_F(Trees, BarsMakeOneWordWithAQuotedSpace) {
    NodeRef l(parsed("|a b|"));
    NODE w = car(l);
    EXPECT_EQ(nodetype(w), NODE_VBAR_STRING);
    ASSERT_EQ(getstrlen(w), 3u);
    // The bars themselves are dropped, leaving a, space and b; the space carries the quoted mark,
    // which tells it from a plain one.
    EXPECT_EQ(getstrptr(w)[1], setparity(U' '));
}

TEST_F(Trees, PrioritiesAndTheTightMinus) {
    EXPECT_EQ(tree("print 2 + 3 * 4"), "[[print [+ 2 [* 3 4]]]]");
    EXPECT_EQ(tree("print - 3"), "[[print [-- 0 3]]]");
    EXPECT_EQ(tree("print 5 - 3"), "[[print [- 5 3]]]");
    EXPECT_EQ(tree("print 1 - 2 - 3"), "[[print [- [- 1 2] 3]]]");
    // The minus after * takes all of 3 + 4 as its right side: 2 * ((0 - 3) + 4) is 2, where (2 *
    // -3) + 4 would be -2.
    EXPECT_EQ(tree("print 2 * - 3 + 4"), "[[print [* 2 [+ [-- 0 3] 4]]]]");
}

TEST_F(Trees, ParenthesesChangeTheNumberOfInputs) {
    EXPECT_EQ(tree("(print 3 4 5 6)"), "[[print 3 4 5 6]]");
    // Without parentheses print takes one input, so the 4 is left as an expression of its own.
    EXPECT_EQ(tree("print 3 4"), "[[print 3] 4]");
}

TEST_F(Trees, UndefinedProcedureIsAProvisionalCallWithoutInputs) {
    NodeRef line(parsed("nosuchproc 1 2"));
    make_tree(line);
    ASSERT_TRUE(is_tree(line));
    EXPECT_EQ(car(getobject(line)), Unbound); // rebuilt on its next run
    EXPECT_EQ(shown(tree_of(line)), "[[nosuchproc] 1 2]");
}

TEST_F(Trees, IfWithTwoListsBecomesIfelse) {
    StringHost h;
    set_host(&h);
    EXPECT_EQ(tree("if \"true [a] [b]"), "[[ifelse \"true \"[a] \"[b]]]");
    // Flushed first so that the message has reached h.output when it is compared.
    flush_console();
    EXPECT_EQ(h.output, "Assuming you mean IFELSE, not IF\n");
    // h is local to this test, so the host must not keep pointing at it.
    set_host(nullptr);
}

TEST_F(Trees, DeepNestingIsRefusedNotCrashed) {
    std::string deep;
    for (int i = 0; i < 100000; i++)
        deep += "(";
    deep += "1";
    for (int i = 0; i < 100000; i++)
        deep += ")";
    // The returned text does not matter here, only the error that building the tree throws.
    tree(("print " + deep).c_str());
    ASSERT_TRUE(throwing());
    EXPECT_EQ(getint(car(err_mesg)), ERR_STACK_OVERFLOW);
    _reref(err_mesg, NIL);
}

TEST_F(Trees, MillionNestedBracketsParseAndPrintWithALimit) {
    std::string text(1000000, '[');
    text += std::string(1000000, ']');
    NodeRef l(parsed(text.c_str()));
    PrintToBuffer buf(100);
    // With a limit of 3, three levels are opened and everything deeper becomes "...", so the
    // output stays far below the buffer's 100.
    real_print_node(buf, l, 3, -1);
    EXPECT_EQ(buf.utf8(), "[[[...]]]");
}
} // namespace
