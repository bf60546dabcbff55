// Help pages: every primitive of the table has one, the shipped pages read without
// problems, the page format (aliases, case, examples, cross-references, the index), and
// the "help" primitive's keys as the front end receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/init.h"
#include "core/primtab.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/help.h"
#include "prims/print.h"

namespace {
namespace fs = std::filesystem;

// Compares exactly, letter case included, whereas HelpBook::find ignores case. The tests below
// therefore call both: find shows that a name opens some page, has shows that this page spells the
// name the same way.
bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(HelpPages, EveryPrimitiveHasAPageNamingIt) {
    const HelpBook &book = help_book();
    ASSERT_FALSE(book.empty()) << "no help folder among the data folders";
    // Walks the primitive table itself, so a primitive added there without a page fails here. The
    // ASSERT on p stops the test at the first missing page, because the checks after it
    // dereference the pointer.
    for (size_t i = 0; i < prims_count; i++) {
        const HelpPage *p = book.find(prims[i].name);
        ASSERT_NE(p, nullptr) << "no help page for " << prims[i].name;
        EXPECT_TRUE(has(p->names, prims[i].name)) << prims[i].name << " opens " << p->key;
        EXPECT_FALSE(p->usage.empty()) << prims[i].name;
        EXPECT_FALSE(p->body.empty()) << prims[i].name;
    }
    // Turns each problem into a failure of its own without stopping, so one run shows the whole
    // list.
    for (const std::string &problem : book.problems())
        ADD_FAILURE() << problem;
    for (const char *topic : {"index", "commander", "editor", "menus", "turtle"})
        EXPECT_NE(book.find(topic), nullptr) << topic;
}

// Getting started reads from one lesson to the next: each lesson's "See also" names the
// one after it.
TEST(HelpPages, EachLessonLeadsToTheNext) {
    const HelpBook &book = help_book();
    const HelpPage *tutorial = book.find("tutorial");
    ASSERT_NE(tutorial, nullptr);
    const std::vector<std::string> &lessons = tutorial->pages;
    // With fewer than two lessons the loop below would compare nothing and the test would pass
    // without having checked any link.
    ASSERT_GE(lessons.size(), 2u);
    // The bound leaves out the last lesson, which has no successor. For lessons a, b, c it checks
    // that a's see list holds b and that b's holds c.
    for (size_t i = 0; i + 1 < lessons.size(); i++)
        EXPECT_TRUE(has(book.find(lessons[i])->see, lessons[i + 1])) << lessons[i];
}

// Every procedure the library's files define (with to or .macro) has a page naming it.
TEST(HelpPages, EveryLibraryProcedureHasAPageNamingIt) {
    const HelpBook &book = help_book();
    std::vector<std::string> dirs = library_dirs();
    // Takes the first data folder that exists on disk; entries of library_dirs() that are not
    // directories are passed over, and those after the match are not looked at.
    auto dir = std::find_if(dirs.begin(), dirs.end(),
                            [](const std::string &d) { return fs::is_directory(d); });
    ASSERT_NE(dir, dirs.end()) << "no library folder among the data folders";
    size_t defined = 0;
    for (const auto &file : fs::directory_iterator(*dir)) {
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string head, name;
            // A definition is recognised by its first word alone. The >> operator skips leading
            // blanks, so an indented "to" counts too, while a line with fewer than two words is
            // skipped. For "to map :f :list" the name is "map" and the inputs are left unread.
            if (!(words >> head >> name) || (head != "to" && head != ".macro")) continue;
            defined++;
            const HelpPage *p = book.find(name);
            ASSERT_NE(p, nullptr) << "no help page for " << name << " of " << file.path();
            EXPECT_TRUE(has(p->names, name)) << name << " opens " << p->key;
            EXPECT_EQ(p->topic, "library") << name;
        }
        // The file's own name must open a page as well, whatever procedures were found inside the
        // file.
        EXPECT_NE(book.find(file.path().filename().string()), nullptr) << file.path();
    }
    // Guards against passing on nothing: an almost empty folder, or definitions the loop above no
    // longer recognises, would otherwise go unnoticed.
    EXPECT_GT(defined, 20u);
}

