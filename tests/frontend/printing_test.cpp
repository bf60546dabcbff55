// Printing and the active area: the page arithmetic, a real job into a PDF file, the
// report when no printer can take the job, the Select Active Area dialog, and saving
// ("bitsave") of the area it chooses.
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>

#include "frontend/areawind.h"
#include "frontend/printer.h"
#include "graphics/bmp.h"
#include "support.h"

using namespace frontend_testing;
using tessaly::graphics::BitMap;
using tessaly::graphics::Surface;

namespace {

// ---- page arithmetic ------------------------------------------------------------------------
struct SizeCase {
    const char *name;
    int bitmap_w, bitmap_h;
    // When false, the four bounds below stay unused and the whole bitmap is measured; when true
    // they give the area in picture coordinates, whose zero is the middle of the bitmap.
    bool custom;
    int xl, xh, yl, yh;
    int dpi;
    int width, height; // of the printed picture, in dots
};

// Each side is divided by 100 with the remainder dropped, then multiplied by the dpi: 640 x 480 at
// 600 dpi is 6 by 4 inches, so 3600 x 2400 dots. An area 80 wide comes to 0 inches but keeps its
// height of 600. An x range with low above high is treated differently: it empties both sides,
// although its y range alone would give 600.
TEST(PrintRect, HundredPixelsAnInchInWholeInches) {
    const SizeCase cases[] = {
        {"default picture at 300 dpi", 1000, 1000, false, 0, 0, 0, 0, 300, 3000, 3000},
        {"640 x 480 at 600 dpi", 640, 480, false, 0, 0, 0, 0, 600, 3600, 2400},
        {"area 150 wide", 1000, 1000, true, -75, 75, -100, 100, 300, 300, 600},
        {"area 250 wide", 1000, 1000, true, -100, 150, -50, 50, 100, 200, 100},
        {"area under 100 pixels", 1000, 1000, true, -40, 40, -100, 100, 300, 0, 600},
        {"low above high", 1000, 1000, true, 100, -100, -100, 100, 300, 0, 0},
    };
    for (const SizeCase &c : cases) {
        Surface s(c.bitmap_w, c.bitmap_h);
        s.CustomFlag = c.custom ? 1 : 0;
        if (c.custom) {
            s.PrinterAreaXLow = c.xl;
            s.PrinterAreaXHigh = c.xh;
            s.PrinterAreaYLow = c.yl;
            s.PrinterAreaYHigh = c.yh;
        }
        const QRect r = print_rect(s, c.dpi, c.dpi);
        EXPECT_EQ(r.topLeft(), QPoint(0, 0)) << c.name;
        EXPECT_EQ(r.width(), c.width) << c.name;
        EXPECT_EQ(r.height(), c.height) << c.name;
    }
}

// Printable areas are in dots: A4 at 300 dpi inside the usual margins is 2338 × 3366.
TEST(PrintRect, APictureLargerThanThePageIsScaledDownInProportion) {
    struct Case {
        const char *name;
        int bitmap_w, bitmap_h, dpi;
        QSize page, expected;
    };
    // The tighter side sets the scale for both. 1000 pixels at 300 dpi ask for 3000 dots; the page
    // is 2338 wide, so both sides become 2338. At 100 dpi, 400 x 1600 on an 800 x 800 page is
    // halved to 200 x 800. A picture that already fits is not enlarged: 640 x 480 at 300 dpi stays
    // 1800 x 1200.
    const Case cases[] = {
        {"default picture on A4", 1000, 1000, 300, {2338, 3366}, {2338, 2338}},
        {"wide picture", 2000, 500, 100, {1000, 2000}, {1000, 250}},
        {"tall picture", 400, 1600, 100, {800, 800}, {200, 800}},
        {"a picture that fits keeps its inches", 640, 480, 300, {2338, 3366}, {1800, 1200}},
        {"exactly the page", 800, 800, 100, {800, 900}, {800, 800}},
    };
    for (const Case &c : cases) {
        Surface s(c.bitmap_w, c.bitmap_h);
        EXPECT_EQ(print_rect(s, c.dpi, c.dpi, c.page), QRect(QPoint(0, 0), c.expected)) << c.name;
    }
}

// The negative codes give a sentence with the job's title in front; a positive code such as 7
// gives an empty string, so there is nothing to report.
TEST(PrintError, TextNamesTheJobAndTheCause) {
    EXPECT_EQ(TPrinter::error_text("Logo Picture", -1).toStdString(),
              "'Logo Picture' not printed. Error encountered during print.");
    EXPECT_EQ(TPrinter::error_text("Logo Picture", -5).toStdString(),
              "'Logo Picture' not printed. Out of memory.");
    EXPECT_TRUE(TPrinter::error_text("Logo Picture", 7).isEmpty());
}

using Printing = Desktop;

// Records where the printout drew, on the printer's own device.
class RecordingPrintout : public TRulerOut {
  public:
    using TRulerOut::TRulerOut;
    // The resolution is read from the painter's device while the job runs, so it is the one the
    // page is really drawn at. The call must go on to the base class, or the page would stay
    // blank.
    void PrintPage(QPainter &painter, int page, const QRect &page_rect) override {
        pages++;
        dpi = painter.device()->logicalDpiX();
        TRulerOut::PrintPage(painter, page, page_rect);
    }
    int pages = 0, dpi = 0;
};

TEST_F(Printing, APdfFileGetsOnePageOfThePicture) {
    TempDir dir;
    const std::string pdf = dir.file("picture.pdf");
    execute("fd 100 bk 100");
    TPrinter printer;
    // Writing to a PDF file lets the job run on a machine without a printer. The resolution is
    // fixed as well, so that the sizes expected below don't depend on a default.
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(QString::fromStdString(pdf));
    printer.printer().setResolution(300);
    RecordingPrintout printout(window()->surface());
    EXPECT_EQ(printout.Title.toStdString(), "Logo Picture");
    ASSERT_TRUE(printer.Print(window(), &printout, false));
    EXPECT_EQ(printer.Error, 0);
    EXPECT_EQ(printout.pages, 1);
    EXPECT_EQ(printout.dpi, 300);
    // No page size is passed here, so nothing is scaled down: 1000 pixels are 10 inches, and 10 x
    // 300 is 3000 dots.
    EXPECT_EQ(print_rect(window()->surface(), printout.dpi, printout.dpi).size(),
              QSize(3000, 3000));
    EXPECT_TRUE(window()->isEnabled());

    QFile f(QString::fromStdString(pdf));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.contains("/Image")); // the picture went in as an image
}

