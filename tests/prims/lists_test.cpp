// Word and list primitives called directly: what the console cannot show, namely that
// pieces of a word are windows on its buffer or shared one-character words, which
// primitives share list cells and which copy them, the string types of built words, and
// that nothing is left behind.
#include <gtest/gtest.h>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "prims/lists.h"

namespace {
class ListPrims : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
    // Runs after each test: a primitive that raised an error or a stop would leave the flag set,
    // even if its result looked right.
    void TearDown() override { EXPECT_EQ(stopping_flag, FLOW_NORMAL); }
};

// Returns a bare node. The tests hand it straight to a NodeRef or into a cons_list, which then
// keeps it.
NODE word(const char *utf8) { return make_strnode_utf8(utf8); }

TEST_F(ListPrims, PiecesOfAWordShareItsBuffer) {
    NodeRef w(word("héllo"));
    // The arguments sit in a NodeRef inside the case, so they stay alive until the loop has run.
    struct Case {
        const char *name;
        NODE (*prim)(NODE);
        NodeRef args;
        const char *text;
    };
    Case cases[] = {
        {"first", lfirst, NodeRef(cons_list(w)), "h"},
        {"butfirst", lbutfirst, NodeRef(cons_list(w)), "éllo"},
        {"last", llast, NodeRef(cons_list(w)), "o"},
        {"butlast", lbutlast, NodeRef(cons_list(w)), "héll"},
        {"item", litem, NodeRef(cons_list(make_intnode(2), w)), "é"},
        {"member", lmember, NodeRef(cons_list(word("ll"), w)), "llo"},
    };
    for (Case &c : cases) {
        NodeRef piece(c.prim(c.args));
        ASSERT_TRUE(is_string(piece.get())) << c.name;
        EXPECT_EQ(node_to_utf8(piece), c.text) << c.name;
        // Length counts characters, not bytes, so "é" takes this branch along with "h" and "o".
        // The three longer pieces must point into the buffer of w.
        if (getstrlen(piece) == 1) // a character alone is the shared word of it
            EXPECT_EQ(piece.get(), char_word(getstrptr(piece)[0])) << c.name;
        else
            EXPECT_EQ(getstrhead(piece), getstrhead(w)) << c.name;
    }
}

// The shared one-character words: plain characters below 256 only, never freed, never
// counted as nodes; a quoted character or a marked word keeps a node of its own.
TEST_F(ListPrims, OneCharacterPiecesAreSharedOnlyWhenPlain) {
    const size_t before = mem_nodes_used();
    NodeRef plain(word("aé\u0100"));
    // The type of the whole word decides: its first character is a plain 'a', yet item 1 must not
    // be the shared word, because the word is marked.
    NodeRef marked(make_strnode_u32(std::u32string{'a', setparity(' ')}, NODE_VBAR_STRING));
    struct Case {
        NODE word;
        FIXNUM index;
        bool shared;
    } cases[] = {{plain, 1, true}, {plain, 2, true}, {marked, 1, false}, {marked, 2, false}};
    for (const Case &c : cases) {
        // Asks for the same item twice and compares addresses. Equal nodes mean the shared word;
        // different ones mean that a node was made for each call.
        NodeRef one(litem(NodeRef(cons_list(make_intnode(c.index), c.word))));
        NodeRef two(litem(NodeRef(cons_list(make_intnode(c.index), c.word))));
        EXPECT_EQ(one.get() == two.get(), c.shared) << c.index;
        EXPECT_EQ(nodetype(one), nodetype(c.word)) << c.index;
        EXPECT_EQ(getstrptr(one)[0], getstrptr(c.word)[c.index - 1]) << c.index;
    }
    NodeRef beyond(litem(NodeRef(cons_list(make_intnode(3), plain))));
    // U+0100 is 256, the first character past the shared range.
    EXPECT_EQ(getstrptr(beyond)[0], U'\u0100');
    EXPECT_EQ(getstrhead(beyond), getstrhead(plain)); // a window, not a shared word
    NODE a = char_word('a');
    // Takes and drops a reference three times; the checks after the loop show that the node
    // outlives this.
    for (int i = 0; i < 3; i++) {
        NodeRef held(a);
    }
    EXPECT_EQ(nodetype(a), NODE_STRING);
    EXPECT_EQ(getstrlen(a), 1u);
    EXPECT_EQ(getstrptr(a)[0], U'a');
    // The count can return to its starting value only when these references are gone; beyond also
    // uses the buffer of plain.
    beyond = NIL;
    plain = NIL;
    marked = NIL;
    EXPECT_EQ(mem_nodes_used(), before);
}

