// The active-area dialog.
#include "frontend/areawind.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "graphics/graphwin.h"

using tessaly::graphics::Surface;

namespace {
// Lets the user choose between the full picture and a custom rectangle, and writes the choice back
// to the drawing surface on OK. CMBitmapPrinterArea copies the surface's area into the dialog's T,
// the handlers edit that copy as the user types or clicks, and store puts it back after
// acceptance, so Cancel changes nothing. CustomFlag also acts as a gate: DoField ignores text
// changes unless it is 1, which is why DoCustomImage sets it after refilling the fields. The ids
// here pair by index with fields_ and with the value order in fill.
constexpr int field_ids[4] = {528, 529, 530, 531}; // X low, X high, Y low, Y high
}

ActiveArea ActiveArea::of(const Surface &s) {
    return {s.CustomFlag, s.PrinterAreaXLow, s.PrinterAreaXHigh, s.PrinterAreaYLow,
            s.PrinterAreaYHigh};
}

// Division truncates toward zero on both sides, so an odd size loses a unit: a width of 801 gives
// -400 to 400.
ActiveArea ActiveArea::full(int w, int h) { return {0, -w / 2, w / 2, -h / 2, h / 2}; }

void ActiveArea::store(Surface &s) const {
    s.CustomFlag = CustomFlag;
    s.PrinterAreaXLow = XLow;
    s.PrinterAreaXHigh = XHigh;
    s.PrinterAreaYLow = YLow;
    s.PrinterAreaYHigh = YHigh;
}

TMyPrinterAreaWindow::TMyPrinterAreaWindow(QWidget *parent, const ActiveArea &area,
                                           int bitmap_width, int bitmap_height)
    : QDialog(parent), T(area), width_(bitmap_width), height_(bitmap_height) {
    setObjectName("PRINTERAREA");
    setWindowTitle("Select Active Area");
    auto *layout = new QVBoxLayout(this);

    auto *type = new QGroupBox("Select Type", this);
    auto *type_layout = new QVBoxLayout(type);
    full_ = new QRadioButton("&Full Image", type);
    full_->setObjectName("532");
    custom_ = new QRadioButton("&Custom Image", type);
    custom_->setObjectName("533");
    type_layout->addWidget(full_);
    type_layout->addWidget(custom_);
    layout->addWidget(type);

    auto *extents = new QGroupBox("Custom Extents", this);
    auto *grid = new QGridLayout(extents);
    grid->addWidget(new QLabel("Low", extents), 0, 1);
    grid->addWidget(new QLabel("High", extents), 0, 2);
    grid->addWidget(new QLabel("X", extents), 1, 0);
    grid->addWidget(new QLabel("Y", extents), 2, 0);
    for (int i = 0; i < 4; i++) {
        fields_[i] = new QLineEdit(extents);
        fields_[i]->setObjectName(QString::number(field_ids[i]));
        fields_[i]->setMaxLength(255);
        // Index 2 (id 530, Y low) lands in row 2, column 1; row 0 and column 0 hold the labels.
        grid->addWidget(fields_[i], 1 + i / 2, 1 + i % 2);
    }
    layout->addWidget(extents);
    layout->addWidget(new QLabel("Note: This effects Printing and Saving", this));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Runs before the connections below, so the first fill does not reach DoField.
    WMInitDialog();
    for (int i = 0; i < 4; i++) {
        const int id = field_ids[i];
        connect(fields_[i], &QLineEdit::textChanged, this, [this, id] { DoField(id); });
    }
    // setChecked does not emit clicked, so the handlers can set the buttons without calling
    // themselves again.
    connect(full_, &QRadioButton::clicked, this, [this] { DoFullImage(); });
    connect(custom_, &QRadioButton::clicked, this, [this] { DoCustomImage(); });
}

QLineEdit *TMyPrinterAreaWindow::field(int id) const {
    for (int i = 0; i < 4; i++)
        if (field_ids[i] == id) return fields_[i];
    return nullptr;
}

void TMyPrinterAreaWindow::fill(bool numbers) {
    // Taken before the first setText, since in custom mode a changed text runs DoField, which
    // writes to T.
    const int values[4] = {T.XLow, T.XHigh, T.YLow, T.YHigh};
    for (int i = 0; i < 4; i++)
        fields_[i]->setText(numbers ? QString::number(values[i]) : QString("N/A"));
}

void TMyPrinterAreaWindow::WMInitDialog() {
    const bool custom = T.CustomFlag == 1;
    fill(custom);
    (custom ? custom_ : full_)->setChecked(true);
}

void TMyPrinterAreaWindow::DoField(int id) {
    if (T.CustomFlag != 1) return;
    int *target = id == 528 ? &T.XLow : id == 529 ? &T.XHigh : id == 530 ? &T.YLow : &T.YHigh;
    const std::string text = field(id)->text().left(255).toStdString();
    char *end = nullptr;
    errno = 0;
    // Reads a leading number and ignores what follows: "12abc" gives 12, while "-" or an emptied
    // field keeps the earlier value. 40000 ends up as 32767.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return; // no number: the value stays
    // The area's values are 16-bit.
    *target = int(std::clamp(v, -32768L, 32767L));
}

void TMyPrinterAreaWindow::DoFullImage() {
    // If the flag is still 1, these changes do reach DoField, but "N/A" holds no number, so T is
    // untouched.
    fill(false);
    const ActiveArea f = ActiveArea::full(width_, height_);
    T.XLow = f.XLow;
    T.XHigh = f.XHigh;
    T.YLow = f.YLow;
    T.YHigh = f.YHigh;
    full_->setChecked(true);
    T.CustomFlag = 0;
}

void TMyPrinterAreaWindow::DoCustomImage() {
    // After DoFullImage, T holds the full extents, so the custom fields start from those.
    fill(true);
    custom_->setChecked(true);
    T.CustomFlag = 1;
}

void CMBitmapPrinterArea(QWidget *parent, Surface &s) {
    TMyPrinterAreaWindow dlg(parent, ActiveArea::of(s), s.BitMapWidth, s.BitMapHeight);
    if (dlg.exec() == QDialog::Accepted) dlg.T.store(s);
}
