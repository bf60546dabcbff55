// Words and numbers: the number syntax, the copiers, joined words and their buffers, and
// the object table's spellings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"

namespace {
// Checks how text becomes words, numbers and interned objects. Each test builds string nodes with
// `word`, passes them to one conversion or to `intern`, and compares the kind, the spelling or the
// identity of the result. Identity matters most for interning: each spelling has its own node,
// while `same_object` tells whether two spellings share a record.
class Words : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
};

NODE word(const char *text) { return make_strnode_utf8(text); }

TEST_F(Words, NumberSyntaxTellsIntegerFromFloatingForm) {
    struct Case {
        const char *text;
        int kind;
    } cases[] = {{"12", 1}, {"-7", 1},  {"12.", 1},   {"1e", 1},     {"1E+", 1},
                 {".5", 2}, {"1.5", 2}, {"1e5", 2},   {"-.5e-3", 3}, {"-", 0},
                 {".", 0},  {"e5", 0},  {"1.2.3", 0}, {"+5", 0},     {"", 0}};
    for (const Case &c : cases) {
        NodeRef w(word(c.text));
        EXPECT_EQ(numberp(w), c.kind) << c.text;
    }
    NodeRef fifty(word("12345678901234567890123456789012345678901234567890"));
    EXPECT_EQ(numberp(fifty), 0);
}

TEST_F(Words, ConversionPicksIntegerOrDouble) {
    // Ten digits already give a double, although 1234567890 would fit in 32 signed bits.
    NodeRef nine(word("123456789")), ten(word("1234567890")), signed9(word("-12345678"));
    NodeRef n9(cnv_node_to_numnode(nine)), n10(cnv_node_to_numnode(ten));
    NodeRef ns(cnv_node_to_numnode(signed9));
    EXPECT_EQ(nodetype(n9), NODE_INT);
    EXPECT_EQ(nodetype(n10), NODE_FLOAT);
    EXPECT_EQ(nodetype(ns), NODE_INT);
    NodeRef list(cons(word("a"), NIL));
    EXPECT_EQ(cnv_node_to_strnode(list), Unbound);
}

TEST_F(Words, MendingDropsBarsQuotesSpecialsAndReadsNothingPastTheWord) {
    const std::u32string src = U"a|b c|d";
    NodeRef mended(
        make_mended_strnode(src.data(), src.data() + src.size(), 5, NODE_VBAR_STRING, true));
    ASSERT_EQ(getstrlen(mended), 5u);
    const lchar want[] = {U'a', U'b', setparity(U' '), U'c', U'd'};
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(getstrptr(mended)[i], want[i]) << i;
    // A tilde that ends the text is a character, whatever follows it in the buffer.
    const std::u32string longer = U"a||b~\nc";
    NodeRef cut(make_mended_strnode(longer.data(), longer.data() + 5, 3, NODE_VBAR_STRING, true));
    EXPECT_EQ(node_to_utf8(cut), "ab~");
    NodeRef continued(
        make_mended_strnode(longer.data(), longer.data() + 7, 3, NODE_VBAR_STRING, true));
    EXPECT_EQ(node_to_utf8(continued), "abc");
}

// A word grown one character at a time: written in place after its own end while there
// is room, so that only a few buffers are ever made, and each word keeps its text.
TEST_F(Words, JoiningAtTheEndOfAWordWritesInPlaceAndKeepsEarlierWords) {
    const size_t before = mem_nodes_used();
    NodeRef one(word("x"));
    std::vector<NodeRef> kept{NodeRef(word("ab"))};
    std::set<strbuf *> buffers;
    for (int i = 0; i < 10000; i++) {
        kept.emplace_back(join_words(kept.back(), one, NODE_STRING));
        buffers.insert(getstrhead(kept.back()));
    }
    EXPECT_LE(buffers.size(), 14u);
    for (size_t i = 0; i < kept.size(); i += 999)
        EXPECT_EQ(node_to_utf8(kept[i]), "ab" + std::string(i, 'x')) << i;

    // A word that no longer ends its buffer's text is copied; its neighbour is untouched.
    NodeRef base(join_words(kept[0], one, NODE_STRING)), grown(join_words(base, one, NODE_STRING));
    NodeRef other(join_words(base, NodeRef(word("yz")), NODE_VBAR_STRING));
    EXPECT_EQ(getstrhead(grown), getstrhead(base));
    EXPECT_NE(getstrhead(other), getstrhead(base));
    EXPECT_EQ(nodetype(other), NODE_VBAR_STRING);
    EXPECT_EQ(node_to_utf8(grown), "abxx");
    EXPECT_EQ(node_to_utf8(other), "abxyz");
    NodeRef twice(join_words(grown, grown, NODE_STRING));
    EXPECT_EQ(node_to_utf8(twice), "abxxabxx");
    EXPECT_EQ(join_words(Null_Word, Null_Word, NODE_STRING), Null_Word);

    kept.clear();
    one = base = grown = other = twice = NIL;
    EXPECT_EQ(mem_nodes_used(), before);
}

