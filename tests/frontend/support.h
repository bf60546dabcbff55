// Shared by the desktop program's tests: a private config directory (so LOGO.INI lands in
// a temporary place), the program's windows built as the program builds them, and a
// helper that answers the modal prompts and message boxes the program opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/init.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/cmdwind.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "frontend/menu_ids.h"
#include "prims/wrksp.h"
#include "support/temp_dir.h"

namespace frontend_testing {

using ::TempDir;

// The windows of one program run, with LOGO.INI in a fresh config directory.
class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        start();
    }
    void TearDown() override {
        top_level.IsDirty = 0;
        app.reset();
        stopping_flag = FLOW_NORMAL;
        halt_flag = 0;
        Time_To_Halt = 0;
        Time_To_Pause = 0;
        yield_flag = 1;
    }
    void start() {
        app = std::make_unique<TMyApp>("Tessaly Screen");
        app->InitMainWindow();
        app->ShowWindows();
    }
    TMyWindow *window() const { return app->window(); }
    TMyCommandWindow *commander() const { return window()->commander(); }
    template <class T = QPushButton> T *control(QWidget *in, CommanderControl id) const {
        return in->findChild<T *>(QString::number(int(id)));
    }
    // The action of a menu item of `in` (the main window or an editor).
    static QAction *menu_item(QWidget *in, MenuId id) {
        return in->findChild<QAction *>(action_name(id));
    }
    // Types a line into the Commander's input line and presses Execute.
    void execute(const QString &line) {
        QTest::keyClicks(commander()->input(), line);
        control(commander(), CommanderControl::Execute)->click();
    }
    std::vector<std::string> history() const {
        std::vector<std::string> lines;
        for (int i = 0; i < commander()->history()->count(); i++)
            lines.push_back(commander()->history()->item(i)->text().toStdString());
        return lines;
    }

    TempDir config;
    std::unique_ptr<TMyApp> app;
};

// Answers the modal windows the program opens, in order: each answer sees the window
// (a console prompt or a message box) and handles it. The record keeps every caption.
class ModalAnswers {
  public:
    using Answer = std::function<void(QWidget *)>;
    explicit ModalAnswers(std::deque<Answer> answers) : state_(std::make_shared<State>()) {
        state_->answers = std::move(answers);
        arm(state_);
    }
    const std::vector<std::string> &captions() const { return state_->captions; }
    bool all_used() const { return state_->answers.empty(); }

    // A console prompt answered with `text` (OK).
    static Answer type(const QString &text) {
        return [text](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>("4090");
            ASSERT_NE(edit, nullptr);
            edit->setText(text);
            w->findChild<QPushButton *>("1")->click();
        };
    }
    // A message box answered with the button `which`; its text is kept in `text`.
    static Answer press(QMessageBox::StandardButton which, std::string *text = nullptr) {
        return [which, text](QWidget *w) {
            auto *box = dynamic_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr);
            if (text) *text = box->text().toStdString();
            box->button(which)->click();
        };
    }

  private:
    struct State {
        std::deque<Answer> answers;
        std::vector<std::string> captions;
    };
    // Waits, through the event loop the modal window runs, for the next modal window.
    static void arm(const std::shared_ptr<State> &state) {
        if (state->answers.empty()) return;
        std::weak_ptr<State> weak = state;
        QTimer::singleShot(0, [weak] { poll(weak); });
    }
    static void poll(const std::weak_ptr<State> &weak) {
        auto state = weak.lock();
        if (!state) return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(1, [weak] { poll(weak); });
            return;
        }
        state->captions.push_back(modal->windowTitle().toStdString());
        Answer next = std::move(state->answers.front());
        state->answers.pop_front();
        next(modal);
        arm(state);
    }
    std::shared_ptr<State> state_;
};

} // namespace frontend_testing
