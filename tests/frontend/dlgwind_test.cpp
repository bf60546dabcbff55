// Program-built dialogs as real widgets: what the create primitives build and where, the
// callbacks of clicked buttons and stepped scroll bars, deleting subtrees, and deleting a
// dialog from inside its own callback.
#include "support.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include "frontend/dlgwind.h"

using namespace frontend_testing;

namespace {
using Lines = std::vector<std::string>;

// The host is made after the base class has set up the desktop and is destroyed before the desktop
// goes. Tests reach items by name through the static widget_of, not through the member, which only
// keeps the host alive.
class Dialogs : public Desktop {
  protected:
    void SetUp() override {
        Desktop::SetUp();
        dialogs = std::make_unique<TMxDialogHost>();
    }
    void TearDown() override {
        dialogs.reset();
        Desktop::TearDown();
    }
    // Null means either that no item has this name or that the item is of another class, because
    // dynamic_cast gives null for both. Without a template argument the call asks only whether the
    // item exists.
    template <class T = QWidget> T *item(const char *name) const {
        return dynamic_cast<T *>(TMxDialogHost::widget_of(name));
    }
    // deleteLater only posts a DeferredDelete event, and a test body has no running event loop to
    // deliver it. Sending the posted ones by hand lets a test look at the widgets before and after
    // their destruction.
    static void run_deferred_deletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The Trace button is the yardstick for dialog units: its width counts as 34 units and its
    // height as 10, so expected pixels follow from it whatever the font.
    QSize button() const { return control(commander(), CommanderControl::Trace)->size(); }
    // Output lines after the command line itself.
    Lines output_of(const QString &line) {
        // With 5 lines before and 7 after, index 5 is the echoed command and only index 6 is
        // returned. The command has to be echoed, or the start would lie past the end.
        const size_t before = history().size();
        execute(line);
        Lines all = history();
        return Lines(all.begin() + long(before) + 1, all.end());
    }
    std::unique_ptr<TMxDialogHost> dialogs;
};

TEST_F(Dialogs, CreatePrimitivesBuildTheWidgetsInDialogUnits) {
    execute("dialogcreate \"main \"d [My dialog] 34 10 340 100");
    execute("listboxcreate \"d \"l 17 5 68 30");
    execute("staticcreate \"l \"s [<b>plain</b> & text] 0 0 34 10");
    execute("buttoncreate \"d \"b [Go] 100 0 34 10 [print \"pressed]");
    execute("comboboxcreate \"d \"c 150 0 68 40");
    const QSize px = button();

    auto *d = item<TMxWindow>("d");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isWindow());
    EXPECT_EQ(d->parentWidget(), window());
    EXPECT_EQ(d->windowTitle(), "My dialog");
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    // 340 units are ten button widths and 100 units ten button heights.
    EXPECT_EQ(d->size(), QSize(px.width() * 340 / 34, px.height() * 100 / 10));
    EXPECT_FALSE(d->close()); // the user cannot close it
    EXPECT_TRUE(d->isVisible());

    auto *l = item<TMyListBox>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->parentWidget(), d);
    // 17 units are half a button width and 5 units half a button height; 68 and 30 come to two
    // widths and three heights. Multiplying first keeps 17 / 34 from becoming zero in integer
    // arithmetic.
    EXPECT_EQ(l->geometry(),
              QRect(px.width() * 17 / 34, px.height() * 5 / 10, px.width() * 2, px.height() * 3));
    auto *s = item<TMyStatic>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parentWidget(), l);
    EXPECT_EQ(s->text(), "<b>plain</b> & text");
    // With plain text the tags and the ampersand appear as typed instead of being read as markup.
    EXPECT_EQ(s->textFormat(), Qt::PlainText);
    ASSERT_NE(item<TMyButton>("b"), nullptr);
    EXPECT_EQ(item<TMyButton>("b")->text(), "Go");
    ASSERT_NE(item<TMxComboBox>("c"), nullptr);
    // The list is open all the time, not dropped down on demand; isVisibleTo tells whether it
    // shows whenever the dialog does.
    EXPECT_TRUE(item<TMxComboBox>("c")->list()->isVisibleTo(d));
}

TEST_F(Dialogs, AScrollBarLiesHorizontallyOnlyWhenWiderThanHigh) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    const QSize px = button();
    // 34 * Ybutton by 10 * Xbutton units is Xbutton * Ybutton pixels both ways.
    const QString square = QString("%1 %2").arg(34 * px.height()).arg(10 * px.width());
    // The square case settles the tie: equal width and height in pixels must give a vertical bar,
    // so the comparison has to be strict.
    struct Case {
        QString size;
        const char *name;
        Qt::Orientation orientation;
    } cases[] = {
        {"100 10", "wide", Qt::Horizontal},
        {"10 100", "tall", Qt::Vertical},
        {square, "square", Qt::Vertical},
    };
    for (const Case &c : cases) {
        execute(QString("scrollbarcreate \"d \"%1 0 0 %2 []").arg(c.name, c.size));
        auto *bar = item<TMyScrollBar>(c.name);
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_EQ(bar->orientation(), c.orientation) << c.name;
    }
    // With a button of 80 by 24 pixels the bar is 816 by 800 units, which is 816 * 80 / 34 = 1920
    // pixels across and 800 * 24 / 10 = 1920 down.
    EXPECT_EQ(item("square")->width(), item("square")->height());
}

