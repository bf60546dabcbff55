// Help ▸ Examples: a dialog that lists the shipped example programs by topic, shows the
// chosen one's description and the line that runs it, and hands the choice back.
#pragma once

#include <QDialog>
#include <optional>

#include "prims/examples.h"

class QLabel;
class QTreeWidget;

class TMyExamplesDialog : public QDialog {
  public:
    explicit TMyExamplesDialog(QWidget *parent, std::vector<ExampleProgram> examples);
    // The example chosen when the dialog was accepted.
    std::optional<ExampleProgram> chosen() const;

  private:
    void ShowDescription();
    std::vector<ExampleProgram> examples_;
    QTreeWidget *tree_;
    QLabel *about_;
};

// Shows the dialog over `parent`; the chosen example, or nothing when cancelled.
std::optional<ExampleProgram> choose_example(QWidget *parent);
