// The Commander: command lines and their output in the history, line splitting, the
// history keys, Halt, Pause and the console prompts with their mode captions.
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>

#include "frontend/helpwind.h"

#include "support.h"

using namespace frontend_testing;

namespace {
using Lines = std::vector<std::string>;

// One case: the lines are executed in order, and expected is the whole history afterwards, with
// the command lines themselves included.
struct HistoryCase {
    const char *name;
    std::vector<QString> lines;
    Lines expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const HistoryCase &c, std::ostream *os) { *os << c.name; }

class CommanderHistory : public Desktop, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(CommanderHistory, ShowsTheCommandLinesAndTheirOutput) {
    for (const QString &line : GetParam().lines)
        execute(line);
    EXPECT_EQ(history(), GetParam().expected);
    // Executing a line must also empty the input line, or the next command would be added to the
    // old text.
    EXPECT_TRUE(commander()->input()->text().isEmpty());
}

// With 300 characters the word passes the limit of 254 once: its output takes a line of 254 and a
// line of 46, while the echoed command, longer still, stays one line.
const std::string word300(300, 'a');

// The last argument makes each case's name part of its test name, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommanderHistory,
    ::testing::Values(
        HistoryCase{"EmptyLineDoesNothing", {""}, {}},
        HistoryCase{"PrintedNumber", {"print 1"}, {"print 1", "1"}},
        HistoryCase{"TypeThenPrintMakeOneLine",
                    {"type \"abc print \"def"},
                    {"type \"abc print \"def", "abcdef"}},
        HistoryCase{"PendingTypeWaitsForTheNextLineFeed",
                    {"type \"abc", "print \"def"},
                    {"type \"abc", "print \"def", "abcdef"}},
        HistoryCase{"LongLineSplitsAt254",
                    {QString::fromStdString("print \"" + word300)},
                    {"print \"" + word300, std::string(254, 'a'), std::string(46, 'a')}},
        HistoryCase{
            "ErrorMessage", {"print :nothing"}, {"print :nothing", "nothing has no value"}}),
    [](const auto &info) { return std::string(info.param.name); });

using Commander = Desktop;

TEST_F(Commander, TheHistoryKeepsTheNewestLines) {
    // The line numbers below follow from this limit. The command and its 10005 outputs make 10006
    // lines, so the oldest six go: the command and the numbers 1 to 5.
    ASSERT_EQ(TMyCommandWindow::max_history_lines, 10000);
    execute("noyield repeat 10005 [print repcount] yield");
    Lines lines = history();
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.front(), "6");
    EXPECT_EQ(lines.back(), "10005");
    execute("print \"more");
    lines = history();
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.front(), "8"); // the line itself and its output
    EXPECT_EQ(lines.back(), "more");
}

TEST_F(Commander, DoubleClickRunsAHistoryLineAgain) {
    execute("print 1");
    QListWidget *list = commander()->history();
    // Row 0 is the echoed command, not its output. An item view gets its mouse events through the
    // viewport, and visualItemRect is in the viewport's coordinates.
    QListWidgetItem *first = list->item(0);
    const QPoint at = list->visualItemRect(first).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(history(), (Lines{"print 1", "1", "print 1", "1"}));
}

TEST_F(Commander, ArrowKeysMoveBetweenTheInputLineAndTheHistory) {
    execute("print 1");
    execute("print 2");
    QLineEdit *edit = commander()->input();
    QListWidget *list = commander()->history();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(commander()->focusWidget(), list);
    // The rows are "print 1", "1", "print 2" and "2". Selecting a row copies its text to the input
    // line, so Up from row 2 then gives "1".
    list->setCurrentRow(2); // "print 2"
    EXPECT_EQ(edit->text(), "print 2");
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "1");
    // Left moves only the focus: the recalled text stays in the input line, ready to be edited.
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(commander()->focusWidget(), edit);
    EXPECT_EQ(edit->text(), "1");
}

TEST_F(Commander, UpRecallsTheNewestLineFirstThenOlderOnes) {
    execute("print 1");
    execute("print 2");
    QLineEdit *edit = commander()->input();
    edit->setFocus();
    // Recalling a line replaces whatever was typed so far.
    QTest::keyClicks(edit, "half typed");
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "2");
    // The first Up has moved the focus to the list, so the following keys are sent there and not
    // to the input line.
    QTest::keyClick(commander()->history(), Qt::Key_Up);
    EXPECT_EQ(edit->text(), "print 2");
    QTest::keyClick(commander()->history(), Qt::Key_Right);
    // Back in the input line, Up starts again at the newest line.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "2");
}

TEST_F(Commander, ALongLineCanBeScrolledToAndIsShownWhole) {
    // The window is made narrow so that the long line cannot fit in the list.
    commander()->resize(400, 200);
    execute("print 1");
    const QString long_line = "print \"" + QString(200, 'w');
    execute(long_line);
    QListWidget *list = commander()->history();
    EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
    QScrollBar *h = list->horizontalScrollBar();
    // This is the part of the line that sticks out of the viewport. The scroll range must be at
    // least that long for the end of the line to come into view.
    const int needed = list->fontMetrics().horizontalAdvance(long_line) - list->viewport()->width();
    EXPECT_GE(h->maximum(), needed);
}

