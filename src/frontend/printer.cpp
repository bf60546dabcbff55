// The picture on paper or in a PDF file.
#include "frontend/printer.h"

#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <new>

#include "graphics/graphwin.h"

using tessaly::graphics::BitMap;
using tessaly::graphics::Surface;

// The integer division comes before the multiplication by dpi, so 650 by 480 pixels at 600 dpi
// give 6 * 600 = 3600 by 4 * 600 = 2400 dots. On a printable area of 1800 by 2400 dots that is
// then scaled to 1800 by 1200.
QRect print_rect(const Surface &s, int dpi_x, int dpi_y, const QSize &printable) {
    int w = s.BitMapWidth, h = s.BitMapHeight;
    if (s.CustomFlag == 1) {
        w = s.PrinterAreaXHigh - s.PrinterAreaXLow;
        h = s.PrinterAreaYHigh - s.PrinterAreaYLow;
    }
    // A low value above its high one: an area of no size.
    if (w <= 0 || h <= 0) return {};
    QSize size(dpi_x * (w / 100), dpi_y * (h / 100));
    // A picture larger than the printable area is scaled down to it, in proportion; a cut
    // off print is of no use.
    if (printable.isValid() &&
        (size.width() > printable.width() || size.height() > printable.height()))
        size = size.scaled(printable, Qt::KeepAspectRatio);
    return QRect(QPoint(0, 0), size);
}

void Printit(QPainter &painter, const Surface &s) {
    const QPaintDevice *page = painter.device();
    const QRect dest = print_rect(s, page->logicalDpiX(), page->logicalDpiY(),
                                  QSize(page->width(), page->height()));
    if (dest.isEmpty()) return;
    // The copy of the picture is a second full raster, so running out of memory is expected here
    // and ends in a message box instead of leaving through the print job.
    try {
        // The same pixels that saving writes.
        const BitMap picture = s.saved_picture();
        // QImage wraps these pixels without copying them, so `picture` has to stay alive until
        // drawImage is done. Rows are packed at 4 bytes a pixel, and Format_RGB32 ignores the top
        // byte.
        const QImage image(reinterpret_cast<const uchar *>(picture.data()), picture.width(),
                           picture.height(), picture.width() * 4, QImage::Format_RGB32);
        // QImage reports failure by being null, not by throwing; the throw sends both kinds of
        // failure to the one handler.
        if (image.isNull()) throw std::bad_alloc();
        // Whole picture pixels as blocks of dots, not blurred.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(dest, image);
    } catch (const std::bad_alloc &) {
        QMessageBox::warning(nullptr, "Error", "No Memory to Print");
    }
}

// Defined here, like the destructor, because the header only forward-declares QPrinter and
// unique_ptr needs the complete type to delete it.
TPrinter::TPrinter() = default;

QPrinter &TPrinter::printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

TPrinter::~TPrinter() = default;

int TPrinter::Status() const {
    if (!printer_) return -1;
    if (!printer_->isValid()) return -1;
    // An output file needs no installed printer, so this test comes before the printer list is
    // asked for.
    if (!printer_->outputFileName().isEmpty()) return 0;
    // Without a file the job needs a printer of the print service.
    if (printer_->outputFormat() == QPrinter::PdfFormat) return -1;
    return QPrinterInfo::availablePrinters().isEmpty() ? -1 : 0;
}

// False with Error still 0 means that nothing was tried: an argument was null or the dialog was
// dismissed. Neither shows a box.
bool TPrinter::Print(QWidget *parent, TPrintout *printout, bool ask) {
    Error = 0;
    if (!printout || !parent) return false;
    if (ask) {
        QPrintDialog dlg(&printer(), parent);
        dlg.setWindowTitle("Print");
        if (dlg.exec() != QDialog::Accepted) return false; // the user changed their mind
    }
    // Without the dialog nothing may have made the QPrinter yet, and Status answers -1 while there
    // is none.
    printer();
    if (Status() != 0) {
        Error = -1;
        ReportError(*printout);
        return false;
    }
    printer_->setDocName(printout->Title);
    // The parent takes no input during the job. Both outcomes of begin() must reach the
    // setEnabled(true) below, so don't return in between.
    parent->setEnabled(false);
    QPainter painter;
    if (painter.begin(printer_.get())) {
        const QRect page = printer_->pageLayout().paintRectPixels(printer_->resolution());
        // Pages count from 1. newPage() runs only once another page is known to follow, so no
        // blank sheet ends the job.
        for (int n = 1;; n++) {
            printout->PrintPage(painter, n, page);
            if (!printout->IsNextPage()) break;
            printer_->newPage();
        }
        if (!painter.end()) Error = -1;
    } else {
        Error = -1;
    }
    // Read after the painter has ended; an aborted job replaces an earlier -1 with -2.
    if (printer_->printerState() == QPrinter::Error)
        Error = -1;
    else if (printer_->printerState() == QPrinter::Aborted)
        Error = -2;
    parent->setEnabled(true);
    if (Error != 0) ReportError(*printout);
    return Error == 0;
}

void TPrinter::Setup(QWidget *parent) {
    QPageSetupDialog dlg(&printer(), parent);
    dlg.exec();
}

QString TPrinter::error_text(const QString &title, int error) {
    const char *reason = nullptr;
    switch (error) {
    case -1: reason = "Error encountered during print."; break;
    case -2: reason = "Printing canceled."; break;
    case -3: reason = "Printing aborted in Print Manager."; break;
    case -4: reason = "Out of disk space"; break;
    case -5: reason = "Out of memory"; break;
    default: return {};
    }
    // Both values go in with one arg() call, so a "%2" inside the title is left as it is.
    QString text = QString("'%1' not printed. %2").arg(title, QString::fromLatin1(reason));
    if (!text.endsWith('.')) text += '.'; // one full stop, whichever reason
    return text;
}

void TPrinter::ReportError(const TPrintout &printout) const {
    const QString text = error_text(printout.Title, Error);
    if (text.isEmpty()) return;
    QMessageBox box(QMessageBox::Critical, "Print Error", text, QMessageBox::Ok);
    box.setObjectName("PrintError");
    box.exec();
}
