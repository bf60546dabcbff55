// The examples dialog.
#include "frontend/exampleswind.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Shows the examples as a two-level tree of topics and titles, with a preview of the current one
// below, and returns the accepted one by value. Each title carries its index into the dialog's own
// vector. chosen() turns the current item back into an example, and the Load button, the preview
// and the caller all rely on it.
constexpr int IndexRole = Qt::UserRole;
QString qs(const std::string &s) { return QString::fromStdString(s); }
} // namespace

TMyExamplesDialog::TMyExamplesDialog(QWidget *parent, std::vector<ExampleProgram> examples)
    : QDialog(parent), examples_(std::move(examples)) {
    setWindowTitle("Examples");
    setObjectName("TMyExamplesDialog");
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    about_ = new QLabel(this);
    about_->setWordWrap(true);
    about_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QTreeWidgetItem *topic = nullptr;
    for (size_t i = 0; i < examples_.size(); i++) {
        const ExampleProgram &ex = examples_[i];
        // A new heading starts where the topic changes, so examples of one topic must be adjacent
        // in the vector to share a heading.
        if (!topic || topic->text(0) != qs(ex.topic)) {
            topic = new QTreeWidgetItem(tree_, {qs(ex.topic.empty() ? "Other" : ex.topic)});
            topic->setFlags(Qt::ItemIsEnabled);
            topic->setExpanded(true);
        }
        auto *item = new QTreeWidgetItem(topic, {qs(ex.title)});
        item->setData(0, IndexRole, (int)i);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *load = buttons->addButton("&Load", QDialogButtonBox::AcceptRole);
    // Nothing is current yet; currentItemChanged enables the button once an example is.
    load->setEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addWidget(about_);
    layout->addWidget(buttons);
    resize(420, 480);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this, load] {
        load->setEnabled(chosen().has_value());
        ShowDescription();
    });
    connect(tree_, &QTreeWidget::itemActivated, this, [this] {
        // Headings can be activated too, and must not close the dialog.
        if (chosen()) accept();
    });
}

std::optional<ExampleProgram> TMyExamplesDialog::chosen() const {
    QTreeWidgetItem *item = tree_->currentItem();
    // Headings hold no index, so a current heading counts as no choice, just as an empty tree
    // does.
    if (!item || !item->data(0, IndexRole).isValid()) return std::nullopt;
    return examples_[(size_t)item->data(0, IndexRole).toInt()];
}

void TMyExamplesDialog::ShowDescription() {
    std::optional<ExampleProgram> ex = chosen();
    QString text;
    if (ex) {
        text = "<b>" + qs(ex->title).toHtmlEscaped() + "</b> (" + qs(ex->name) + ".lg)";
        if (!ex->runs.empty())
            text += "<br>To run it: <code>" + qs(ex->runs.front()).toHtmlEscaped() + "</code>";
    }
    about_->setText(text);
}

std::optional<ExampleProgram> choose_example(QWidget *parent) {
    TMyExamplesDialog dialog(parent, example_programs());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The result is a copy, so it outlives the dialog on the stack.
    return dialog.chosen();
}
