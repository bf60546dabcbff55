// The help window on the offscreen platform: opening pages by key, following links,
// searching, and one window per parent.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "frontend/helpwind.h"
#include "prims/help.h"

namespace {
// The window owns these widgets, so the pointers are good only while the TMyHelpWindow they came
// from is alive.
struct Parts {
    QLineEdit *search;
    QListWidget *results;
    QTextBrowser *browser;
};

// Finds the widgets by object name and class. A widget renamed in the window, or changed to
// another class, comes back as null, which OpensPagesByKeyAndFollowsLinks asserts against before
// it uses one.
Parts parts(TMyHelpWindow &w) {
    return {w.findChild<QLineEdit *>("helpSearch"), w.findChild<QListWidget *>("helpResults"),
            w.findChild<QTextBrowser *>("helpBrowser")};
}

// Reads the key kept under Qt::UserRole in each row, not the text the row shows. The keys keep the
// order of the rows, so tests can compare positions.
QStringList result_keys(QListWidget *list) {
    QStringList keys;
    for (int i = 0; i < list->count(); i++)
        keys << list->item(i)->data(Qt::UserRole).toString();
    return keys;
}

TEST(HelpWindow, OpensPagesByKeyAndFollowsLinks) {
    TMyHelpWindow w(nullptr);
    Parts p = parts(w);
    ASSERT_TRUE(p.search && p.results && p.browser);
    // The lookup ignores case and accepts a short name, but CurrentKey then gives the page's main
    // name: "FD" ends up as "forward".
    EXPECT_TRUE(w.ShowPage("FD"));
    EXPECT_EQ(w.CurrentKey(), "forward");
    EXPECT_TRUE(p.browser->toPlainText().startsWith("forward, fd"));
    EXPECT_TRUE(p.browser->toPlainText().contains("forward distance"));

    // A "see also" link opens its page inside the window.
    emit p.browser->anchorClicked(QUrl("help:back"));
    EXPECT_EQ(w.CurrentKey(), "back");

    // An empty key counts as a successful request for the index, while an unknown key also lands
    // there but returns false.
    EXPECT_TRUE(w.ShowPage(""));
    EXPECT_EQ(w.CurrentKey(), "index");
    EXPECT_TRUE(p.browser->toPlainText().contains("Turtle graphics"));
}

TEST(HelpWindow, UnknownKeyShowsTheIndexAndSearchesForIt) {
    TMyHelpWindow w(nullptr);
    Parts p = parts(w);
    EXPECT_FALSE(w.ShowPage("pen colour"));
    EXPECT_EQ(w.CurrentKey(), "index");
    EXPECT_TRUE(p.browser->toPlainText().startsWith("No help for pen colour."));
    EXPECT_EQ(p.search->text(), "pen colour");
}

TEST(HelpWindow, SearchListsNamesFirstThenPagesMentioningTheText) {
    TMyHelpWindow w(nullptr);
    Parts p = parts(w);
    // The rows are read straight after setText, with no event loop run in between, so the search
    // has to finish inside that call. A search started by a timer would fail here.
    p.search->setText("pencol");
    QStringList keys = result_keys(p.results);
    ASSERT_GE(keys.size(), 2);
    EXPECT_EQ(keys[0], "pencolor");
    EXPECT_TRUE(keys.contains("setpencolor")); // the name contains the text
    // indexOf gives -1 for a missing key, which would pass as the smaller side, so this comparison
    // relies on the check of keys[0] above.
    EXPECT_LT(keys.indexOf("pencolor"), keys.indexOf("setpencolor"));

    p.search->setText("flood colour");
    keys = result_keys(p.results);
    EXPECT_TRUE(keys.contains("fill")) << keys.join(' ').toStdString();

    // Enter opens the first match; an empty field lists the topics and every name.
    p.search->setText("towa");
    emit p.search->returnPressed();
    EXPECT_EQ(w.CurrentKey(), "towards");
    p.search->clear();
    EXPECT_EQ(p.results->item(0)->data(Qt::UserRole).toString(), "index");
    EXPECT_GT(p.results->count(), 300);
}

TEST(HelpWindow, SeveralWordsFindThePagesWithAllOfThem) {
    TMyHelpWindow w(nullptr);
    Parts p = parts(w);
    // The first two texts hold the same words in opposite order, so a search for the whole phrase
    // would not do for both.
    for (const QString text : {"pen color", "color pen", "draw circle"}) {
        p.search->setText(text);
        const QStringList keys = result_keys(p.results);
        // With no results the loop below would check nothing and the test would pass, so an empty
        // list has to stop it here.
        ASSERT_FALSE(keys.isEmpty()) << text.toStdString();
        for (const QString &key : keys) {
            // The loop runs over a copied list of keys, so whatever ShowPage does to the result
            // rows cannot disturb it.
            w.ShowPage(key.toStdString());
            const QString page = p.browser->toPlainText();
            for (const QString &word : text.split(' '))
                EXPECT_TRUE(page.contains(word, Qt::CaseInsensitive))
                    << key.toStdString() << " lacks " << word.toStdString();
        }
    }
    p.search->setText("pen color");
    EXPECT_TRUE(result_keys(p.results).contains("setpencolor"));
    // "pen" alone has matches, so an empty list shows that one word found nowhere rules out every
    // page.
    p.search->setText("pen zebra");
    EXPECT_EQ(p.results->count(), 0);
}

TEST(HelpWindow, BackAndForwardRetraceThePagesSeen) {
    TMyHelpWindow w(nullptr);
    w.show();
    w.activateWindow();
    // Qt matches window shortcuts only in the active window, so the Alt and Ctrl key presses below
    // need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Parts p = parts(w);
    QAction *back = w.findChild<QAction *>("helpBack"),
            *forward = w.findChild<QAction *>("helpForward");
    ASSERT_TRUE(back && forward);
    EXPECT_FALSE(back->isEnabled());
    w.ShowPage("fd");
    emit p.browser->anchorClicked(QUrl("help:back"));
    w.ShowPage("rt");
    // The pages seen are forward, back, right. Alt+Left goes from right to back, and the action
    // then goes to forward, the oldest page, where the action becomes disabled.
    QTest::keyClick(p.browser, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(w.CurrentKey(), "back");
    back->trigger();
    EXPECT_EQ(w.CurrentKey(), "forward");
    EXPECT_FALSE(back->isEnabled());
    QTest::keyClick(p.browser, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(w.CurrentKey(), "back");
    // A new page after going back ends the way forward.
    w.ShowPage("home");
    EXPECT_FALSE(forward->isEnabled());
    // Showing home from back dropped right from the history, leaving forward, back, home, so one
    // step back gives "back".
    back->trigger();
    EXPECT_EQ(w.CurrentKey(), "back");

    // The window lives on the stack and is queried after the shortcut, so closing may hide it but
    // must not delete it.
    QTest::keySequence(p.browser, QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_FALSE(w.isVisible());
}

TEST(HelpWindow, OneWindowPerParent) {
    QWidget main;
    show_help_page(&main, "fd");
    show_help_page(&main, "rt");
    QList<TMyHelpWindow *> windows;
    for (QObject *c : main.children())
        if (auto *h = dynamic_cast<TMyHelpWindow *>(c)) windows << h;
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->CurrentKey(), "right");
    // The parent is never shown, and a plain child widget would then count as hidden. This holds
    // only if the help window is a top-level window despite having a parent.
    EXPECT_TRUE(windows[0]->isVisible());
}
} // namespace

int main(int argc, char **argv) {
    // Qt picks its platform plugin in the QApplication constructor, so the variable must be set
    // before it. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The test defined below main runs too, since TEST registers it during static initialisation,
    // before main starts.
    return RUN_ALL_TESTS();
}

// A page whose examples draw shows the picture they make; its "Run" link hands the example's
// Logo lines (not what they print) to the program.
TEST(HelpWindow, ExamplesShowTheirPictureAndRunFromTheirLink) {
    std::string ran;
    set_help_run_handler([&](const std::string &code) { ran = code; });
    TMyHelpWindow w(nullptr);
    Parts p = parts(w);
    ASSERT_TRUE(w.ShowPage("lesson3"));
    const QString html = p.browser->toHtml();
    const qsizetype img = html.indexOf("pictures/lesson3.png");
    ASSERT_GE(img, 0) << html.toStdString();
    const qsizetype src = html.lastIndexOf("file://", img);
    const QUrl picture(html.mid(src, img + 20 - src));
    EXPECT_FALSE(p.browser->loadResource(QTextDocument::ImageResource, picture).isNull());

    ASSERT_TRUE(w.ShowPage("lesson8"));
    const QString source = p.browser->toHtml();
    const qsizetype at = source.indexOf("run:");
    ASSERT_GE(at, 0);
    // The link ends at the next double quote, which works because quotes inside the Logo code are
    // escaped in the HTML attribute.
    emit p.browser->anchorClicked(QUrl(source.mid(at, source.indexOf('"', at) - at)));
    EXPECT_EQ(ran.rfind("print \"hello\nprint first [apple banana cherry]\n", 0), 0u) << ran;
    EXPECT_EQ(ran.find("    hello"), std::string::npos) << ran;
    set_help_run_handler(nullptr);
}