// A click that comes through the window system, where a modal window blocks input to
// the windows it is modal over (a direct click() would get through any modal window).
void click_as_the_user(QPushButton *b) {
    // The event goes to the native window, so the button's centre is mapped to window coordinates.
    // The window must have been shown, since windowHandle is null before the native window exists.
    QTest::mouseClick(b->window()->windowHandle(), Qt::LeftButton, {},
                      b->mapTo(b->window(), b->rect().center()));
}

TEST_F(Commander, HaltCanBeClickedWhileAPromptWaits) {
    // Halt clicked on a prompt; a click that cannot reach the button fails the test and
    // gives the prompt up, so the test does not wait for ever.
    auto halt = [this](QWidget *prompt) {
        click_as_the_user(control(commander(), CommanderControl::Halt));
        // The timer runs only if the prompt keeps the event loop going. The QPointer becomes null
        // when the prompt is destroyed, so a late timer finds nothing to do.
        QTimer::singleShot(1000, [this, p = QPointer<QWidget>(prompt)] {
            if (!p || !p->isVisible()) return;
            ADD_FAILURE() << "Halt could not be clicked while the prompt waited";
            request_halt();
            window()->abandon_input();
        });
    };
    ModalAnswers answers({halt});
    execute("to bar");
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A Halt still pending here would stop the next line as well; the print below checks that it
    // runs.
    EXPECT_EQ(halt_flag, 0);
    execute("print \"after");
    EXPECT_EQ(history().back(), "after");

    // The prompt of a pause: Halt ends the paused line too.
    QTimer::singleShot(0, [this] { control(commander(), CommanderControl::Pause)->click(); });
    ModalAnswers pause({halt});
    execute("forever [make \"x 1]");
    EXPECT_TRUE(pause.all_used());
    // The history still holds the lines from the first half of the test, so only the last three
    // are compared.
    const Lines lines = history();
    const Lines tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (Lines{"Pausing...", "", "Stopping..."}));
    EXPECT_EQ(halt_flag, 0);
    execute("print \"again");
    EXPECT_EQ(history().back(), "again");
}

TEST_F(Commander, CarriesTheMenusAndTheirShortcutsWork) {
    auto *bar = commander()->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (QAction *a : bar->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Bitmap", "&Help"}));
    // Shortcuts are delivered only in the active window, so the test waits for the activation
    // before it sends keys.
    commander()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(commander()));
    QLineEdit *edit = commander()->input();

    // F1: the page of the word at the cursor.
    edit->setFocus();
    QTest::keyClicks(edit, "repeat 4 [fd 10]");
    // Position 11 lies between the "f" and the "d" of "fd". The page found is that of the full
    // name, "forward".
    edit->setCursorPosition(11);
    QTest::keyClick(edit, Qt::Key_F1);
    auto *help = window()->findChild<TMyHelpWindow *>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->CurrentKey(), "forward");
    help->close();
    // The help window may have taken the activation, and the shortcuts below need it back.
    commander()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(commander()));

    edit->clear();
    // This gives File New a procedure to remove; afterwards "print procedures" prints an empty
    // list, which is an empty line.
    execute("define \"sq [[] [fd 1]]");
    QTest::keySequence(edit, QKeySequence::New); // File New
    execute("print procedures");
    EXPECT_EQ(history().back(), "");
    // No answer is prepared for a prompt here, so the dirty flag is cleared and Exit must close
    // the window straight away.
    top_level.IsDirty = 0;
    QTest::keyClick(edit, Qt::Key_Q, Qt::ControlModifier); // File Exit
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(Commander, HaltStopsARunningLoop) {
    // The click arrives through the event pump the running loop keeps turning.
    QTimer::singleShot(0, [this] { control(commander(), CommanderControl::Halt)->click(); });
    execute("forever [make \"x 1]");
    EXPECT_EQ(history(), (Lines{"forever [make \"x 1]", "Stopping..."}));
    EXPECT_EQ(halt_flag, 0);
    execute("print \"after");
    EXPECT_EQ(history().back(), "after");
}

TEST_F(Commander, HaltWhileNothingRunsIsIgnored) {
    // The request must not be kept for later, or it would end the "print 5" that follows.
    control(commander(), CommanderControl::Halt)->click();
    execute("print 5");
    EXPECT_EQ(history(), (Lines{"print 5", "5"}));
}

TEST_F(Commander, HaltGivesUpAConsolePrompt) {
    // Halt at the pause's prompt ends the paused line; an error in a line typed there only
    // ends that line, and the pause goes on. The prompt is modal to the main window only:
    // the Commander's buttons stay usable.
    auto halt = [this](QWidget *) {
        QTest::mouseClick(control(commander(), CommanderControl::Halt), Qt::LeftButton);
    };
    ModalAnswers answers({ModalAnswers::type("print :nothing"), halt});
    execute("pause print \"not.reached");
    EXPECT_TRUE(answers.all_used());
    // Each pause prompt leaves one empty line in the history, whether it is answered or halted;
    // hence the two here.
    EXPECT_EQ(history(), (Lines{"pause print \"not.reached", "Pausing...", "",
                                "nothing has no value", "", "Stopping..."}));
}