// The piece that never fails gives up where word_piece would take heap memory: a copy of
// a text without a buffer, or a node when the free list is empty.
TEST_F(Words, PiecesThatNeedNoHeapMemoryAndThoseThatDo) {
    NodeRef owned(word("abc"));
    NodeRef program(make_static_strnode("xyz"));
    EXPECT_EQ(word_piece_if_free(owned, 0, 1), char_word('a'));
    EXPECT_EQ(word_piece_if_free(program, 3, 0), Null_Word);
    EXPECT_EQ(word_piece_if_free(program, 1, 2), NIL);
    NodeRef copy(word_piece(program, 1, 2));
    EXPECT_EQ(node_to_utf8(copy), "yz");

    std::vector<NodeRef> taken;
    while (free_list)
        taken.emplace_back(newnode(NODE_CONS));
    EXPECT_EQ(word_piece_if_free(owned, 1, 2), NIL);
    EXPECT_EQ(word_piece_if_free(owned, 2, 1), char_word('c')); // shared: no node needed
    NodeRef window(word_piece(owned, 1, 2));
    EXPECT_EQ(getstrhead(window), getstrhead(owned));
    EXPECT_EQ(node_to_utf8(window), "bc");
}

TEST_F(Words, ZeroLengthStringsAreTheEmptyWord) {
    // With length 0 the null string head does no harm: the result is the shared empty word itself.
    EXPECT_EQ(make_strnode(U"", nullptr, 0, NODE_VBAR_STRING, strnzcpy), Null_Word);
    NodeRef e(word(""));
    EXPECT_EQ(intern(e), Null_Word);
}

TEST_F(Words, SpellingsShareOneRecordButKeepTheirCase) {
    NODE lower = intern(NodeRef(word("forward")));
    NODE upper = intern(NodeRef(word("FORWARD")));
    NODE cap = intern(NodeRef(word("Forward")));
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, cap);
    EXPECT_TRUE(same_object(lower, upper));
    EXPECT_TRUE(same_object(lower, cap));
    EXPECT_EQ(intern(NodeRef(word("forward"))), lower);
    EXPECT_EQ(node_to_utf8(upper), "FORWARD");
    // Beyond ASCII too: the spellings differ in case only by Unicode's simple mappings.
    NODE umlaut = intern(NodeRef(word("Äpfel")));
    EXPECT_TRUE(same_object(umlaut, intern(NodeRef(word("äPFEL")))));
    EXPECT_TRUE(same_object(intern(NodeRef(word("ΣΑΣ"))), intern(NodeRef(word("σας")))));
    EXPECT_FALSE(same_object(intern(NodeRef(word("straße"))), intern(NodeRef(word("STRASSE")))));
    EXPECT_EQ(node_to_utf8(umlaut), "Äpfel");
}

TEST_F(Words, BackslashedSpellingIsItsOwnCaseObject) {
    std::u32string quoted = U"ab";
    quoted[1] = setparity(quoted[1]);
    NodeRef bs(make_strnode(quoted.data(), nullptr, 2, NODE_BACKSLASH_STRING, strnzcpy));
    NODE plain = intern(NodeRef(word("ab")));
    NODE marked = intern(bs);
    EXPECT_NE(plain, marked);
    EXPECT_TRUE(same_object(plain, marked));
    // Interning the marked spelling again must find the same node, not add another.
    EXPECT_EQ(intern(bs), marked);
}

TEST_F(Words, NumbersAndQuotedWordsInternByTheirText) {
    NodeRef twelve(make_intnode(12));
    EXPECT_EQ(node_to_utf8(intern(twelve)), "12");
    NODE a = intern(NodeRef(word("abc")));
    NodeRef q(make_quote(a));
    EXPECT_EQ(node_to_utf8(intern(q)), "\"abc");
}

TEST_F(Words, InvalidUtf8ReadsAsLatin1) {
    // The byte E9 is followed by "z", so it starts no valid sequence and is taken as U+00E9. C3 A9
    // is valid and decodes to the same character.
    std::u32string text = utf8_to_u32("a\xe9z\xc3\xa9");
    EXPECT_EQ(text, U"a\u00e9z\u00e9");
}
} // namespace
