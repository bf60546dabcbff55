// Property lists seen from C++: "plist" hands out a copy, and a traced property list
// reports each "pprop" with the procedure and line it ran in.
#include <gtest/gtest.h>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "core/plist.h"
#include "host/host.h"
#include "prims/print.h"
#include "support/console.h"

namespace {
class PropertyLists : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
    void SetUp() override { set_host(&host_); }
    void TearDown() override {
        flush_console();
        set_host(nullptr);
    }
    std::string run(const char *line) { return run_lines(host_, line); }
    StringHost host_;
};

TEST_F(PropertyLists, PlistOutputsACopyOfTheCells) {
    run("pprop \"plistcopyword \"a [x y]");
    NODE obj = intern(make_strnode_utf8("plistcopyword"));
    NodeRef args(cons(obj, NIL));
    NodeRef copy(lplist(args));
    ASSERT_NE(copy.get(), plist_of(obj));
    setcar(copy, make_strnode_utf8("changed"));
    EXPECT_EQ(run("show plist \"plistcopyword"), "[a [x y]]\n");
    // The values are shared, not copied.
    EXPECT_EQ(cadr(copy.get()), cadr(plist_of(obj)));
}

TEST_F(PropertyLists, TracedPpropNamesTheProcedureAndLine) {
    setflag(intern(make_strnode_utf8("plisttraced")), FLAG_PLIST_TRACED);
    EXPECT_EQ(run("pprop \"plisttraced \"size 3"), "Pprop \"plisttraced \"size 3\n");
    run("define \"plisttrace_proc [[] [pprop \"plisttraced \"hue [dark red]]]");
    EXPECT_EQ(run("plisttrace_proc"), "Pprop \"plisttraced \"hue [dark red] in plisttrace_proc\n"
                                      "[pprop \"plisttraced \"hue [dark red]]\n");
    EXPECT_EQ(run("show plist \"plisttraced"), "[hue [dark red] size 3]\n");
}
} // namespace