TEST_F(Commander, PromptsCarryTheModeCaption) {
    // The answers are used in order, one for each prompt. After "print 7" the pause asks again,
    // and "continue" ends it.
    ModalAnswers answers({ModalAnswers::type("print 7"), ModalAnswers::type("continue")});
    execute("pause");
    EXPECT_EQ(answers.captions(), (Lines{"Pause Mode (Enter CONTINUE to Exit)",
                                         "Pause Mode (Enter CONTINUE to Exit)"}));
    EXPECT_EQ(history(), (Lines{"pause", "Pausing...", "", "7", ""}));

    // The first answer becomes the body of the procedure and "end" closes the definition, so
    // running "five" prints 5.
    ModalAnswers to_lines({ModalAnswers::type("print 5"), ModalAnswers::type("end")});
    execute("to five");
    execute("five");
    EXPECT_EQ(to_lines.captions(),
              (Lines{"To Mode (Enter END to Exit)", "To Mode (Enter END to Exit)"}));
    EXPECT_EQ(history().back(), "5");
}

// A question typed without a line feed is not in the history yet: the prompt shows it,
// and it still starts the history line of what is printed next.
TEST_F(Commander, APromptShowsTheQuestionTypedBeforeIt) {
    Lines labels;
    auto label_then = [&labels](const QString &answer) {
        // The answer is captured by value because the returned function runs long after
        // label_then's argument is gone. The label is read before answering, since the answer
        // closes the prompt.
        return [&labels, answer](QWidget *w) {
            labels.push_back(w->findChild<QLabel *>("4091")->text().toStdString());
            ModalAnswers::type(answer)(w);
        };
    };
    ModalAnswers answers({label_then("Ann"), label_then("7")});
    execute("type [Your name?] make \"n readlist print se [Hello] :n");
    execute("print readword");
    // The first command ends its output with a line feed, so no question is pending at the second
    // prompt and it shows the default label.
    EXPECT_EQ(labels, (Lines{"Your name?", "Input:"}));
    EXPECT_EQ(history(), (Lines{"type [Your name?] make \"n readlist print se [Hello] :n",
                                "Your name?Hello Ann", "print readword", "7"}));
}

TEST_F(Commander, PauseButtonPausesARunningLoop) {
    QTimer::singleShot(0, [this] { control(commander(), CommanderControl::Pause)->click(); });
    // The loop has no end of its own and "continue" would resume it, so the second answer throws
    // to top level to leave both the pause and the loop.
    ModalAnswers answers(
        {ModalAnswers::type("print \"inside"), ModalAnswers::type("throw \"toplevel")});
    execute("forever [make \"x 4]");
    EXPECT_EQ(answers.captions().front(), "Pause Mode (Enter CONTINUE to Exit)");
    EXPECT_EQ(history(), (Lines{"forever [make \"x 4]", "Pausing...", "", "inside", ""}));
    EXPECT_EQ(halt_flag, 0);
}

TEST_F(Commander, ButtonsNameTheirNextAction) {
    QPushButton *trace = control(commander(), CommanderControl::Trace),
                *yield = control(commander(), CommanderControl::Yield);
    EXPECT_EQ(trace->text(), "Trace");
    trace->click();
    EXPECT_EQ(trace->text(), "UnTrace");
    EXPECT_EQ(ev.traceflag, 1);
    trace->click();
    EXPECT_EQ(trace->text(), "Trace");
    EXPECT_EQ(ev.traceflag, 0);

    // Yielding is on at the start, so the button offers to turn it off.
    EXPECT_EQ(yield->text(), "NoYield");
    yield->click();
    EXPECT_EQ(yield->text(), "Yield");
    EXPECT_EQ(yield_flag, 0);
    // The commands must change the button's text just as a click does.
    execute("yield");
    EXPECT_EQ(yield->text(), "NoYield");
    execute("noyield");
    EXPECT_EQ(yield->text(), "Yield");
}

TEST_F(Commander, LayoutKeepsTheButtonsInTwoColumnsAtTheRight) {
    commander()->resize(600, 200);
    // The width is read back from the window and not assumed to be the 600 asked for.
    const int W = commander()->width();
    QPushButton *halt = control(commander(), CommanderControl::Halt),
                *trace = control(commander(), CommanderControl::Trace);
    QPushButton *execute_button = control(commander(), CommanderControl::Execute);
    const int b = trace->width();
    // QRect's right() is x + width - 1, hence the extra 1. With W = 600 and b = 50, Trace covers
    // 546 to 595, Halt starts at 496 directly to its left, and the history is 490 wide.
    EXPECT_EQ(trace->geometry().right(), W - 4 - 1);
    EXPECT_EQ(halt->x(), W - 2 * b - 4);
    EXPECT_EQ(execute_button->width(), 2 * b);
    EXPECT_EQ(commander()->history()->width(), W - 2 * b - 10);
    EXPECT_EQ(commander()->input()->geometry().bottom(), commander()->height() - 2 - 1);
}
} // namespace
