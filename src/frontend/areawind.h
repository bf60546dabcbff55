// The active area: the Bitmap menu's "Select Active Area" dialog `TMyPrinterAreaWindow`,
// which chooses the full picture or a rectangle in turtle coordinates. The choice lives
// on the drawing surface, where saving ("bitsave", Bitmap Save) and printing take it.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;
namespace tessaly::graphics {
class Surface;
}

// The area and its kind, as the dialog edits them.
struct ActiveArea {
    int CustomFlag = 0; // 0 full image, 1 custom area
    int XLow = 0, XHigh = 0, YLow = 0, YHigh = 0;
    bool operator==(const ActiveArea &) const = default;
    static ActiveArea of(const tessaly::graphics::Surface &s);
    // The full picture of a w × h bitmap: −w/2 .. w/2, −h/2 .. h/2.
    static ActiveArea full(int w, int h);
    void store(tessaly::graphics::Surface &s) const;
};

class TMyPrinterAreaWindow : public QDialog {
  public:
    TMyPrinterAreaWindow(QWidget *parent, const ActiveArea &area, int bitmap_width,
                         int bitmap_height);
    // The dialog's copies; OK hands them back.
    ActiveArea T;

    void WMInitDialog();
    // A field's text changed: while the area is custom, a number in it is its new value.
    void DoField(int id);
    void DoFullImage();
    void DoCustomImage();
    QLineEdit *field(int id) const;

  private:
    void fill(bool numbers);
    int width_, height_;
    QLineEdit *fields_[4];
    QRadioButton *full_, *custom_;
};

// Bitmap "Active Area...": the dialog on the surface's area; OK keeps the new one.
void CMBitmapPrinterArea(QWidget *parent, tessaly::graphics::Surface &s);
