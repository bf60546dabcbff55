// The editor window `TMyFileWindow`: a plain-text editor on the exchange file of "edit"
// with the Edit, Search and Help menus, the save question when it closes, the reload of
// the saved text through `lendedit`, and the way back into the editor after a failed
// reload. Also the File Edit selection dialog `TMyFileEditWindow`, and the editor's
// conveniences: Logo highlighting, line numbers, the matching bracket, a fixed font.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QSyntaxHighlighter>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class TMyWindow;

extern int error_happen; // 1: the last reload of an edit failed; the next editor opens modified

// Logo colouring. It only sets formats: the document's text is never touched.
class TMyLogoHighlighter : public QSyntaxHighlighter {
  public:
    // The kinds of token it tells apart, and their formats.
    enum Kind { Primitive, ProcedureName, Quoted, Variable, Number, Comment, Bracket, KindCount };
    explicit TMyLogoHighlighter(QTextDocument *doc);
    QTextCharFormat format_of(Kind k) const { return formats_[k]; }

  protected:
    void highlightBlock(const QString &text) override;

  private:
    QTextCharFormat formats_[KindCount];
};

// Lower-case names of every primitive, from the primitive table.
const QSet<QString> &primitive_names();

// The edit control: line numbers in a margin on the left, the bracket that matches the
// one at the caret highlighted, the right button and F1 asking for help on the selection.
class TMyEditControl : public QPlainTextEdit {
  public:
    explicit TMyEditControl(QWidget *parent);
    int line_number_width() const;
    void paint_line_numbers(QPaintEvent *event);
    std::function<void()> on_context_help;
    // Document positions of the bracket at (or just before) the caret and of its match;
    // -1 when there is none.
    std::pair<int, int> matching_brackets() const;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void update_margin();
    void mark_brackets();
    QWidget *margin_;
};

class TMyFileWindow : public QMainWindow {
  public:
    // Reads `path` into the editor (a read failure is shown in a box and leaves it empty).
    TMyFileWindow(TMyWindow *parent, const std::string &path);
    ~TMyFileWindow() override;

    TMyEditControl *editor() const { return edit_; }
    const std::string &file_name() const { return path_; }

    // ---- menu commands ----
    void CMExit();
    void CMHelpEdit();
    void CMHelpEditTopic() { ContextHelp(); }
    void CMEditFind();
    void CMEditReplace();
    void CMEditFindNext();
    // Help on the selected word (the word at the caret when nothing is selected).
    void ContextHelp();
    // The help key ContextHelp uses for a selection: trailing and leading spaces
    // removed, at most 79 characters.
    static QString help_key(const QString &selection);

    // The editor may close: asks "Contents have changed.  Save?" when the text changed.
    bool CanClose();
    // Writes the text to the file; false (after an "Error" box) when it cannot.
    bool Save();
    // Marks the text as changed without changing it, so that closing asks to save.
    void mark_modified();

    // The search state that Next repeats.
    struct Search {
        QString text, replacement;
        bool case_sensitive = false, replace = false, all = false, prompt = false;
    };
    Search search;
    // Finds the next occurrence after the caret and selects it; false when there is none.
    bool find_next();
    // Replace as the dialog asks: the next occurrence, or all that follow the caret.
    // Outputs how many were replaced, or -1 when there was none to find.
    int replace_next();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void build_menus();
    bool run_search_dialog(bool replace);
    // The window has closed: reload what was saved, as a command line runs.
    void after_close();

    TMyWindow *main_;
    std::string path_;
    TMyEditControl *edit_;
    TMyLogoHighlighter *highlighter_;
    bool closed_ = false;
};

// The editor window last opened, while it exists.
extern QPointer<TMyFileWindow> EdtHWindow;

// "edit" asks for the editor on `path`: a missing or empty file becomes "to" and "end".
// False when the file cannot be made.
bool TMyWindow_MyPopupEdit(const std::string &path);

// The File Edit selection dialog on "DIALOGEDIT".
class TMyFileEditWindow : public QDialog {
  public:
    explicit TMyFileEditWindow(QWidget *parent);
    void WMInitDialog();
    void DoAll();
    bool CanClose();
    int All = 0;
    std::string SelectedText;
    QLineEdit *field() const { return field_; }
    QListWidget *list() const { return list_; }

  private:
    QLineEdit *field_;
    QListWidget *list_;
};

// File Edit: the selection dialog, then "edit" of the chosen procedure or of all of them.
void CMFileEdit(TMyWindow *main_window);
