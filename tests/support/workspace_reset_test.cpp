// The harness's workspace reset: what a line changes in the session's state (names and
// their flags, the turtle and pen, the printer, the open files, the evaluator's flags) is
// back as init left it, so that no suite or script case sees what another one did.
#include <gtest/gtest.h>

#include <string>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/eval.h"
#include "graphics/graphics.h"
#include "graphics/ibmterm.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"
#include "support/console.h"
#include "support/temp_dir.h"
#include "support/workspace_reset.h"

namespace {
NODE name(const char *text) { return intern(make_strnode_utf8(text)); }

TEST(WorkspaceReset, PutsBackNamesTurtlePenPrinterFilesAndFlags) {
    TempDir dir;
    StringHost console;
    const std::string file = dir.file("out.txt");
    run_lines(console, "define \"resetproc [[] [print 1]]\n"
                       "make \"resetvar 5\n"
                       "pprop \"resetword \"colour \"red\n"
                       "trace \"forward\n"
                       "forward 40 right 90 penup setpencolor [10 20 30]\n"
                       "openwrite \"" +
                           file + "\nsetwrite \"" + file);
    // Set directly: no line leaves them set once it has finished.
    printer.print_backslashes = 1;
    traceflag = 1;
    ift_iff_flag = 1;
    ASSERT_NE(proc_of(name("resetproc")), Unbound);
    ASSERT_TRUE(flagp(name("forward"), FLAG_PROC_TRACED));
    ASSERT_EQ(turtle.y, 40);
    ASSERT_NE(pen.current_vis, 0);
    ASSERT_NE(printer.writer, &console_out);
    ASSERT_FALSE(file_streams.open.empty());

    workspace_restore();
    set_host(nullptr);

    EXPECT_EQ(proc_of(name("resetproc")), Unbound);
    EXPECT_EQ(value_of(name("resetvar")), Unbound);
    EXPECT_EQ(plist_of(name("resetword")), NIL);
    EXPECT_FALSE(flagp(name("forward"), FLAG_PROC_TRACED));
    EXPECT_EQ(turtle.x, 0);
    EXPECT_EQ(turtle.y, 0);
    EXPECT_EQ(turtle.heading, 0);
    EXPECT_EQ(pen.current_vis, 0);
    EXPECT_EQ(pen.dpenr, 0);
    EXPECT_EQ(printer.print_backslashes, 0);
    EXPECT_EQ(printer.writer, &console_out);
    EXPECT_TRUE(file_streams.open.empty());
    EXPECT_EQ(traceflag, 0);
    EXPECT_EQ(ift_iff_flag, -1);
}
} // namespace
