// Program-built dialogs on Qt widgets: the dialog window `TMxWindow`, the controls
// (`TMyListBox`, `TMxComboBox`, `TMyStatic`, `TMyButton`, `TMyScrollBar`) and
// `TMxDialogHost`, the DialogHost the desktop program installs for the window primitives.
// Closed windows are hidden at once and destroyed only once no dialog callback is running,
// so a callback may delete its own dialog.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "prims/dlgwind_reg.h"

class QLineEdit;

// A captioned window without a close button: only "dialogdelete" and its kin close it.
class TMxWindow : public QWidget {
  public:
    TMxWindow(QWidget *parent, const QString &title);

  protected:
    void closeEvent(QCloseEvent *event) override;
};

class TMyListBox : public QListWidget {
  public:
    explicit TMyListBox(QWidget *parent);
    void add_sorted(const QString &line);
};

// The simple combo box: an edit field over a list that is always shown.
class TMxComboBox : public QWidget {
  public:
    explicit TMxComboBox(QWidget *parent);
    QLineEdit *edit() const { return edit_; }
    TMyListBox *list() const { return list_; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QLineEdit *edit_;
    TMyListBox *list_;
};

class TMyStatic : public QLabel {
  public:
    TMyStatic(QWidget *parent, const QString &text);
};

class TMyButton : public QPushButton {
  public:
    TMyButton(QWidget *parent, const QString &label, std::shared_ptr<DialogCallback> callback);
    const DialogCallback &callback() const { return *callback_; }

  private:
    void DoClick();
    std::shared_ptr<DialogCallback> callback_;
};

class TMyScrollBar : public QScrollBar {
  public:
    TMyScrollBar(QWidget *parent, Qt::Orientation orientation,
                 std::shared_ptr<DialogCallback> callback);

  private:
    void DoAction(int action);
    std::shared_ptr<DialogCallback> callback_;
};

class TMxDialogHost : public DialogHost {
  public:
    // Installs itself; the destructor closes every registered window and uninstalls it.
    TMxDialogHost();
    ~TMxDialogHost() override;
    TMxDialogHost(const TMxDialogHost &) = delete;
    TMxDialogHost &operator=(const TMxDialogHost &) = delete;

    void button_size(int &x, int &y) override;
    std::unique_ptr<DialogWindow> create(const DialogSpec &spec) override;
    void set_cursor(DialogCursor cursor) override;
    void callbacks_done() override;

    // A closed window: hidden now, destroyed when no callback runs.
    void retire(QWidget *w);
    // The widget of a registered item, or nullptr (for tests and the front end).
    static QWidget *widget_of(const std::string &name);

  private:
    void flush();
    std::vector<QPointer<QWidget>> retired_;
    bool wait_cursor_ = false;
};