TEST_F(Dialogs, ListAndComboBoxesSortSelectAndHandBackText) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("listboxcreate \"d \"l 0 0 50 50");
    execute("comboboxcreate \"d \"c 60 0 50 50");
    execute("listboxaddstring \"l \"pear");
    execute("listboxaddstring \"l \"Apple");
    // Sorting puts "Apple" in row 0 although it was added second, so row 1 below is "pear".
    EXPECT_EQ(output_of("print listboxgetselect \"l"), Lines{"Apple"});
    auto *l = item<TMyListBox>("l");
    l->setCurrentRow(1); // the user picks a line
    EXPECT_EQ(output_of("print listboxgetselect \"l"), Lines{"pear"});

    execute("comboboxaddstring \"c [fd 10]");
    execute("comboboxaddstring \"c [bk 20]");
    EXPECT_EQ(output_of("show comboboxgettext \"c"), Lines{"[bk 20]"});
    auto *c = item<TMxComboBox>("c");
    QListWidget *lines = c->list();
    // Item rectangles are in viewport coordinates, so the click goes to the viewport. Row 1 is "fd
    // 10" because "bk 20" sorts before it.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualItemRect(lines->item(1)).center());
    EXPECT_EQ(c->edit()->text(), "fd 10");
    // The text handed back is that of the edit field, even when it matches no line of the list,
    // and what follows a semicolon stays in it.
    c->edit()->setText("rt 90 ;keep");
    EXPECT_EQ(output_of("show comboboxgettext \"c"), Lines{"[rt 90 ;keep]"});
    execute("staticcreate \"d \"s [] 0 60 50 10");
    execute("staticupdate \"s [new text]");
    EXPECT_EQ(item<TMyStatic>("s")->text(), "new text");
}

TEST_F(Dialogs, ButtonsAndScrollBarsRunTheirCallbacks) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("buttoncreate \"d \"b [Press] 0 0 34 10 [print \"pressed]");
    execute("scrollbarcreate \"d \"s 0 20 100 10 [print scrollbarget \"s]");
    const size_t before = history().size();
    QTest::mouseClick(item<TMyButton>("b"), Qt::LeftButton);
    auto *bar = item<TMyScrollBar>("s");
    // The bar starts at 0 with a single step of 1 and a page step of 10, so the callback prints 1,
    // then 11, then 10. Clicks and steps echo no command, hence no line is skipped in the
    // comparison.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    Lines got = history();
    EXPECT_EQ(Lines(got.begin() + long(before), got.end()), (Lines{"pressed", "1", "11", "10"}));

    // A scroll callback runs with yielding off, and yielding comes back afterwards.
    int seen_yield = -1;
    execute("scrollbarcreate \"d \"y 0 40 100 10 [messagebox \"t \"m]");
    // The answer runs while the message box is open, which is in the middle of the scroll
    // callback, so the flag it reads is the one the callback sees.
    ModalAnswers box({[&](QWidget *w) {
        seen_yield = yield_flag;
        ModalAnswers::press(QMessageBox::Ok)(w);
    }});
    item<TMyScrollBar>("y")->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(box.all_used());
    EXPECT_EQ(seen_yield, 0);
    EXPECT_EQ(yield_flag, 1);
}

TEST_F(Dialogs, ABusyButtonIgnoresClicksWhileOthersStillRun) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("buttoncreate \"d \"slow [Slow] 0 0 34 10 [print \"in print readword print \"out]");
    execute("buttoncreate \"d \"other [Other] 40 0 34 10 [print \"other]");
    // The answer runs while the slow button's callback waits in readword. The second click on it
    // must do nothing, or another "in" would be printed, while the other button prints at once and
    // so comes before "typed".
    ModalAnswers answers({[&](QWidget *w) {
        ModalAnswers reentered({ModalAnswers::type("again")}); // wanted only if the mark fails
        item<TMyButton>("slow")->click();
        item<TMyButton>("other")->click();
        // This comes last because it ends the wait and lets the slow callback go on to "out".
        ModalAnswers::type("typed")(w);
    }});
    const size_t before = history().size();
    item<TMyButton>("slow")->click();
    Lines got = history();
    EXPECT_EQ(Lines(got.begin() + long(before), got.end()), (Lines{"in", "other", "typed", "out"}));
}

