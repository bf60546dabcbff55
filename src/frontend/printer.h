// Printing the picture: the printer object `TPrinter` (a QPrinter chosen in Qt's print
// dialog: a printer of the print service or a PDF file), the printout `TRulerOut` titled
// "Logo Picture", the page arithmetic (100 picture pixels to the inch, rounded down to
// whole inches, scaled down to a page it is larger than) that `Printit` draws by, and the
// "Print Error" reports.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;
namespace tessaly::graphics {
class Surface;
}

// Where the picture goes on the page, in device pixels from the page's top-left corner:
// each side is dpi × (pixels / 100), the quotient truncated. What is printed is the
// active area when the surface has one (CustomFlag 1), else the whole picture; an area
// of no size, or under 100 pixels, prints nothing (an empty rectangle). A picture larger
// than `printable` (when given) is scaled down to fit it, keeping its proportions.
QRect print_rect(const tessaly::graphics::Surface &s, int dpi_x, int dpi_y,
                 const QSize &printable = {});

// Draws the picture (or its active area) onto a printer's page.
void Printit(QPainter &painter, const tessaly::graphics::Surface &s);

// One print job's description.
class TPrintout {
  public:
    explicit TPrintout(const QString &title) : Title(title) {}
    virtual ~TPrintout() = default;
    virtual void PrintPage(QPainter &painter, int page, const QRect &page_rect) = 0;
    virtual bool IsNextPage() { return false; } // one page
    QString Title;
};

// The picture's printout.
class TRulerOut : public TPrintout {
  public:
    explicit TRulerOut(const tessaly::graphics::Surface &s)
        : TPrintout("Logo Picture"), surface_(s) {}
    void PrintPage(QPainter &painter, int, const QRect &) override { Printit(painter, surface_); }

  private:
    const tessaly::graphics::Surface &surface_;
};

class TPrinter {
  public:
    TPrinter();
    ~TPrinter();
    // The printer chosen last; it stays for the whole run. Made on first use, since
    // asking the print service costs time at start-up.
    QPrinter &printer();
    // 0: the chosen printer can take a job; -1: it cannot (no printer, no file name).
    int Status() const;
    // The last job's error: 0, or -1 "Error encountered during print.", -2 canceled.
    int Error = 0;
    // Asks with Qt's print dialog (when `ask`), then prints. True on success; a failure
    // is reported in a "Print Error" box.
    bool Print(QWidget *parent, TPrintout *printout, bool ask = true);
    // Paper, orientation and margins (Qt's page set-up dialog).
    void Setup(QWidget *parent);
    // The "Print Error" box for the last error; no box for other codes.
    void ReportError(const TPrintout &printout) const;
    // The text that box shows.
    static QString error_text(const QString &title, int error);

  private:
    mutable std::unique_ptr<QPrinter> printer_;
};
