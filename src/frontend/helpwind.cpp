// The help window.
#include "frontend/helpwind.h"

#include <algorithm>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "prims/help.h"

namespace {
// Looks up pages of a HelpBook by key, shows them as HTML and keeps a browser-like trail of what
// was seen. List items, links and the search field all lead to ShowPage, which displays a page and
// records it, while Back and Forward move along the trail and display without recording. A key
// without a page falls back to the index and is put in the search field, whose change signal fills
// the result list. show_help_page finds or creates the window for a parent.
constexpr int KeyRole = Qt::UserRole;

QString qs(const std::string &s) { return QString::fromStdString(s); }

// Every word of the search appears somewhere on the page, in any order.
bool page_mentions(const HelpPage &p, const QStringList &words) {
    // The parts are joined with newlines, so that a word cannot match across the end of one line
    // and the start of the next.
    QString all = qs(p.title);
    for (const std::string &l : p.usage)
        all += '\n' + qs(l);
    for (const std::string &l : p.body)
        all += '\n' + qs(l);
    for (const QString &w : words)
        if (!all.contains(w, Qt::CaseInsensitive)) return false;
    // With no words the loop rejects nothing, so an empty search is turned down here.
    return !words.isEmpty();
}
// One handler serves all help windows. The static is built on first use, and links read it at the
// click, so a handler set while a window is open takes effect there too.
std::function<void(const std::string &)> &run_handler() {
    static std::function<void(const std::string &)> handler;
    return handler;
}

} // namespace

// The book is kept by reference: one passed in must outlive the window.
TMyHelpWindow::TMyHelpWindow(QWidget *parent, const HelpBook *book)
    : QDialog(parent), book_(book ? *book : help_book()) {
    setObjectName("helpWindow");
    setWindowTitle("Help");
    setModal(false);
    resize(760, 560);

    search_ = new QLineEdit(this);
    search_->setObjectName("helpSearch");
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    results_ = new QListWidget(this);
    results_->setObjectName("helpResults");
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("helpBrowser");
    browser_->setOpenLinks(false); // our links are page keys, not files

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(search_);
    leftLayout->addWidget(results_);
    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(browser_);
    split->setStretchFactor(1, 3);
    auto *bar = new QToolBar(this);
    back_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "Back", this,
                           [this] { Back(); });
    back_->setObjectName("helpBack");
    back_->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(QKeySequence::Back)});
    back_->setToolTip("Back (Alt+Left)");
    forward_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "Forward", this,
                              [this] { Forward(); });
    forward_->setObjectName("helpForward");
    forward_->setShortcuts(
        {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(QKeySequence::Forward)});
    forward_->setToolTip("Forward (Alt+Right)");
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *close_window = new QAction("Close", this);
    close_window->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W)); // Escape closes it as well
    connect(close_window, &QAction::triggered, this, &QWidget::close);
    addAction(close_window);
    // The browser keeps Alt+Left and Alt+Right for a history of its own, unused here.
    browser_->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(split);

    // This also fires when display() sets the text itself, which is how a failed lookup fills the
    // result list.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &t) { DoSearch(t); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { ShowFirstMatch(); });
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        ShowPage(item->data(KeyRole).toString().toStdString());
    });
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        ShowPage(item->data(KeyRole).toString().toStdString());
    });
    // The scheme decides what the path means: a page key after "help", lines of code after "run".
    // Links with another scheme do nothing.
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == "help")
            ShowPage(url.path().toStdString());
        else if (url.scheme() == "run" && run_handler())
            run_handler()(url.path(QUrl::FullyDecoded).toStdString());
    });
    // An empty search fills the list with the topics and names before any page is shown. The trail
    // is empty too, so both arrows start disabled.
    DoSearch(QString());
    update_buttons();
}

void set_help_run_handler(std::function<void(const std::string &code)> handler) {
    run_handler() = std::move(handler);
}

bool TMyHelpWindow::ShowPage(const std::string &key) {
    const bool found = display(key);
    // A failed lookup is recorded as well: current_ is then the index, which is what the user sees
    // and what Back should return to.
    record();
    return found;
}

void TMyHelpWindow::record() {
    // Showing the current page again adds no entry, so Back never seems to do nothing.
    if (!trail_.empty() && trail_[at_] == current_) return;
    // A new page drops the pages ahead of the current one. With the trail A, B, C and at_ at 1,
    // showing D leaves A, B, D and at_ at 2.
    if (!trail_.empty()) trail_.resize(at_ + 1);
    trail_.push_back(current_);
    at_ = trail_.size() - 1;
    update_buttons();
}

void TMyHelpWindow::Back() {
    if (!CanGoBack()) return;
    // display() is used instead of ShowPage(), because recording here would cut off the pages that
    // Forward needs.
    display(trail_[--at_]);
    update_buttons();
}