// The message box text is built from the same code that ends up in printer.Error, here -1. With a
// printer installed the default job could succeed, hence the skip.
TEST_F(Printing, WithoutAPrinterTheJobIsReported) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
    TPrinter printer; // the default: no printer, no file
    TRulerOut printout(window()->surface());
    std::string text;
    // The answer must be queued before Print: the message box blocks the call in its own event
    // loop, and the answer's timer fires inside that loop.
    ModalAnswers answers({ModalAnswers::press(QMessageBox::Ok, &text)});
    EXPECT_FALSE(printer.Print(window(), &printout, false));
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(answers.captions(), (std::vector<std::string>{"Print Error"}));
    EXPECT_EQ(text, "'Logo Picture' not printed. Error encountered during print.");
    EXPECT_EQ(printer.Error, -1);
}

TEST_F(Printing, TheBitmapMenuOffersPrintingAndTheArea) {
    for (MenuId id : {MenuId::BitmapPrint, MenuId::BitmapPrinterSetup, MenuId::BitmapPrinterArea}) {
        QAction *a = menu_item(window(), id);
        ASSERT_NE(a, nullptr) << "no Bitmap menu item " << int(id);
        EXPECT_TRUE(a->isEnabled()) << "Bitmap menu item " << int(id) << " is disabled";
    }
}

// ---- the active area ------------------------------------------------------------------------
using ActiveAreaDialog = Desktop;

// The dialog's controls carry their numeric ids as object names. 528 to 531 hold x low, x high, y
// low and y high; 532 chooses the full image and 533 a chosen area; 1 accepts and 2 cancels.
QLineEdit *field(QWidget *dlg, int id) { return dlg->findChild<QLineEdit *>(QString::number(id)); }
void press(QWidget *dlg, int id) {
    dlg->findChild<QAbstractButton *>(QString::number(id))->click();
}
// Selecting first makes the typed keys replace the old text. They arrive one at a time, so the
// dialog also sees the steps between, such as "5" on the way to "50".
void retype(QWidget *dlg, int id, const QString &text) {
    field(dlg, id)->selectAll();
    QTest::keyClicks(field(dlg, id), text);
}

TEST_F(ActiveAreaDialog, OpensOnTheFullImage) {
    Surface &s = window()->surface();
    EXPECT_EQ(ActiveArea::of(s), ActiveArea::full(1000, 1000));
    std::vector<std::string> shown;
    ModalAnswers answers({[&](QWidget *dlg) {
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Select Active Area");
        EXPECT_TRUE(dlg->findChild<QRadioButton *>("532")->isChecked());
        for (int id : {528, 529, 530, 531})
            shown.push_back(field(dlg, id)->text().toStdString());
        // Typing while the full image is chosen changes nothing.
        retype(dlg, 528, "5");
        press(dlg, 1);
    }});
    // Returns only once the answer has closed the dialog, so what the lambda collected can be
    // checked right after it.
    window()->CMBitmapPrinterArea();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(shown, (std::vector<std::string>{"N/A", "N/A", "N/A", "N/A"}));
    EXPECT_EQ(ActiveArea::of(s), ActiveArea::full(1000, 1000));
}

