// The Commander: the console window with the main window's menus, its history list, its
// input line and the Execute, Halt, Trace, Pause, Status, NoYield and Reset buttons, and
// the console output that ends up in the history (lines of at most 254 characters, added
// in batches).
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <string>
#include <string_view>

class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class TMyWindow;

extern int Command_OK; // 1 while the Commander exists; console output is dropped before

// The ids of the Commander's controls: each control carries its id as its object name.
enum class CommanderControl : int {
    Trace = 510,
    Status = 511,
    Reset = 512,
    Execute = 513,
    Input = 514,
    Halt = 515,
    Yield = 516,
    Pause = 517,
    History = 518,
};

class TMyCommandWindow : public QWidget {
  public:
    explicit TMyCommandWindow(TMyWindow *main_window);
    ~TMyCommandWindow() override; // records the "Commander" placement

    // ---- console output ----
    void console_write(std::string_view utf8); // character by character, see putcombochar
    void putcombochar(char32_t c);
    void putcombobox(const QString &line); // one history line, dropping the oldest when full
    void clearcombobox();
    QString last_line();          // the newest history line
    QString pending_line() const; // written since the last line feed
    void flush_history();         // shows the lines still waiting

    // ---- controls ----
    void DoButtonExecute();
    void DoButtonHalt();
    void DoButtonPause();
    void DoButtonTrace();
    void DoButtonStatus();
    void DoButtonYield();
    void DoButtonReset();
    void DoListBoxSelect();
    void DoListBoxDoubleClick();
    // Carries the main window's menus as well.
    void share_menus(QMenuBar *main_menus);
    // The word the input line's cursor is in or next to (for F1), or empty.
    QString word_at_cursor() const;
    void set_status_label(bool shown);
    void set_yield_label(bool yielding);

    QListWidget *history() const { return list_; }
    QLineEdit *input() const { return edit_; }

    // The most lines the history keeps.
    static constexpr int max_history_lines = 10000;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void WMSize();
    QPushButton *make_button(CommanderControl id, const char *text, void (TMyCommandWindow::*fn)());

    QMenuBar *menus_ = nullptr;
    QListWidget *list_ = nullptr;
    QLineEdit *edit_ = nullptr;
    QPushButton *execute_ = nullptr, *halt_ = nullptr, *trace_ = nullptr, *pause_ = nullptr,
                *status_ = nullptr, *yield_ = nullptr, *reset_ = nullptr;
    std::u32string combo_buff; // the console line not yet ended by a line feed
    QStringList pending_;      // history lines not yet shown
    QTimer flush_timer_;
    int widest_ = 0;
    QString SelectedText;
    int Xbutton = 0, Ybutton = 0;
};