void TMyHelpWindow::Forward() {
    if (!CanGoForward()) return;
    display(trail_[++at_]);
    update_buttons();
}

bool TMyHelpWindow::eventFilter(QObject *watched, QEvent *event) {
    // Accepting the ShortcutOverride tells Qt that the key is handled here, so it arrives as a
    // KeyPress and does not trigger the action's shortcut. Returning true then keeps it from the
    // browser.
    if (watched == browser_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::AltModifier &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            // Only the KeyPress moves, so that one keystroke, which arrives as two events, goes
            // one page and not two.
            if (event->type() == QEvent::KeyPress) key->key() == Qt::Key_Left ? Back() : Forward();
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TMyHelpWindow::update_buttons() {
    back_->setEnabled(CanGoBack());
    forward_->setEnabled(CanGoForward());
}

bool TMyHelpWindow::display(const std::string &key) {
    const HelpPage *page = book_.find(key);
    if (!page) {
        const HelpPage *index = book_.find("");
        // current_ names the page really on show, not the key that failed; it is empty when the
        // book has no index.
        current_ = index ? index->key : "";
        QString html = "<p>No help for <b>" + qs(key).toHtmlEscaped() + "</b>.</p>";
        if (index)
            html += qs(book_.html(*index));
        else if (book_.empty())
            html = "<p>The help pages are not installed.</p>";
        browser_->setHtml(html);
        search_->setText(qs(key)); // lists the pages that mention it
        return false;
    }
    current_ = page->key;
    browser_->setHtml(qs(book_.html(*page)));
    return true;
}

void TMyHelpWindow::DoSearch(const QString &raw) {
    QString text = raw.trimmed();
    results_->clear();
    auto add = [this](const std::string &label, const std::string &key) {
        auto *item = new QListWidgetItem(qs(label), results_);
        item->setData(KeyRole, qs(key));
    };
    if (text.isEmpty()) {
        // Without a search text the topics come first under their titles, then each key whose page
        // has names.
        for (const std::string &t : book_.topics())
            if (const HelpPage *p = book_.find(t)) add(p->title, p->key);
        for (const std::string &k : book_.keys())
            if (const HelpPage *p = book_.find(k); p && !p->names.empty()) add(k, k);
        return;
    }
    std::vector<std::string> starts, contains;
    for (const std::string &k : book_.keys()) {
        QString qk = qs(k);
        // A key goes into one group only. For "pen", a key "pendown" is listed in the first group
        // and "setpen" in the second.
        if (qk.startsWith(text, Qt::CaseInsensitive))
            starts.push_back(k);
        else if (qk.contains(text, Qt::CaseInsensitive))
            contains.push_back(k);
    }
    for (const std::string &k : starts)
        add(k, k);
    for (const std::string &k : contains)
        add(k, k);
    // Pages that mention the text, once each, unless a name already led there.
    std::vector<std::string> seen;
    // A key may be another name for a page, so the page's own key is noted; that is what the loop
    // below compares with.
    for (const std::string &k : starts)
        seen.push_back(book_.find(k)->key);
    for (const std::string &k : contains)
        seen.push_back(book_.find(k)->key);
    // The name search above takes the text as a whole, but here each word is looked for by itself,
    // so the words may stand apart on the page.
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (const std::string &k : book_.keys()) {
        const HelpPage *p = book_.find(k);
        // Skipping keys that differ from their page's own key visits each page once, however many
        // names lead to it.
        if (!p || p->key != k || std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
        if (page_mentions(*p, words)) add(p->title, p->key);
    }
}

void TMyHelpWindow::ShowFirstMatch() {
    if (results_->count() > 0) {
        results_->setCurrentRow(0);
        // The key is copied out before the call: a failed lookup changes the search text, which
        // clears the list and deletes this item.
        ShowPage(results_->item(0)->data(KeyRole).toString().toStdString());
    }
}

void show_help_page(QWidget *parent, const std::string &key) {
    // The QPointer turns null when the window is deleted, so a closed window is not reused.
    static QPointer<TMyHelpWindow> orphan; // the window of a parentless caller
    TMyHelpWindow *w = nullptr;
    if (parent) {
        for (QObject *c : parent->children())
            if (auto *h = dynamic_cast<TMyHelpWindow *>(c)) w = h;
    } else {
        w = orphan;
    }
    if (!w) {
        w = new TMyHelpWindow(parent);
        // Closing deletes the window, so its trail and search end with it and the next call builds
        // a new one.
        w->setAttribute(Qt::WA_DeleteOnClose);
        if (!parent) orphan = w;
    }
    // The page is set before the window is shown; raise and activateWindow bring forward one that
    // was already open behind others.
    w->ShowPage(key);
    w->show();
    w->raise();
    w->activateWindow();
}