TEST_F(ActiveAreaDialog, FieldsFollowTypingAndCancelKeepsTheOldArea) {
    Surface &s = window()->surface();
    ActiveArea seen;
    ModalAnswers answers({[&](QWidget *w) {
        auto *dlg = dynamic_cast<TMyPrinterAreaWindow *>(w);
        ASSERT_NE(dlg, nullptr);
        press(dlg, 533);
        // Choosing an area starts from the full image: 1000 pixels around a zero in the middle run
        // from -500 to 500.
        EXPECT_EQ(field(dlg, 528)->text().toStdString(), "-500");
        retype(dlg, 528, "50");
        retype(dlg, 529, "abc"); // no number: the value stays
        retype(dlg, 530, "-7xyz");
        // Copied while the dialog is still open, because the check comes after it has closed. The
        // leading number of "-7xyz" counts, so y low is -7, while x high is still 500.
        seen = dlg->T;
        press(dlg, 2);
    }});
    window()->CMBitmapPrinterArea();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(seen, (ActiveArea{1, 50, 500, -7, 500}));
    EXPECT_EQ(ActiveArea::of(s), ActiveArea::full(1000, 1000));
}

TEST_F(ActiveAreaDialog, FullImageResetsWhateverWasTyped) {
    Surface &s = window()->surface();
    // Stored straight into the surface, so the dialog has to open with 533 checked and these
    // bounds in its fields.
    ActiveArea{1, -10, 10, -20, 20}.store(s);
    ModalAnswers answers({[&](QWidget *dlg) {
        EXPECT_TRUE(dlg->findChild<QRadioButton *>("533")->isChecked());
        EXPECT_EQ(field(dlg, 531)->text().toStdString(), "20");
        retype(dlg, 529, "99");
        press(dlg, 532);
        EXPECT_EQ(field(dlg, 529)->text().toStdString(), "N/A");
        press(dlg, 1);
    }});
    window()->CMBitmapPrinterArea();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(ActiveArea::of(s), ActiveArea::full(1000, 1000));
}

TEST_F(ActiveAreaDialog, BitsaveWritesTheChosenArea) {
    TempDir dir;
    const std::string whole = dir.file("whole.bmp"), part = dir.file("part.bmp");
    // A block at home covers bitmap columns 500..519 and rows 490..499.
    execute("clearscreen setfloodcolor 255 0 0 bitblock 20 10");
    // Saved before an area is chosen, so this file holds the full picture and serves as the
    // reference for the second one.
    execute(QString::fromStdString("bitsave \"" + whole));
    ModalAnswers answers({[&](QWidget *dlg) {
        // The area button comes first, since typing has no effect while the full image is chosen.
        press(dlg, 533);
        retype(dlg, 528, "-100");
        retype(dlg, 529, "100");
        retype(dlg, 530, "-50");
        retype(dlg, 531, "50");
        press(dlg, 1);
    }});
    window()->CMBitmapPrinterArea();
    ASSERT_TRUE(answers.all_used());
    execute(QString::fromStdString("bitsave \"" + part));

    BitMap a, b;
    ASSERT_EQ(tessaly::graphics::load_bmp_file(whole, a), tessaly::graphics::FileStatus::Ok);
    ASSERT_EQ(tessaly::graphics::load_bmp_file(part, b), tessaly::graphics::FileStatus::Ok);
    EXPECT_EQ(a.width(), 1000);
    EXPECT_EQ(a.height(), 1000);
    // The size is high minus low: 100 - (-100) = 200 columns and 50 - (-50) = 100 rows. These are
    // assertions because the pixel reads below rely on that size.
    ASSERT_EQ(b.width(), 200);
    ASSERT_EQ(b.height(), 100);
    // Columns 400..599 and rows 450..549: the block is at 100..119, 40..49.
    EXPECT_EQ(b.pixel(100, 40), a.pixel(500, 490));
    EXPECT_EQ(b.pixel(119, 49), a.pixel(519, 499));
    // Column 99 lies just left of the block and row 50 just below it, so a cut shifted by a single
    // pixel would show.
    EXPECT_NE(b.pixel(100, 40), b.pixel(99, 40));
    EXPECT_NE(b.pixel(100, 40), b.pixel(100, 50));
    // The picture itself keeps its full size.
    EXPECT_EQ(window()->surface().MemoryBitMap.width(), 1000);
}

} // namespace