TEST_F(ListPrims, BuiltWordsAndCharactersHaveTheirStringTypes) {
    NodeRef marked(make_strnode_u32(std::u32string{setparity('('), 'a'}, NODE_BACKSLASH_STRING));
    NodeRef plain(word("b"));
    // Joining a word that holds a quoted character with a plain one gives the bar type, and the
    // mark on the parenthesis survives. Two plain words give a plain word.
    NodeRef mixed(lword(NodeRef(cons_list(marked, plain))));
    EXPECT_EQ(nodetype(mixed), NODE_VBAR_STRING);
    EXPECT_TRUE(is_quoted_char(getstrptr(mixed)[0]));
    NodeRef both_plain(lword(NodeRef(cons_list(plain, plain))));
    EXPECT_EQ(nodetype(both_plain), NODE_STRING);

    // Code 65 gives a word of the backslash type although its character carries no mark, while 233
    // gives an ordinary string.
    NodeRef a(lchar_prim(NodeRef(cons_list(make_intnode(65)))));
    EXPECT_EQ(nodetype(a), NODE_BACKSLASH_STRING);
    EXPECT_FALSE(is_quoted_char(getstrptr(a)[0]));
    NodeRef e(lchar_prim(NodeRef(cons_list(make_intnode(233)))));
    EXPECT_EQ(nodetype(e), NODE_STRING);
    EXPECT_EQ(getstrptr(e)[0], U'é');
}

TEST_F(ListPrims, ButfirstAndFputShareCellsLputAndButlastCopy) {
    NodeRef list(cons_list(word("a"), word("b"), word("c")));
    NodeRef rest(lbutfirst(NodeRef(cons_list(list))));
    EXPECT_EQ(rest.get(), cdr(list));
    NodeRef longer(lfput(NodeRef(cons_list(word("x"), list))));
    EXPECT_EQ(cdr(longer), list.get());

    NodeRef added(llput(NodeRef(cons_list(word("d"), list))));
    NodeRef shorter(lbutlast(NodeRef(cons_list(list))));
    ASSERT_EQ(list_length(added), 4u);
    ASSERT_EQ(list_length(shorter), 2u);
    for (NODE copy : {added.get(), shorter.get()}) {
        // Walks copy and original in step and ends with the shorter one: three pairs for lput, two
        // for butlast. The cells must differ while the elements are the same nodes, so only the
        // cells are copied.
        for (NODE a = copy, b = list; is_cons(a) && is_cons(b); a = cdr(a), b = cdr(b)) {
            EXPECT_NE(a, b);
            EXPECT_EQ(car(a), car(b));
        }
    }
}

TEST_F(ListPrims, LeaveNoNodesBehind) {
    size_t before = mem_nodes_used();
    {
        NodeRef list(cons_list(cons_list(word("a"), word("b")), word("cd"), NIL));
        NODE (*prims[])(NODE) = {lfirst, lbutfirst, llast, lbutlast, lfirsts, lbfs, lcount};
        // The single argument is a list of a word and a non-empty list, so firsts and butfirsts
        // find something to take from both members.
        for (auto prim : prims)
            NodeRef r(prim(NodeRef(cons_list(cons_list(word("xy"), list)))));
        NodeRef s(lsentence(NodeRef(cons_list(list, word("e"), list))));
        NodeRef w(lword(NodeRef(cons_list(word("ab"), make_intnode(12), make_floatnode(0.5)))));
        NodeRef f(
            lform(NodeRef(cons_list(make_floatnode(3.14159), make_intnode(8), make_intnode(2)))));
        // Width 8 with 2 decimals: "3.14" is 4 characters, so 4 blanks go in front.
        EXPECT_EQ(node_to_utf8(f), "    3.14");
        NodeRef arr(larray(NodeRef(cons_list(make_intnode(3)))));
        NodeRef set(lsetitem(NodeRef(cons_list(make_intnode(2), arr, list))));
        NodeRef m(lmemberp(NodeRef(cons_list(word("cd"), list))));
        // A circular list: counted cells that point back at the head.
        NodeRef ring(cons_list(word("r"), word("s")));
        // Points the last cell back at the first. The search below still ends, because "s" is the
        // second member.
        NodeRef closed(l_setbf(NodeRef(cons_list(cdr(ring), ring))));
        NodeRef found(lmemberp(NodeRef(cons_list(word("s"), ring))));
        // Opens the ring again. Cells that refer to each other in a circle keep their counts above
        // zero, so without this step they would stay behind and the final check would fail.
        NodeRef opened(l_setbf(NodeRef(cons_list(cdr(ring), NIL))));
    }
    // Stands outside the inner block, so the references made there have been released by now.
    EXPECT_EQ(mem_nodes_used(), before);
}
} // namespace
