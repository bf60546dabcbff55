// The editor window, its reload of the edited text, and the File Edit selection dialog.
#include "frontend/editwind.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cstdio>

#include "core/init.h"
#include "core/logodata.h"
#include "core/primtab.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "frontend/menu_ids.h"
#include "host/host.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"
#include "reader/parse.h"

// Edits a file of procedure text in its own window and hands it back to the interpreter when that
// window closes. TMyWindow_MyPopupEdit opens the window; closeEvent asks about changes, saves,
// then has after_close run lendedit through the main window. A successful reload removes the file,
// while a failed one keeps it and offers to return to the editor through ledit. error_happen
// carries that failure to the next window opened, which then starts as modified. The edit control
// and highlighter serve display and help only, and CMFileEdit is the menu route that picks names
// for ledit.
int error_happen = 0;
// The window opened last. It turns null by itself when that window is destroyed, which happens
// some time after closing because closeEvent uses deleteLater.
QPointer<TMyFileWindow> EdtHWindow;

namespace {
// The help page of a key, or the index when the key is empty.
void do_help(const QString &topic) {
    JustDidEdit = 1;
    host().show_help(topic.toStdString());
}

// Files hold UTF-8; bytes that are not read as Latin-1, as the interpreter reads them.
QString decode_file_text(const QByteArray &bytes) {
    const std::u32string text =
        utf8_to_u32(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

bool is_bracket(QChar c) { return QStringLiteral("[](){}").contains(c); }
bool is_operator(QChar c) { return QStringLiteral("+-*/=<>").contains(c); }
} // namespace

// ---- highlighting -------------------------------------------------------------------------
const QSet<QString> &primitive_names() {
    // Built once, on the first call, and kept for the program's life, so entries added to prims
    // later would not be seen. Names are stored in lower case; a caller must lower its word before
    // looking it up.
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (size_t i = 0; i < prims_count; i++)
            s.insert(QString::fromUtf8(prims[i].name).toLower());
        s.insert("end"); // no primitive, but the word that closes "to"
        return s;
    }();
    return names;
}

TMyLogoHighlighter::TMyLogoHighlighter(QTextDocument *doc) : QSyntaxHighlighter(doc) {
    auto colour = [this](Kind k, const char *name, bool bold = false, bool italic = false) {
        formats_[k].setForeground(QColor(name));
        if (bold) formats_[k].setFontWeight(QFont::Bold);
        formats_[k].setFontItalic(italic);
    };
    colour(Primitive, "#00308f", true);
    colour(ProcedureName, "#8b008b", true);
    colour(Quoted, "#a0522d");
    colour(Variable, "#006400");
    colour(Number, "#b22222");
    colour(Comment, "#707070", false, true);
    colour(Bracket, "#000000", true);
}

// Each line is coloured on its own: no state passes to the next block, so bars left open at a
// line's end do not affect the following line. The scan splits off comments, brackets and
// operators, and takes everything else as a word whose colour depends on its first character, its
// text and its position.
void TMyLogoHighlighter::highlightBlock(const QString &text) {
    const qsizetype n = text.size();
    // The line as the reader's characters, one per UTF-16 unit so that positions agree.
    std::u32string chars(size_t(n), U'\0');
    for (qsizetype k = 0; k < n; k++)
        chars[size_t(k)] = text[k].unicode();
    qsizetype i = 0;
    int word_index = 0;
    bool after_to = false;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            i++;
            continue;
        }
        // Only a semicolon between words gets here. One that is backslashed or inside bars has
        // already been consumed by the word scan below and starts no comment.
        if (c == ';') {
            setFormat(int(i), int(n - i), formats_[Comment]);
            return;
        }
        if (is_bracket(c)) {
            setFormat(int(i), 1, formats_[Bracket]);
            i++;
            // A bracket counts as a word, so in "[to foo" the "to" has index 1 and foo is not
            // coloured as a procedure name.
            word_index++;
            continue;
        }
        // Operators are stepped over without colour and without raising word_index.
        if (is_operator(c)) {
            i++;
            continue;
        }
        // A word: up to a delimiter, with backslashed characters and |bars| kept inside. A
        // quoted word ends where the parser ends words; the others where runparse cuts.
        const qsizetype start = i;
        const bool quoted = c == '"';
        bool in_bars = false;
        // The leading quote or colon is taken unconditionally, so the delimiter tests begin with
        // the character after it.
        if (quoted || c == ':') i++;
        while (i < n) {
            const QChar d = text[i];
            if (d == '\\' && i + 1 < n) {
                i += 2;
                continue;
            }
            if (d == '|')
                in_bars = !in_bars;
            else if (!in_bars && (d.isSpace() || is_bracket(d) || d == ';'))
                break;
            else if (!in_bars && !quoted && ends_runparse_piece(chars, size_t(start), size_t(i)))
                break;
            i++;
        }
        const int from = int(start), len = int(i - start);
        // The word keeps its bars and backslashes, so |print| does not match the primitive print.
        const QString word = text.mid(start, i - start).toLower();
        // The order decides overlaps. The prefix comes first, so "12 is a quoted word and not a
        // number. The procedure name comes before the primitive test, so in "to print" the second
        // word is coloured as the name being defined.
        if (quoted)
            setFormat(from, len, formats_[Quoted]);
        else if (c == ':')
            setFormat(from, len, formats_[Variable]);
        else if (number_kind(chars.data() + start, size_t(len)) != 0)
            setFormat(from, len, formats_[Number]);
        else if (after_to && word_index == 1)
            setFormat(from, len, formats_[ProcedureName]);
        else if (primitive_names().contains(word))
            setFormat(from, len, formats_[Primitive]);
        // Set only after the first word has been coloured, so it affects the word at index 1. In
        // "to foo :x", to is index 0, foo is index 1 and takes the procedure colour, and :x is
        // index 2.
        if (word_index == 0) after_to = word == "to" || word == ".macro";
        word_index++;
    }
}