// The README's list of the library names every page of the library topic but the
// helpers' page, and nothing else of it.
TEST(HelpPages, TheReadmeListsTheLibrary) {
    const HelpBook &book = help_book();
    std::ifstream in(fs::path(TESSALY_SCRIPT_DIR) / ".." / ".." / "README.md");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t from = text.find("The library's procedures");
    ASSERT_NE(from, std::string::npos);
    from = text.find("\n- ", from); // the list itself, up to the next blank line
    // If no blank line follows, find gives npos, the count becomes very large and substr simply
    // takes the rest of the text.
    std::string list = text.substr(from, text.find("\n\n", from) - from);
    std::vector<std::string> listed;
    // Here b stands on an opening backquote and e on the closing one. In "`for`, `map`" b is 0 and
    // e is 4, so the name is the 3 characters from 1. Setting b to e then makes the loop's next
    // search start behind the closing quote, which keeps the pairs in step.
    for (size_t b = list.find('`'); b != std::string::npos; b = list.find('`', b + 1)) {
        size_t e = list.find('`', b + 1);
        std::string name = list.substr(b + 1, e - b - 1);
        const HelpPage *p = book.find(name);
        // Stores the page's key, not the name as written, so an alias in the README counts for its
        // page. Quoted words that open no page, or a page of another topic, are ignored.
        if (p && p->topic == "library") listed.push_back(p->key);
        b = e;
    }
    std::sort(listed.begin(), listed.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it. Two names of one
    // page leave a single key.
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    // A copy, because the list is shortened and sorted for the comparison while the book stays
    // const.
    std::vector<std::string> pages = book.find("library")->pages;
    pages.erase(std::remove(pages.begin(), pages.end(), "template.round"), pages.end());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(listed, pages);
}

// Fixture for books built from small page files written into a fresh directory, so the format is
// tested apart from the shipped pages.
class HelpFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tessaly-help-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so the template has to be a writable
        // string, and dir_ is set from it after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string &name, const std::string &text) {
        // Binary mode keeps the line ends as given, which the CR LF pages below depend on.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_;
};

TEST_F(HelpFormat, PagesAliasesExamplesAndTheIndex) {
    // The topic's lines end in CR LF and the pages' lines in LF; both must read alike within one
    // file. The title also holds < and >, for the HTML check further down.
    write("2-moves.txt", "@topic moves Moving <about>\r\n"
                         "Intro line.\r\n"
                         "@page forward fd\n"
                         "@usage forward distance\n"
                         "\n"
                         "Moves the\n"
                         "turtle on.\n"
                         "\n"
                         "  fd 10 & more\n"
                         "\n"
                         "@see back\n"
                         "@page back BK\n"
                         "@usage back distance\n"
                         "Moves it back.\n");
    // Written second, yet topics() must list it first, in line with the numbers that begin the
    // file names.
    write("1-index.txt", "@topic index Front page\nWelcome.\n");
    // Holds a valid directive, but its name does not end in .txt, so "ignored" must find nothing.
    write("notes.md", "@topic ignored Not a page file\n");
    HelpBook book;
    ASSERT_TRUE(book.load_dir(dir_.string()));
    EXPECT_TRUE(book.problems().empty());

    // Every name finds its page, letter case and surrounding blanks ignored.
    for (const char *key : {"fd", "FD", " Forward ", "forward"})
        ASSERT_NE(book.find(key), nullptr) << key;
    EXPECT_EQ(book.find("FD")->key, "forward");
    EXPECT_EQ(book.find("bk")->key, "back");
    EXPECT_EQ(book.find("")->key, "index");
    EXPECT_EQ(book.find("MOVES")->key, "moves");
    EXPECT_EQ(book.find("ignored"), nullptr);
    EXPECT_EQ(book.find("nosuch"), nullptr);
    EXPECT_EQ(book.topics(), (std::vector<std::string>{"index", "moves"}));

    const HelpPage &fd = *book.find("fd");
    EXPECT_EQ(fd.title, "forward, fd");
    EXPECT_EQ(fd.topic, "moves");
    // Plain text keeps the page's line breaks and the example's indent, whereas the HTML below
    // joins the paragraph into one line, strips the indent and escapes & and <.
    EXPECT_EQ(book.plain_text(fd), "forward, fd\n  forward distance\n\nMoves the\nturtle on.\n\n"
                                   "  fd 10 & more\n\nSee also: back\n");
    std::string html = book.html(fd);
    EXPECT_NE(html.find("<p>Moves the turtle on.</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<pre>fd 10 &amp; more\n</pre>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"help:back\">back</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"help:moves\">Moving &lt;about&gt;</a>"), std::string::npos);

    // The topic lists its pages' names; the index lists the topics and every name.
    EXPECT_NE(book.plain_text(*book.find("moves")).find("forward fd back bk"), std::string::npos);
    std::string index = book.plain_text(*book.find(""));
    // Comparing rfind at position 0 with 0 tests how the text starts. The underline is as long as
    // the title: 10 characters, 10 equal signs.
    EXPECT_EQ(index.rfind("Front page\n==========\n\nWelcome.\n", 0), 0u) << index;
    EXPECT_NE(index.find("moves       Moving <about>\n"), std::string::npos) << index;
    // Names and aliases of different pages stand in one alphabetical list here, while the topic
    // above keeps them in page order.
    EXPECT_NE(index.find("  back bk fd forward\n"), std::string::npos) << index;
}

