// The help window: the help pages in a text browser, with a search field and a list of the
// pages that match it, and Back and Forward through the pages seen. Links between pages
// stay inside the window. One window per parent is reused by show_help_page.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class HelpBook;

class TMyHelpWindow : public QDialog {
  public:
    explicit TMyHelpWindow(QWidget *parent, const HelpBook *book = nullptr);
    // Shows the page for `key` (empty: the index). For a key without a page the index is
    // shown and the key is searched for instead; returns false then.
    bool ShowPage(const std::string &key);
    // Lists the pages whose names contain `text` (those starting with it first), then the
    // pages whose text mentions each of its words.
    void DoSearch(const QString &text);
    const std::string &CurrentKey() const { return current_; }
    // The page seen before (or after, once gone back); nothing at either end.
    void Back();
    void Forward();
    bool CanGoBack() const { return at_ > 0; }
    bool CanGoForward() const { return at_ + 1 < trail_.size(); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ShowFirstMatch();
    bool display(const std::string &key); // without recording the page in the trail
    void record();
    void update_buttons();
    std::vector<std::string> trail_; // the pages seen, in order
    size_t at_ = 0;                  // where the current page is in the trail
    QAction *back_ = nullptr, *forward_ = nullptr;
    const HelpBook &book_;
    QLineEdit *search_;
    QListWidget *results_;
    QTextBrowser *browser_;
    std::string current_;
};

// What a click on an example's "Run" link does with its lines (the program sets it; with
// none set the link does nothing).
void set_help_run_handler(std::function<void(const std::string &code)> handler);

// Opens (or raises) the help window of `parent` on the page for `key`.
void show_help_page(QWidget *parent, const std::string &key);
