// The harness's workspace reset: what a line changes in the session's state (names and
// their flags, the turtle and pen, the printer, the open files, the evaluator's flags) is
// back as init left it, so that no suite or script case sees what another one did.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "core/mem.h"
#include "eval/eval.h"
#include "graphics/graphics.h"
#include "graphics/ibmterm.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"
#include "support/child.h"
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
    ev.traceflag = 1;
    ev.ift_iff_flag = 1;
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
    EXPECT_EQ(ev.traceflag, 0);
    EXPECT_EQ(ev.ift_iff_flag, -1);
}

TEST(WorkspaceReset, WorksWithNodeMemoryFull) {
    // What an input leaves alive but unreachable (a circular list) outlasts the reset, so
    // leftovers can fill node memory to the end of its reserve. The reset runs outside
    // every line, where an allocation failure has nothing to catch it: it must not need one.
    std::string out = run_in_child(
        [] {
            StringHost console;
            // Running the list builds its tree, so the reset has a generation of trees to
            // make stale; the list outlives the reset like a leftover.
            std::string seen = run_lines(console, "make \"resetvar [print 7]\nrun :resetvar");
            NodeRef leftover(value_of(name("resetvar")));
            mem_set_node_room(10000);
            NodeRef held;
            for (size_t before = 0; before != mem_nodes_used();) {
                before = mem_nodes_used();
                mem_rearm_cap(); // each line's own room, until none is left
                try {
                    for (;;)
                        held = cons(NIL, held.get());
                } catch (const std::bad_alloc &) {
                }
            }
            try {
                workspace_restore();
            } catch (const std::bad_alloc &) {
                return seen + "the reset ran out of memory\n";
            }
            if (value_of(name("resetvar")) != Unbound) seen += "resetvar kept\n";
            held = NIL;
            return seen + run_lines(console, "print \"alive");
        },
        60);
    EXPECT_EQ(out, "7\nalive\n");
}
} // namespace