TEST_F(Dialogs, DeletingAnItemTakesItsWholeSubtree) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("listboxcreate \"d \"l 0 0 50 50");
    execute("staticcreate \"l \"s \"x 0 0 10 10");
    execute("dialogcreate \"d \"inner [Inner] 0 0 50 50");
    execute("buttoncreate \"inner \"b \"ok 0 0 34 10 []");
    execute("dialogcreate \"main \"keep [] 0 0 50 50");
    // A QPointer becomes null when its widget is destroyed, so these can still be asked after the
    // deletion, when plain pointers would dangle.
    QPointer<QWidget> d = item("d"), s = item("s"), inner = item("inner"), b = item("b");
    ASSERT_TRUE(d && s && inner && b);
    EXPECT_EQ(inner->parentWidget(), d.data());

    // A delete primitive named for one kind of item also removes another kind, here a dialog.
    // Everything below it goes too, including the inner dialog, while its sibling "keep" stays.
    execute("listboxdelete \"d");
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(inner->isVisible());
    run_deferred_deletes();
    EXPECT_TRUE(d.isNull() && s.isNull() && inner.isNull() && b.isNull());
    EXPECT_NE(item("keep"), nullptr);

    std::string text;
    ModalAnswers box({ModalAnswers::press(QMessageBox::Ok, &text)});
    // The name of a deleted item is unknown again: the primitive shows a box with the name as its
    // text and stops.
    EXPECT_EQ(output_of("debugwindows \"b"), Lines{"Stopping..."});
    EXPECT_EQ(box.captions(), Lines{"Does not exist"});
    EXPECT_EQ(text, "b");
}

TEST_F(Dialogs, ACallbackMayDeleteItsOwnDialog) {
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("buttoncreate \"d \"b [Close] 0 0 34 10 [dialogdelete \"d print \"gone]");
    QPointer<QWidget> d = item("d"), b = item("b");
    QTest::mouseClick(b, Qt::LeftButton);
    // The callback goes on after deleting the dialog that holds its own button, so the rest of its
    // instructions must not depend on the widgets.
    EXPECT_EQ(history().back(), "gone");
    ASSERT_FALSE(d.isNull()); // destroyed only once the event loop is back
    EXPECT_FALSE(d->isVisible());
    run_deferred_deletes();
    EXPECT_TRUE(d.isNull() && b.isNull());

    // Deleted by another dialog's callback while its own callback waits for a line.
    execute("dialogcreate \"main \"d [] 0 0 200 200");
    execute("buttoncreate \"d \"wait [Wait] 0 0 34 10 [print readword print \"after]");
    execute("dialogcreate \"main \"e [] 0 0 200 200");
    execute("buttoncreate \"e \"kill [Kill] 0 0 34 10 [dialogdelete \"d]");
    QPointer<QWidget> waiting = item("wait");
    ModalAnswers answers({[&](QWidget *w) {
        item<TMyButton>("kill")->click();
        run_deferred_deletes();
        EXPECT_FALSE(waiting.isNull()); // its callback is still running
        ModalAnswers::type("typed")(w);
    }});
    item<TMyButton>("wait")->click();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(history().back(), "after");
    // The click has returned, so nothing holds the button back any more and the postponed deletion
    // goes through.
    run_deferred_deletes();
    EXPECT_TRUE(waiting.isNull());
}

TEST_F(Dialogs, HugeSizesEmptyTextsAndLongNamesAreSafe) {
    const QString name = QString(300, 'n');
    execute("dialogcreate \"main \"" + name + " [] 65535 65535 65535 65535");
    // The name has 300 characters, and the item is found under the first 255, so longer names are
    // cut when they are registered.
    auto *d = item<TMxWindow>(std::string(255, 'n').c_str());
    ASSERT_NE(d, nullptr);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(d->width(), screen.width());
    EXPECT_LE(d->height(), screen.height());
    execute("listboxcreate \"" + name + " \"big 65535 65535 65535 65535");
    // A child item is not bound to the screen as the dialog is, but its width still has an upper
    // limit.
    EXPECT_LE(item("big")->width(), 32767);
    execute("buttoncreate \"" + name + " \"empty \" 0 0 0 0 []");
    execute("staticcreate \"" + name + " \"blank \" 0 0 0 0");
    // A button of no size, with an empty caption and an empty callback, only has to take the click
    // without a crash.
    QTest::mouseClick(item<TMyButton>("empty"), Qt::LeftButton);
    execute("dialogdelete \"" + name);
    // The full name of 300 characters finds the dialog again, as it is cut in the same way. The
    // child's name is gone at once, before any deferred deletion has run.
    EXPECT_EQ(item("big"), nullptr);
}

TEST_F(Dialogs, MessageBoxShowsItsTextAndTheArrowBringsBackTheCursorBeforeTheWait) {
    std::string text;
    ModalAnswers box({ModalAnswers::press(QMessageBox::Ok, &text)});
    execute("messagebox \"Note \"Done");
    EXPECT_EQ(box.captions(), Lines{"Note"});
    EXPECT_EQ(text, "Done");

    execute("setcursorwait");
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    execute("setcursorarrow");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The second wait keeps the wait cursor as the one to bring back.
    execute("setcursorwait");
    // The first call saves the arrow and the second saves the wait cursor, so one setcursorarrow
    // brings back the wait cursor.
    execute("setcursorwait");
    execute("setcursorarrow");
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

} // namespace