// ---- the edit control ---------------------------------------------------------------------
namespace {
// The strip that shows line numbers. It forwards painting to the edit control because the block
// geometry it needs is protected in QPlainTextEdit. The edit control is its Qt parent and so owns
// it and outlives it.
class LineNumberMargin : public QWidget {
  public:
    explicit LineNumberMargin(TMyEditControl *edit) : QWidget(edit), edit_(edit) {}
    QSize sizeHint() const override { return {edit_->line_number_width(), 0}; }

  protected:
    void paintEvent(QPaintEvent *event) override { edit_->paint_line_numbers(event); }

  private:
    TMyEditControl *edit_;
};
} // namespace

TMyEditControl::TMyEditControl(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName("EditControl");
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    // Without wrapping, a text block takes one row on screen, which keeps one number per row in
    // the margin.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Must exist before the connections and update_margin below, since the update handler and
    // resizeEvent use margin_ without a null check.
    margin_ = new LineNumberMargin(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { update_margin(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        // A non-zero dy means the text was scrolled vertically, so the numbers already drawn are
        // moved by the same distance. Otherwise only the strip beside the changed rectangle is
        // repainted.
        if (dy)
            margin_->scroll(0, dy);
        else
            margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { mark_brackets(); });
    update_margin();
}

int TMyEditControl::line_number_width() const {
    int digits = 1;
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10)
        digits++;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TMyEditControl::update_margin() { setViewportMargins(line_number_width(), 0, 0, 0); }

// Lays the number strip over the space that update_margin reserves at the left. Both take their
// width from line_number_width and must agree, or the strip would cover text or leave a gap.
void TMyEditControl::resizeEvent(QResizeEvent *event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    margin_->setGeometry(QRect(r.left(), r.top(), line_number_width(), r.height()));
}

void TMyEditControl::paint_line_numbers(QPaintEvent *event) {
    QPainter painter(margin_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Starts at the first visible block and not at the top of the document, so the cost depends on
    // the window's height and not on the length of the text. contentOffset turns document
    // coordinates into those of the viewport.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int w = margin_->width() - 4, h = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, w, h, Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
    }
}

// Returns the position of the bracket at the caret and that of its partner: {-1, -1} when no
// bracket touches the caret, {at, -1} when no partner is found. For "(a (b))" with the caret at 0,
// the depth runs 1, 2, 1, 0 and the result is {0, 6}.
std::pair<int, int> TMyEditControl::matching_brackets() const {
    const QTextDocument *doc = document();
    const int caret = textCursor().position();
    auto escaped = [doc](int pos) { return pos > 0 && doc->characterAt(pos - 1) == '\\'; };
    auto bracket_at = [&](int pos) {
        return pos >= 0 && is_bracket(doc->characterAt(pos)) && !escaped(pos);
    };
    // The bracket just before the caret wins over the one after it, so a closing bracket shows its
    // partner as soon as it is typed.
    int at = bracket_at(caret - 1) ? caret - 1 : bracket_at(caret) ? caret : -1;
    if (at < 0) return {-1, -1};
    // The two strings are paired by index: the character at one index in opens is closed by the
    // one at the same index in closes. A new kind of bracket needs an entry in both, and in
    // is_bracket.
    const QString opens = "[({", closes = "])}";
    const QChar c = doc->characterAt(at);
    const bool forward = opens.contains(c);
    const QChar open = forward ? c : opens[closes.indexOf(c)];
    const QChar close = forward ? closes[opens.indexOf(c)] : c;
    // Far enough for any procedure; a bracket without a match nearby stays unmarked.
    constexpr int scan_limit = 200000;
    int depth = 0;
    const int end = doc->characterCount();
    for (int pos = at, steps = 0; pos >= 0 && pos < end && steps < scan_limit;
         pos += forward ? 1 : -1, steps++) {
        const QChar d = doc->characterAt(pos);
        // Only brackets of the same kind are counted; other kinds in between are ignored, even
        // when unbalanced.
        if ((d != open && d != close) || escaped(pos)) continue;
        // A bracket facing the same way as the starting one raises the depth, its opposite lowers
        // it. Scanning backward, a closing bracket therefore adds one and an opening one subtracts
        // one. The first step counts the starting bracket itself, so zero is reached only at its
        // partner.
        depth += (d == open) == forward ? 1 : -1;
        if (depth == 0) return {at, pos};
    }
    return {at, -1};
}

void TMyEditControl::mark_brackets() {
    QList<QTextEdit::ExtraSelection> marks;
    const auto [at, match] = matching_brackets();
    if (at >= 0) {
        QTextCharFormat fmt;
        fmt.setBackground(match >= 0 ? QColor("#b4eeb4") : QColor("#ffb6b6"));
        for (int pos : {at, match}) {
            if (pos < 0) continue;
            QTextEdit::ExtraSelection sel;
            sel.format = fmt;
            sel.cursor = QTextCursor(document());
            sel.cursor.setPosition(pos);
            sel.cursor.setPosition(pos + 1, QTextCursor::KeepAnchor);
            marks.append(sel);
        }
    }
    // Also runs with an empty list, which is what removes the old marks once the caret leaves a
    // bracket.
    setExtraSelections(marks);
}

void TMyEditControl::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_F1 && on_context_help) {
        on_context_help();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The right button gives the same help as F1, for the selection or the word at the text caret and
// not for the word under the mouse. The press is not passed on, so it leaves caret and selection
// alone.
void TMyEditControl::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton && on_context_help) {
        on_context_help();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

// The right button asks for help; it opens no menu.
void TMyEditControl::contextMenuEvent(QContextMenuEvent *event) { event->accept(); }

// ---- the window ---------------------------------------------------------------------------
TMyFileWindow::TMyFileWindow(TMyWindow *parent, const std::string &path)
    : QMainWindow(parent, Qt::Window), main_(parent), path_(path) {
    setObjectName("TMyFileWindow");
    // Qt must not delete the window on close: closeEvent still uses it for the reload and then
    // calls deleteLater itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    edit_ = new TMyEditControl(this);
    edit_->on_context_help = [this] { guarded([&] { ContextHelp(); }); };
    setCentralWidget(edit_);
    highlighter_ = new TMyLogoHighlighter(edit_->document());
    build_menus();
    QFile file(QString::fromStdString(path_));
    if (file.open(QIODevice::ReadOnly)) {
        edit_->setPlainText(decode_file_text(file.readAll()));
    } else {
        QMessageBox::warning(this, "Error",
                             QString("Cannot read %1").arg(QString::fromStdString(path_)));
    }
    // Makes the loaded text the baseline for CanClose, which asks only when the document has been
    // changed or marked since. An unreadable file still gives a window, with an empty text.
    edit_->document()->setModified(false);
    setWindowTitle("Editor");
}

TMyFileWindow::~TMyFileWindow() = default;

void TMyFileWindow::build_menus() {
    // Creates one menu entry. What follows the tab in the text is only shown as the key; the
    // working shortcuts are set by keys. fn is copied into the connection because it must outlive
    // this call.
    auto add = [this](QMenu *menu, const char *text, MenuId id, auto fn) {
        QAction *a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(action_name(id));
        connect(a, &QAction::triggered, this, [this, fn] { guarded([&] { fn(); }); });
        return a;
    };
    // The desktop's usual keys first (shown in the menus); the older ones work as well.
    auto keys = [](QAction *a, std::initializer_list<QKeySequence> k) {
        a->setShortcuts(QList<QKeySequence>(k));
    };
    QMenu *file = menuBar()->addMenu("&File");
    keys(add(file, "E&xit\tCtrl+W", MenuId::Exit, [this] { CMExit(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_W)});
    // Ends the program from here too, through the main window's own questions.
    keys(add(file, "&Quit Tessaly\tCtrl+Q", MenuId::Quit,
             [this] {
                 if (main_) main_->close();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    QMenu *edit = menuBar()->addMenu("&Edit");
    keys(add(edit, "&Undo\tCtrl+Z", MenuId::EditUndo, [this] { edit_->undo(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    keys(add(edit, "&Redo\tCtrl+Shift+Z", MenuId::EditRedo, [this] { edit_->redo(); }),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    keys(add(edit, "&Cut\tCtrl+X", MenuId::EditCut, [this] { edit_->cut(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    keys(add(edit, "C&opy\tCtrl+C", MenuId::EditCopy, [this] { edit_->copy(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    keys(add(edit, "&Paste\tCtrl+V", MenuId::EditPaste, [this] { edit_->paste(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    // No shortcut is set, since the edit control handles the Del key itself. Unlike the key, this
    // entry does nothing when there is no selection.
    add(edit, "&Delete\tDel", MenuId::EditDelete,
        [this] { edit_->textCursor().removeSelectedText(); });
    keys(add(edit, "C&lear All\tCtrl+Del", MenuId::EditClearAll,
             [this] {
                 // Removing the text through a cursor keeps the undo history, which
                 // QPlainTextEdit::clear would drop.
                 QTextCursor all(edit_->document());
                 all.select(QTextCursor::Document);
                 all.removeSelectedText();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_Delete)});

    QMenu *search_menu = menuBar()->addMenu("&Search");
    keys(add(search_menu, "&Find...\tCtrl+F", MenuId::EditFind, [this] { CMEditFind(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_F)});
    keys(add(search_menu, "&Replace...\tCtrl+H", MenuId::EditReplace, [this] { CMEditReplace(); }),
         {QKeySequence(Qt::CTRL | Qt::Key_H)});
    keys(add(search_menu, "&Next\tF3", MenuId::EditFindNext, [this] { CMEditFindNext(); }),
         {QKeySequence(Qt::Key_F3)});

    QMenu *help = menuBar()->addMenu("&Help");
    add(help, "&Editor", MenuId::HelpEdit, [this] { CMHelpEdit(); });
    keys(add(help, "&Topic Search\tF1", MenuId::HelpEditTopic, [this] { CMHelpEditTopic(); }),
         {QKeySequence(Qt::Key_F1)});
}

void TMyFileWindow::CMExit() { close(); }

// The page about the editor window itself ("edit" is the command's page).
void TMyFileWindow::CMHelpEdit() { do_help("editor"); }

// Turns a selection into a help topic of at most 79 characters: "  print  " becomes "print". Qt's
// selectedText separates lines with U+2029 and not with a newline, so both are cut at. A selection
// of blanks only gives an empty key, which opens the index.
QString TMyFileWindow::help_key(const QString &selection) {
    // The selection ends at its first line break.
    QString key = selection.section(QChar::ParagraphSeparator, 0, 0).section('\n', 0, 0);
    qsizetype end = key.size();
    while (end > 1 && key[end - 1] == ' ')
        end--;
    key.truncate(end);
    qsizetype start = 0;
    while (start < key.size() && start < 80 && key[start] == ' ')
        start++;
    return key.mid(start, 79).trimmed();
}

void TMyFileWindow::ContextHelp() {
    QTextCursor c = edit_->textCursor();
    // textCursor returns a copy, so extending it to the whole word does not change the visible
    // selection.
    if (!c.hasSelection()) c.select(QTextCursor::WordUnderCursor);
    do_help(help_key(c.selectedText()));
}

// ---- search and replace -------------------------------------------------------------------
bool TMyFileWindow::run_search_dialog(bool replace) {
    QDialog dlg(this);
    dlg.setObjectName(replace ? "32529" : "32528");
    dlg.setWindowTitle(replace ? "Replace" : "Search");
    auto *layout = new QVBoxLayout(&dlg);
    auto *text = new QLineEdit(search.text, &dlg);
    text->setObjectName("4089");
    auto labelled = [&](const char *label, QLineEdit *field) {
        auto *l = new QLabel(label, &dlg);
        l->setBuddy(field); // Alt and the marked letter go to the field
        layout->addWidget(l);
        layout->addWidget(field);
    };
    labelled("&Find:", text);
    QLineEdit *with = nullptr;
    if (replace) {
        with = new QLineEdit(search.replacement, &dlg);
        with->setObjectName("4087");
        labelled("Re&place with:", with);
    }
    auto check = [&](int id, const char *label, bool on) {
        auto *b = new QCheckBox(label, &dlg);
        b->setObjectName(QString::number(id));
        b->setChecked(on);
        layout->addWidget(b);
        return b;
    };
    QCheckBox *cs = check(4088, "Case &Sensitive", search.case_sensitive);
    QCheckBox *all = replace ? check(4086, "&All Occurrences", search.all) : nullptr;
    QCheckBox *prompt = replace ? check(4085, "&Prompt On Replace", search.prompt) : nullptr;
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    text->setFocus();
    if (dlg.exec() != QDialog::Accepted || text->text().isEmpty()) return false;
    search.text = text->text();
    search.case_sensitive = cs->isChecked();
    // Remembers which dialog was used last, because CMEditFindNext repeats either a search or a
    // replacement depending on it.
    search.replace = replace;
    if (replace) {
        search.replacement = with->text();
        search.all = all->isChecked();
        search.prompt = prompt->isChecked();
    }
    return true;
}

// Searches from the end of the selection, so a match that is still selected is not found again. In
// "abab" a search for "ab" from the start selects 0 to 2, then 2 to 4, then fails. It does not
// wrap around, and a failure leaves the cursor where it was.
bool TMyFileWindow::find_next() {
    if (search.text.isEmpty()) return false;
    const auto flags =
        search.case_sensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    const QTextCursor found =
        edit_->document()->find(search.text, edit_->textCursor().selectionEnd(), flags);
    if (found.isNull()) return false;
    edit_->setTextCursor(found);
    return true;
}

// Returns the number of replacements, or -1 when there was no match at all. Zero means that a
// match was found but declined, so callers must test for a negative value before reporting that
// nothing was found.
int TMyFileWindow::replace_next() {
    int count = 0;
    bool found = false;
    while (find_next()) {
        found = true;
        if (search.prompt) {
            const auto answer =
                QMessageBox::question(this, "Replace", "Replace this occurrence?",
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) break;
            // After No, the match stays selected and find_next continues from its end, so the same
            // place is not offered twice.
            if (answer == QMessageBox::No) {
                if (!search.all) break;
                continue;
            }
        }
        // Replaces the selected match and leaves the caret behind the new text. The search goes on
        // from there, so replacing "a" with "aa" everywhere does not loop on its own output.
        edit_->textCursor().insertText(search.replacement);
        count++;
        if (!search.all) break;
    }
    return found ? count : -1;
}

namespace {
void not_found(QWidget *owner, const QString &text) {
    QMessageBox::information(owner, "Editor", QString("\"%1\" not found.").arg(text));
}
} // namespace

void TMyFileWindow::CMEditFind() {
    if (run_search_dialog(false) && !find_next()) not_found(this, search.text);
}

void TMyFileWindow::CMEditReplace() {
    if (run_search_dialog(true) && replace_next() < 0) not_found(this, search.text);
}

void TMyFileWindow::CMEditFindNext() {
    if (search.text.isEmpty()) return CMEditFind();
    // A declined replacement counts as found here, so the message appears only when no match
    // remains after the caret.
    const bool found = search.replace ? replace_next() >= 0 : find_next();
    if (!found) not_found(this, search.text);
}

// ---- saving and closing -------------------------------------------------------------------
void TMyFileWindow::mark_modified() { edit_->document()->setModified(true); }

// Writes the text as UTF-8, whatever bytes the file held before. The flush is part of the test so
// that a write error still buffered is noticed before the document is marked unmodified. On
// failure the text stays modified and CanClose keeps the window open.
bool TMyFileWindow::Save() {
    QFile file(QString::fromStdString(path_));
    const QByteArray bytes = edit_->toPlainText().toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        QMessageBox::warning(this, "Error",
                             QString("Cannot write %1").arg(QString::fromStdString(path_)));
        return false;
    }
    file.close();
    edit_->document()->setModified(false);
    return true;
}

// Yes permits closing only if the save succeeded; Cancel or dismissing the box keeps the window.
// No discards the changes but still lets closeEvent go on to the reload, which then works with the
// file as it stands on disk.
bool TMyFileWindow::CanClose() {
    if (!edit_->document()->isModified()) return true;
    QMessageBox box(QMessageBox::Question, "Contents Changed", "Contents have changed.  Save?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setObjectName("CanClose");
    switch (box.exec()) {
    case QMessageBox::Yes: return Save();
    case QMessageBox::No: return true;
    default: return false;
    }
}

void TMyFileWindow::closeEvent(QCloseEvent *event) {
    // A further close request, during the reload or before deleteLater takes effect, is accepted
    // at once, without a second question or a second reload.
    if (closed_) {
        event->accept();
        return;
    }
    // Starts as false, so the window closes only if CanClose ran to its end and agreed.
    bool may_close = false;
    guarded([&] { may_close = CanClose(); });
    if (!may_close) {
        event->ignore();
        return;
    }
    // Set before after_close, which runs the interpreter and may show a message box, so that
    // another close event can arrive meanwhile.
    closed_ = true;
    event->accept();
    const Placement p = placement_of(this);
    // A placement taken from a minimized window, or one of 36 by 36, is not stored, so the
    // previous one stays in force.
    if (!isMinimized() && !(p.w == 36 && p.h == 36)) write_placement("Editor", p);
    hide();
    guarded([&] { after_close(); });
    deleteLater();
}

void TMyFileWindow::after_close() {
    bool failed = false;
    auto reload = [&] {
        // The outcome is read right after lendedit, inside the callback, while stopping_flag and
        // the throw tag still describe it. A throw to System or Toplevel does not count as a
        // failed load.
        lendedit();
        // An error, or a throw nothing caught: finish_toplevel prints it.
        failed = stopping_flag == FLOW_THROW && compare_node(ev.throw_node, System, true) != 0 &&
                 compare_node(ev.throw_node, Toplevel, true) != 0;
    };
    error_happen = 0;
    if (main_)
        main_->run_as_toplevel(reload);
    else
        reload();
    error_happen = failed ? 1 : 0;
    if (!failed) {
        // The file is removed only after a successful load. After a failure it is the sole copy of
        // the user's text once this window is gone.
        std::remove(path_.c_str());
        return;
    }
    // The box belongs to the main window, as this one is already hidden.
    QMessageBox box(QMessageBox::Question, "Reload error",
                    "Your edit cannot be loaded\nReturn to EDIT?",
                    QMessageBox::Yes | QMessageBox::No, main_);
    box.setObjectName("ReloadError");
    if (box.exec() != QMessageBox::Yes) return;
    auto again = [] {
        NODE r = ledit(NIL);
        gc_if_unused(r);
    };
    if (main_)
        main_->run_as_toplevel(again);
    else
        again();
}

// ---- opening ------------------------------------------------------------------------------
bool TMyWindow_MyPopupEdit(const std::string &path) {
    if (!MainWindowx) return false;
    bool has_text = false;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        has_text = std::fgetc(f) != EOF;
        std::fclose(f);
    }
    if (!has_text) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fputs("to\nend\n", f) >= 0;
        // fclose stands first in the test so that the file is closed even when fputs failed, and
        // its own result catches errors that appear only when the buffer is written.
        if (std::fclose(f) != 0 || !ok) return false;
    }
    auto *w = new TMyFileWindow(MainWindowx, path);
    // The default when no placement is stored: for a MaxWidth of 1920 and a MaxHeight of 1080 it
    // is 480, 270, 1440 and 607, the fraction of 607.5 being cut off.
    const Placement def{int(0.25 * MaxWidth), int(0.25 * MaxHeight), int(0.75 * MaxWidth),
                        int(0.75 * 0.75 * MaxHeight)};
    apply_placement(w, read_placement("Editor", def), true);
    JustDidEdit = 1;
    w->show();
    w->raise();
    w->activateWindow();
    w->editor()->setFocus();
    // Text that failed to load is reopened as modified, so closing it asks again even if nothing
    // was typed. The flag is cleared so that it marks one window only.
    if (error_happen == 1) {
        error_happen = 0;
        w->mark_modified();
    }
    EdtHWindow = w;
    return true;
}

// ---- File Edit ----------------------------------------------------------------------------
TMyFileEditWindow::TMyFileEditWindow(QWidget *parent) : QDialog(parent) {
    setObjectName("DIALOGEDIT");
    setWindowTitle("EDIT");
    auto *layout = new QHBoxLayout(this);
    auto *combo = new QWidget(this);
    combo->setObjectName("603");
    auto *combo_layout = new QVBoxLayout(combo);
    combo_layout->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(combo);
    field_->setMaxLength(255);
    list_ = new QListWidget(combo);
    list_->setSortingEnabled(true);
    combo_layout->addWidget(field_);
    combo_layout->addWidget(list_);
    layout->addWidget(combo, 1);
    auto *buttons = new QVBoxLayout;
    auto button = [&](int id, const char *text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *ok = button(1, "OK");
    ok->setDefault(true);
    QPushButton *all = button(601, "All");
    QPushButton *cancel = button(2, "Cancel");
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] {
        if (CanClose()) accept();
    });
    connect(all, &QPushButton::clicked, this, [this] { DoAll(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a name copies it into the field, so the field alone holds the answer and CanClose
    // need not look at the list.
    connect(list_, &QListWidget::currentTextChanged, field_, &QLineEdit::setText);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (CanClose()) accept();
    });
    WMInitDialog();
    field_->setFocus();
}

void TMyFileEditWindow::WMInitDialog() {
    NodeRef names(lprocedures(NIL));
    for (NODE p = names.get(); p != NIL; p = cdr(p)) {
        // The conversion is given a list, so each name is wrapped in a list of its own.
        NodeRef one(cons(car(p), NIL));
        list_->addItem(QString::fromStdString(cnv_strnode_string(one)));
    }
}

void TMyFileEditWindow::DoAll() {
    // Must be set before accept, since CMFileEdit reads it once exec returns and then ignores the
    // name field.
    All = 1;
    if (CanClose()) accept();
}

bool TMyFileEditWindow::CanClose() {
    SelectedText = field_->text().left(255).toStdString();
    return true;
}

void CMFileEdit(TMyWindow *main_window) {
    if (!main_window) return;
    TMyFileEditWindow dlg(main_window);
    if (dlg.exec() != QDialog::Accepted) return;
    const int all = dlg.All;
    const std::string name = QString::fromStdString(dlg.SelectedText).trimmed().toStdString();
    // Nothing typed and nothing chosen: nothing to edit.
    if (!all && name.empty()) return;
    main_window->run_as_toplevel([&] {
        // Either branch yields a list of names, and args wraps that list as the single input of
        // ledit: typing foo gives [[foo]]. The typed text becomes one word, so "foo bar" is one
        // name and not two.
        NodeRef input(all ? lprocedures(NIL) : cons(make_strnode_utf8(name), NIL));
        NodeRef args(cons(input.get(), NIL));
        NODE r = ledit(args);
        gc_if_unused(r);
    });
}
