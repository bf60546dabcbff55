// The editor window: "edit" opens it on the definitions, closing saves and reloads them,
// a failed reload offers the same text again, File Edit picks what to edit; and the
// conveniences that must not touch the text: highlighting, brackets, help keys, search.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTextBlock>
#include <QTextLayout>

#include "frontend/editwind.h"
#include "frontend/helpwind.h"
#include "frontend/wiring.h"
#include "prims/wrksp_list.h"
#include "support.h"

using namespace frontend_testing;

namespace {
using Lines = std::vector<std::string>;

bool exists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

// Tests start from the same state: one procedure, "square", no exchange file and no pending error.
// These live in globals and on disk, so whatever one test leaves would otherwise reach the next.
class Editor : public Desktop {
  protected:
    void SetUp() override {
        Desktop::SetUp();
        error_happen = 0;
        // A file left over would be opened by a plain "edit" in place of the skeleton. It is no
        // matter if there is none to remove.
        std::remove(edit_exchange_path().c_str());
        workspace_erase_all(); // procedures other tests left
        execute("define \"square [[] [fd 10 rt 90]]");
    }
    void TearDown() override {
        // Editors still open go with the main window, without reloading.
        error_happen = 0;
        std::remove(edit_exchange_path().c_str());
        Desktop::TearDown();
    }
    // Null when no editor is open. After a close the pointer may stay set until pending events
    // have been handled, which is why tests call processEvents before expecting null.
    TMyFileWindow *editor() const { return EdtHWindow.data(); }
    QString text() const { return editor()->editor()->toPlainText(); }
    // Every occurrence of the first text is replaced, so callers pass one that occurs once. The
    // result goes in through a cursor because setPlainText would clear the modified mark and the
    // undo history, and closing would then ask nothing.
    void replace_text(const QString &from, const QString &to) {
        QString t = text();
        t.replace(from, to);
        QTextCursor all(editor()->editor()->document());
        all.select(QTextCursor::Document);
        all.insertText(t); // as typing does: the document is modified
    }
    // Gives the lines a command printed, without its own echo. The command must have been echoed,
    // as one line is skipped unconditionally.
    Lines printout(const QString &line) {
        const size_t before = history().size();
        execute(line);
        Lines h = history();
        return Lines(h.begin() + long(before) + 1, h.end());
    }
};

TEST_F(Editor, OpensOnTheDefinitionsAndHoldsTheirText) {
    execute("edit \"square");
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(editor()->windowTitle().toStdString(), "Editor");
    EXPECT_EQ(text().toStdString(), "to square\nfd 10 rt 90\nend\n\n");
    EXPECT_FALSE(editor()->editor()->document()->isModified());
    // The window holds the text; the exchange file is gone until the user saves.
    EXPECT_FALSE(exists(edit_exchange_path()));
    EXPECT_EQ(top_level.IsDirty, 1);
}

TEST_F(Editor, AnUndefinedNameOrNoFileGivesASkeleton) {
    execute("edit \"circle");
    ASSERT_NE(editor(), nullptr);
    // The skeleton for a name ends with a blank line like a real definition, while the one without
    // a name below does not.
    EXPECT_EQ(text().toStdString(), "to circle\nend\n\n");
    // The skeleton counts as unmodified, so closing asks nothing and no answer has to be prepared.
    editor()->close();
    // Without an input and without an exchange file: "to" and "end".
    execute("edit");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(text().toStdString(), "to\nend\n");
}

TEST_F(Editor, SavingRedefinesTheProcedures) {
    execute("edit \"square");
    replace_text("fd 10", "fd 20");
    std::string question;
    // Answers must be in place before close(), since the question is modal and close() does not
    // return until it is answered.
    ModalAnswers answers({ModalAnswers::press(QMessageBox::Yes, &question)});
    editor()->close();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(answers.captions(), (Lines{"Contents Changed"}));
    EXPECT_EQ(question, "Contents have changed.  Save?");
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    // The changed step count shows that the saved text was run as definitions. The empty last
    // entry is the blank line that po prints after "end".
    EXPECT_EQ(printout("po \"square"), (Lines{"to square", "fd 20 rt 90", "end", ""}));
    // A reload that succeeded leaves no exchange file behind.
    EXPECT_FALSE(exists(edit_exchange_path()));
    EXPECT_EQ(halt_flag, 0);
}

TEST_F(Editor, AnsweringNoOrClosingUnchangedRunsNothing) {
    execute("edit \"square");
    replace_text("fd 10", "fd 20");
    {
        // The block ends the life of these answers before the editor is opened again, so the
        // second close has none to use up and would show up if it asked.
        ModalAnswers answers({ModalAnswers::press(QMessageBox::No)});
        editor()->close();
        EXPECT_TRUE(answers.all_used());
    }
    // After No the edited text is dropped, and the editor opens on the workspace's definition,
    // still with "fd 10".
    execute("edit \"square");
    editor()->close(); // unchanged: no question
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(printout("po \"square"), (Lines{"to square", "fd 10 rt 90", "end", ""}));
}

TEST_F(Editor, CancelKeepsTheEditorOpen) {
    execute("edit \"square");
    replace_text("fd 10", "fd 20");
    ModalAnswers answers({ModalAnswers::press(QMessageBox::Cancel)});
    editor()->close();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isVisible());
    // Cancel must leave the mark set, or the next close would lose the change without a question.
    EXPECT_TRUE(editor()->editor()->document()->isModified());
}