TEST_F(HelpFormat, ProblemsAreReportedAndTheFirstPageKeepsItsName) {
    // The first page claims both fd and forward. The second asks for forward again, and the third
    // asks for fd, so it is left with bk alone. Reading goes on after each problem, since the
    // later ones must be reported too.
    write("a.txt", "stray text\n@topic index I\n@page fd forward\none\n@see nowhere\n"
                   "@page forward\ntwo\n@page bk fd\nthree\n@bogus x\n");
    HelpBook book;
    ASSERT_TRUE(book.load_dir(dir_.string()));
    EXPECT_EQ(book.find("forward")->body, std::vector<std::string>{"one"});
    EXPECT_EQ(book.find("bk")->names, std::vector<std::string>{"bk"});
    std::string all;
    for (const std::string &p : book.problems())
        all += p + "\n";
    for (const char *what :
         {"a.txt:1: text before", "\"forward\" has a page already", "\"fd\" has a page already",
          "unknown directive @bogus", "see also \"nowhere\""})
        EXPECT_NE(all.find(what), std::string::npos) << what << " in\n" << all;

    HelpBook none;
    EXPECT_FALSE(none.load_dir((dir_ / "missing").string()));
    EXPECT_TRUE(none.empty());
}

// A Run link carries the lines the page's examples need (its @setup lines) before the
// example's own, so the example runs in a fresh workspace; output lines and @norun pages
// give no link.
TEST_F(HelpFormat, RunLinksCarryThePagesSetupLines) {
    write("a.txt", "@topic index I\n"
                   "@page po\n@setup to sq\n@setup fd 1\n@setup end\nPrints.\n\n  po \"sq\n    to "
                   "sq\n\n  po names\n"
                   "@page fd\nMoves.\n\n  fd 10\n"
                   "@page menus\n@norun\n@setup make \"x 1\n  File Load\n");
    HelpBook book;
    ASSERT_TRUE(book.load_dir(dir_.string()));
    auto links = [&](const char *key) {
        std::vector<std::string> found;
        const std::string html = book.html(*book.find(key));
        // The text searched for is 10 characters long, so at + 10 is where the link's own text
        // begins. It runs to the next double quote; quotes inside the link are written %22 and
        // cannot end it early.
        for (size_t at = html.find("href=\"run:"); at != std::string::npos;
             at = html.find("href=\"run:", at + 1))
            found.push_back(html.substr(at + 10, html.find('"', at + 10) - at - 10));
        return found;
    };
    // In these links %20 is a blank, %0A a line end and %22 a double quote. The first is the three
    // setup lines followed by po "sq. The deeper indented "to sq" is output and stays out, and the
    // blank line before "po names" starts a second example with the same setup.
    EXPECT_EQ(links("po"), (std::vector<std::string>{"to%20sq%0Afd%201%0Aend%0Apo%20%22sq%0A",
                                                     "to%20sq%0Afd%201%0Aend%0Apo%20names%0A"}));
    EXPECT_EQ(links("fd"), std::vector<std::string>{"fd%2010%0A"});
    // The page has a setup line and an indented line, but @norun outweighs both.
    EXPECT_TRUE(links("menus").empty());
}

// Records the keys "help" hands to the front end.
class RecordingHost : public StringHost {
  public:
    std::vector<std::string> keys;
    void show_help(const std::string &key) override { keys.push_back(key); }
};

TEST(HelpPrimitive, HandsItsKeyToTheFrontEnd) {
    init();
    RecordingHost h;
    set_host(&h);
    do_execution("help");
    // The key arrives as typed, capitals included. The print behind it must still run, which shows
    // that help takes one input here and leaves the rest of the line alone.
    do_execution("help \"FD print \"next");
    do_execution("(help [turtle graphics])");
    do_execution("help 3");
    // The host is a local object, so it is unhooked before it goes out of scope.
    set_host(nullptr);
    EXPECT_EQ(h.keys, (std::vector<std::string>{"", "FD", "turtle graphics", "3"}));
    EXPECT_EQ(h.output, "next\n");
}

// Uses StringHost as it is, without overriding show_help, so the page itself arrives as console
// output.
TEST(HelpPrimitive, TerminalShowsThePlainPageOnTheConsole) {
    init();
    StringHost h;
    set_host(&h);
    do_execution("help \"Fd");
    flush_console();
    std::string fd = h.output;
    // Cleared so that the index check below sees the second command's text alone.
    h.output.clear();
    do_execution("help");
    flush_console();
    set_host(nullptr);
    EXPECT_EQ(fd, help_book().plain_text(*help_book().find("forward")));
    EXPECT_EQ(h.output.rfind(help_book().find("index")->title + "\n", 0), 0u) << h.output;
}
} // namespace