// Closing the program asks about the editor's text first; whatever the answers, the
// program either ends or its main window stays usable.
TEST_F(Editor, ClosingTheProgramAsksTheEditorFirst) {
    execute("edit \"square");
    replace_text("fd 10", "fd 20");
    // Marking the workspace dirty makes its own question due as well. Only one answer is prepared,
    // because Cancel at the editor's question must end the whole attempt before that second
    // question.
    top_level.IsDirty = 1;
    ModalAnswers cancel({ModalAnswers::press(QMessageBox::Cancel)});
    window()->close();
    EXPECT_EQ(cancel.captions(), (Lines{"Contents Changed"}));
    EXPECT_TRUE(window()->isVisible());
    // The attempt to close has to be taken back completely, so that the Commander below still runs
    // commands.
    EXPECT_FALSE(window()->closing());
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(printout("print 2"), (Lines{"2"}));

    // The editor's text goes into the workspace, then the workspace's own question.
    ModalAnswers stay(
        {ModalAnswers::press(QMessageBox::Yes), ModalAnswers::press(QMessageBox::Yes)});
    // The two Yes answers mean different things: the first saves the editor's text, the second, to
    // the warning about SAVE, keeps the program open. So the window stays, and the procedure now
    // has "fd 20".
    window()->close();
    EXPECT_EQ(stay.captions(), (Lines{"Contents Changed", "You have not done a SAVE"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(printout("po \"square"), (Lines{"to square", "fd 20 rt 90", "end", ""}));

    execute("edit \"square");
    replace_text("fd 20", "fd 30");
    // The first No drops the text with "fd 30", the second lets the program end without a SAVE.
    // The bye command leads through the same two questions as closing the window.
    ModalAnswers leave(
        {ModalAnswers::press(QMessageBox::No), ModalAnswers::press(QMessageBox::No)});
    execute("bye");
    QCoreApplication::processEvents();
    EXPECT_EQ(leave.captions(), (Lines{"Contents Changed", "You have not done a SAVE"}));
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(Editor, SearchLabelsNameTheirFields) {
    execute("edit \"square");
    for (MenuId action : {MenuId::EditFind, MenuId::EditReplace}) {
        std::vector<std::string> labels;
        ModalAnswers answers({[&labels](QWidget *dlg) {
            // A label without a buddy has no field for its Alt key to go to and does not name the
            // field for assistive tools. Find has one label and Replace has two.
            for (QLabel *l : dlg->findChildren<QLabel *>()) {
                EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
                labels.push_back(l->text().toStdString());
            }
            // The buttons carry their number as object name; 2 is Cancel, so the dialog closes
            // without searching.
            dlg->findChild<QPushButton *>("2")->click();
        }});
        menu_item(editor(), action)->trigger();
        EXPECT_TRUE(answers.all_used());
        EXPECT_EQ(labels, action == MenuId::EditFind ? Lines{"&Find:"}
                                                     : (Lines{"&Find:", "Re&place with:"}));
    }
}

TEST_F(Editor, AFailedReloadReturnsToTheSameTextMarkedModified) {
    execute("edit \"square");
    // The added line stands after the definition, so "square" loads and then the print fails, as
    // the variable has no value.
    replace_text("end\n", "end\nprint :nothing\n");
    const QString edited = text();
    std::string reload_question;
    ModalAnswers answers({ModalAnswers::press(QMessageBox::Yes),
                          ModalAnswers::press(QMessageBox::Yes, &reload_question)});
    TMyFileWindow *first = editor();
    // Both questions come from within this call: the reload runs before close() returns, and so
    // does the opening of the new editor. From here on the old pointer is only compared, not used.
    first->close();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(answers.captions(), (Lines{"Contents Changed", "Reload error"}));
    EXPECT_EQ(reload_question, "Your edit cannot be loaded\nReturn to EDIT?");
    EXPECT_EQ(history().back(), "nothing has no value");
    ASSERT_NE(editor(), nullptr);
    EXPECT_NE(editor(), first);
    EXPECT_EQ(text(), edited);
    // The returned text has not been loaded, so it must count as modified, and closing this editor
    // asks again.
    EXPECT_TRUE(editor()->editor()->document()->isModified());
    // The failure has been dealt with by the question, so neither flag may remain to stop the next
    // command.
    EXPECT_EQ(error_happen, 0);
    EXPECT_EQ(halt_flag, 0);
}

TEST_F(Editor, DecliningToReturnKeepsTheTextForTheNextEdit) {
    execute("edit \"square");
    replace_text("end\n", "end\nprint :nothing\n");
    const QString edited = text();
    ModalAnswers answers(
        {ModalAnswers::press(QMessageBox::Yes), ModalAnswers::press(QMessageBox::No)});
    editor()->close();
    EXPECT_TRUE(answers.all_used());
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(exists(edit_exchange_path()));
    // The procedure itself was loaded before the failing line.
    execute("edit");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(text(), edited);
    // The text comes from a reload that failed, so it counts as unsaved from the start, although
    // nothing has been typed into this editor.
    EXPECT_TRUE(editor()->editor()->document()->isModified());
}

TEST_F(Editor, PlacementPersistsUnderEditor) {
    execute("edit \"square");
    editor()->move(120, 90);
    editor()->resize(400, 300);
    // The placement is read back from the window after moving and resizing, because the window
    // system may adjust what was asked for.
    const Placement p = placement_of(editor());
    editor()->close();
    // Closing writes the placement, and the next editor takes it over. The empty Placement is only
    // the fallback, so a missing entry would not match.
    EXPECT_EQ(read_placement("Editor", Placement{}), p);
    execute("edit \"square");
    EXPECT_EQ(placement_of(editor()), p);
}

// ---- File Edit --------------------------------------------------------------------------------
struct FileEditCase {
    // Also becomes part of the test's name through the generator at the end of the list, so it may
    // hold only letters, digits and underscores, and must be unique.
    const char *name;
    const char *typed; // typed into the field (nullptr: chosen from the list)
    int button;        // 1 OK, 601 All, 2 Cancel
    const char *shown; // the editor's text, nullptr when none opens
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const FileEditCase &c, std::ostream *os) { *os << c.name; }

class FileEdit : public Editor, public ::testing::WithParamInterface<FileEditCase> {};

TEST_P(FileEdit, EditsWhatTheDialogNames) {
    // Defined with a capital but listed as "circle", because names are folded to lower case. With
    // the fixture's "square" the list then has two rows, in order.
    execute("define \"Circle [[r] [repeat 36 [fd :r rt 10]]]");
    const FileEditCase &c = GetParam();
    Lines listed;
    // The answer works inside the modal dialog and only collects the list; the comparison follows
    // once CMFileEdit has returned.
    ModalAnswers answers({[&](QWidget *w) {
        auto *dlg = dynamic_cast<TMyFileEditWindow *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle().toStdString(), "EDIT");
        for (int i = 0; i < dlg->list()->count(); i++)
            listed.push_back(dlg->list()->item(i)->text().toStdString());
        // Cases without typed text choose row 1, even those for All and Cancel. All must then
        // ignore the selection and show both procedures, and Cancel must ignore it and open
        // nothing.
        if (c.typed)
            QTest::keyClicks(dlg->field(), c.typed);
        else
            dlg->list()->setCurrentRow(1); // "square"
        dlg->findChild<QPushButton *>(QString::number(c.button))->click();
    }});
    window()->CMFileEdit();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(listed, (Lines{"circle", "square"}));
    if (!c.shown) {
        EXPECT_EQ(editor(), nullptr);
        return;
    }
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(text().toStdString(), c.shown);
}

// Two blanks and OK count as no name at all, so no editor opens. A typed name gives that procedure
// alone, with its input on the title line, and All joins the definitions in list order.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileEdit,
    ::testing::Values(
        FileEditCase{"ChosenFromTheList", nullptr, 1, "to square\nfd 10 rt 90\nend\n\n"},
        FileEditCase{"Typed", "circle", 1, "to circle :r\nrepeat 36 [fd :r rt 10]\nend\n\n"},
        FileEditCase{
            "All", nullptr, 601,
            "to circle :r\nrepeat 36 [fd :r rt 10]\nend\n\nto square\nfd 10 rt 90\nend\n\n"},
        FileEditCase{"Cancel", nullptr, 2, nullptr},
        FileEditCase{"NothingTyped", "  ", 1, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- help, brackets, search ------------------------------------------------------------------
TEST(HelpKey, TrimsTheSelection) {
    // The separator in the third case is what Qt puts between lines in a cursor's selected text,
    // in place of a newline. The fourth case shows the limit: a key has at most 79 characters. An
    // empty selection gives an empty key.
    const std::pair<QString, QString> cases[] = {
        {"forward", "forward"},
        {"  forward   ", "forward"},
        {"fd\u2029rt", "fd"}, // a selection across lines: its first line
        {QString(100, 'x'), QString(79, 'x')},
        {"", ""},
    };
    for (const auto &[selection, key] : cases)
        EXPECT_EQ(TMyFileWindow::help_key(selection), key) << selection.toStdString();
}

TEST_F(Editor, RightButtonAndF1AskForHelpOnTheSelectedWord) {
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    // The page the help window shows after each request.
    Lines pages;
    // A missing help window is recorded as "(none)", so it shows up in the final comparison
    // instead of ending in a null pointer.
    auto shown = [&] {
        auto *help = window()->findChild<TMyHelpWindow *>();
        pages.push_back(help ? help->CurrentKey() : "(none)");
    };
    QTextCursor c(edit->document());
    // "to square" and its line break take positions 0 to 9, so "fd" lies from 10 to 12 and "rt"
    // begins at 16.
    c.setPosition(10); // "fd"
    c.setPosition(12, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    // The click lands near the top left corner, not on the selected word, so it is the selection
    // that decides the page.
    QTest::mouseClick(edit->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    shown();
    c.setPosition(16); // the caret inside "rt", nothing selected
    edit->setTextCursor(c);
    editor()->activateWindow(); // as typing there makes it
    // A key sequence works only in the active window, and the help window opened by the first
    // request may have taken that place.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor()));
    QTest::keyClick(edit, Qt::Key_F1);
    shown();
    editor()->CMHelpEdit();
    shown();
    // Short names lead to the page of the full one: "fd" gives "forward" and "rt" gives "right".
    EXPECT_EQ(pages, (Lines{"forward", "right", "editor"})); // Help > Editor: the editor's own page
    EXPECT_EQ(edit->toPlainText().toStdString(), "to square\nfd 10 rt 90\nend\n\n");
    EXPECT_EQ(JustDidEdit, 1); // the Commander leaves the focus with the help window
}

TEST_F(Editor, TheBracketAtTheCaretFindsItsMatch) {
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    edit->setPlainText("repeat 4 [fd [1] \\] rt 90]\nprint (sum 1 2");
    struct Case {
        // The caret, the position of the bracket beside it and the position of its partner, with
        // -1 for none. The bracket may follow the caret, as at 9, or precede it, as at 10. At 34
        // the open parenthesis is found but has no partner, so only the last value is -1.
        int caret, at, match;
    };
    // Positions: '[' 9, '[' 13, ']' 15, the escaped ']' 18 is no bracket, ']' 25, '(' 33.
    const Case cases[] = {{9, 9, 25},   {10, 9, 25},  {16, 15, 13}, {26, 25, 9},
                          {19, -1, -1}, {34, 33, -1}, {3, -1, -1}};
    for (const Case &c : cases) {
        QTextCursor cur(edit->document());
        cur.setPosition(c.caret);
        edit->setTextCursor(cur);
        EXPECT_EQ(edit->matching_brackets(), std::make_pair(c.at, c.match)) << "caret " << c.caret;
    }
}

TEST_F(Editor, FindAndReplaceFollowTheirOptions) {
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    edit->setPlainText("FD 10 fd 20 fd 30");
    edit->moveCursor(QTextCursor::Start);
    auto &s = editor()->search;
    // The first flag makes the search heed case, so it passes over "FD" at 0 and stops at 6. The
    // second search goes on from that selection and stops at 12.
    s = {"fd", "", true, false, false, false};
    ASSERT_TRUE(editor()->find_next());
    EXPECT_EQ(edit->textCursor().selectionStart(), 6);
    ASSERT_TRUE(editor()->find_next());
    EXPECT_EQ(edit->textCursor().selectionStart(), 12);
    EXPECT_FALSE(editor()->find_next()); // no wrap past the end

    edit->moveCursor(QTextCursor::Start);
    s = {"fd", "forward", false, true, false, false};
    // The result is the number of replacements. With case ignored, the "FD" at the start is the
    // one replaced.
    EXPECT_EQ(editor()->replace_next(), 1);
    EXPECT_EQ(edit->toPlainText().toStdString(), "forward 10 fd 20 fd 30");
    s.all = true;
    // With all set, the replacing goes on from the caret to the end, so only the remaining two are
    // counted.
    EXPECT_EQ(editor()->replace_next(), 2);
    EXPECT_EQ(edit->toPlainText().toStdString(), "forward 10 forward 20 forward 30");
    // A replacement holding the text it replaces is not replaced again.
    edit->moveCursor(QTextCursor::Start);
    s = {"forward", "forward forward", false, true, true, false};
    // Each search has to continue behind the inserted text; starting inside it would find the
    // second "forward" again and never end.
    EXPECT_EQ(editor()->replace_next(), 3);
    // Undo takes back a replacement.
    edit->undo();
    // Only the last of the three replacements is taken back, so each one is an undo step of its
    // own.
    EXPECT_EQ(edit->toPlainText().toStdString(),
              "forward forward 10 forward forward 20 forward 30");
    edit->moveCursor(QTextCursor::End);
    // Finding nothing gives -1, which callers can tell from a count. The caret is at the end and
    // the search does not wrap.
    EXPECT_EQ(editor()->replace_next(), -1); // nothing left to find
}

TEST_F(Editor, EditMenuDeleteAndClearAllCanBeUndone) {
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    // Going through the menu items also checks that each one is connected to its command.
    auto command = [&](MenuId id) { menu_item(editor(), id)->trigger(); };
    QTextCursor c(edit->document());
    c.setPosition(10);
    c.setPosition(16, QTextCursor::KeepAnchor); // "fd 10 "
    edit->setTextCursor(c);
    command(MenuId::EditDelete);
    EXPECT_EQ(edit->toPlainText().toStdString(), "to square\nrt 90\nend\n\n");
    command(MenuId::EditUndo);
    EXPECT_EQ(edit->toPlainText().toStdString(), "to square\nfd 10 rt 90\nend\n\n");
    // Clearing has to be an ordinary edit in the document's history. Setting an empty text would
    // drop that history, and the undo below would have nothing to bring back.
    command(MenuId::EditClearAll);
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_TRUE(edit->document()->isModified());
    command(MenuId::EditUndo);
    EXPECT_EQ(edit->toPlainText().toStdString(), "to square\nfd 10 rt 90\nend\n\n");
}

TEST_F(Editor, DesktopKeysAndTheOlderOnes) {
    execute("edit \"square");
    editor()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor()));
    TMyEditControl *edit = editor()->editor();
    edit->setFocus();
    const QString original = edit->toPlainText();
    for (const QKeySequence &undo :
         {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}) {
        // Typing at the very start makes the changed text simply "x" plus the original, which the
        // redo check relies on.
        edit->moveCursor(QTextCursor::Start);
        QTest::keyClicks(edit, "x");
        QTest::keySequence(edit, undo);
        EXPECT_EQ(edit->toPlainText(), original) << undo.toString().toStdString();
    }
    // Redo brings back the "x" that the last undo of the loop took away.
    QTest::keySequence(edit, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)); // redo
    EXPECT_EQ(edit->toPlainText(), "x" + original);

    for (auto [key, caption] : {std::pair{Qt::Key_F, "Search"}, std::pair{Qt::Key_H, "Replace"}}) {
        ModalAnswers search({[](QWidget *dlg) { dlg->findChild<QPushButton *>("2")->click(); }});
        QTest::keySequence(edit, QKeySequence(Qt::CTRL | key));
        EXPECT_EQ(search.captions(), Lines{caption});
        // The closed dialog may leave another window active, and the next key sequence would then
        // not reach the editor.
        editor()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor()));
    }

    // Undoing the redone "x" returns the document to its unmodified state. Without this, closing
    // would ask a question for which no answer is prepared.
    QTest::keySequence(edit, QKeySequence(Qt::CTRL | Qt::Key_Z));
    QTest::keySequence(edit, QKeySequence(Qt::CTRL | Qt::Key_W)); // unchanged: closes at once
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(Editor, FindAndNextHonourTheCaseAndReportWhenNothingIsLeft) {
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    edit->setPlainText("rt 1 RT 2 rt 3");
    edit->moveCursor(QTextCursor::Start);
    std::string missing;
    ModalAnswers answers({[](QWidget *dlg) {
                              EXPECT_EQ(dlg->windowTitle().toStdString(), "Search");
                              // The children are found by their numbers as object names: 4089 is
                              // the search field, 4088 the box that makes the search heed case,
                              // and 1 is OK.
                              dlg->findChild<QLineEdit *>("4089")->setText("rt");
                              dlg->findChild<QCheckBox *>("4088")->setChecked(true);
                              dlg->findChild<QPushButton *>("1")->click();
                          },
                          ModalAnswers::press(QMessageBox::Ok, &missing)});
    // The first match is at the caret itself, position 0. The next one skips "RT" at 5 and stops
    // at 10, and the third attempt uses up the second answer, the message box.
    menu_item(editor(), MenuId::EditFind)->trigger();
    EXPECT_EQ(edit->textCursor().selectionStart(), 0);
    QAction *next = menu_item(editor(), MenuId::EditFindNext);
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_F3));
    next->trigger();
    EXPECT_EQ(edit->textCursor().selectionStart(), 10); // "RT" differs in case
    next->trigger();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(missing, "\"rt\" not found.");
}

// ---- highlighting ---------------------------------------------------------------------------
struct Token {
    // The token exactly as it stands in the source, since it is looked up there by its text.
    const char *text;
    TMyLogoHighlighter::Kind kind; // KindCount: no colour
};

TEST_F(Editor, HighlightingColoursTokensAndLeavesTheTextAlone) {
    using K = TMyLogoHighlighter;
    // The source holds the awkward cases: a blank inside bars that belongs to the quoted word, an
    // escaped semicolon that starts no comment, numbers with exponents, and a procedure's name
    // both in its title line and in a call, where only the first is coloured.
    const char *source = "to spiral :size ; grows\n"
                         "if :size > 100 [stop]\n"
                         "fd :size rt 90 print \"done|a b|\n"
                         "spiral :size + 2.5e1 - 1e-3 mystery \\;x\n"
                         "end\n";
    execute("edit \"square");
    TMyEditControl *edit = editor()->editor();
    edit->setPlainText(source);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->toPlainText().toStdString(), source);
    // Highlighting puts its formats in the layout of each block and not in the document, so
    // neither the text nor the modified mark may change.
    EXPECT_FALSE(edit->document()->isModified());

    // Each token and what it is coloured as, in order of appearance.
    const Token tokens[] = {
        {"to", K::Primitive},       {"spiral", K::ProcedureName},
        {":size", K::Variable},     {"; grows", K::Comment},
        {"if", K::Primitive},       {"100", K::Number},
        {"[", K::Bracket},          {"stop", K::Primitive},
        {"fd", K::Primitive},       {"90", K::Number},
        {"\"done|a b|", K::Quoted}, {"spiral", K::KindCount},
        {"2.5e1", K::Number},       {"1e-3", K::Number},
        {"-3", K::Number}, // the minus of an exponent is the number's, as runparse cuts
        {"mystery", K::KindCount},  {"\\;x", K::KindCount},
        {"end", K::Primitive},
    };
    auto *highlighter = edit->document()->findChild<TMyLogoHighlighter *>();
    ASSERT_NE(highlighter, nullptr);
    const QString all = edit->toPlainText();
    qsizetype from = 0;
    for (const Token &t : tokens) {
        const qsizetype at = all.indexOf(QString::fromUtf8(t.text), from);
        ASSERT_GE(at, 0) << t.text << " is not in the source";
        // The next search starts one character after the beginning of this token, not after its
        // end, so that "-3" can be found inside "1e-3". The tokens must therefore be listed in the
        // order in which they begin.
        from = at + 1;
        const QTextBlock block = edit->document()->findBlock(int(at));
        // Format ranges count from the start of their block, so the position in the document has
        // to be converted.
        const int in_block = int(at) - block.position();
        // A colour made this way is invalid and stays so if no range covers the token, which is
        // how uncoloured text is recognised.
        QColor colour;
        for (const QTextLayout::FormatRange &r : block.layout()->formats())
            if (r.start <= in_block && in_block < r.start + r.length)
                colour = r.format.foreground().color();
        if (t.kind == K::KindCount) {
            EXPECT_FALSE(colour.isValid()) << t.text << " is coloured, though no kind of token";
        } else {
            EXPECT_EQ(colour, highlighter->format_of(t.kind).foreground().color())
                << t.text << " is not coloured as its kind";
        }
    }
    // What is saved is the text as typed.
    ASSERT_TRUE(editor()->Save());
    QFile f(QString::fromStdString(editor()->file_name()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes on disk are compared with the source, so neither colour nor an added line end may
    // get into the file.
    EXPECT_EQ(f.readAll().toStdString(), source);
}

TEST(PrimitiveNames, ComeFromTheTable) {
    for (const char *name : {"forward", "fd", "repeat", "to", "end", "bitsave", "edit"})
        EXPECT_TRUE(primitive_names().contains(name)) << name;
    // The names are those of the built-in primitives, so a procedure defined in the workspace by
    // other tests must not appear among them.
    EXPECT_FALSE(primitive_names().contains("square"));
}

} // namespace
