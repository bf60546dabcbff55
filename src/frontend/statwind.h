// The Status window: the pen, font, turtle, colour and call-count lines, each refreshed
// by its own update routine while the window is shown.
#pragma once

#include <QDialog>
#include <map>

class QLabel;
namespace tessaly::graphics {
class Surface;
}

extern int status_flag; // 1 while the Status window is shown

class TMyStatusWindow : public QDialog {
  public:
    TMyStatusWindow(QWidget *parent, const tessaly::graphics::Surface &surface);

    void update_status_pencontact();
    void update_status_penwidth();
    void update_status_penstyle();
    void update_status_fontname();
    void update_status_fontsize();
    void update_status_fontwieght();
    void update_status_turtleposition();
    void update_status_turtleheading();
    void update_status_turtlevisability();
    void update_status_pencolor();
    void update_status_floodcolor();
    void update_status_screencolor();
    void update_status_paletteuse();
    void update_status_evals();
    // All fourteen, in the order opening shows them.
    void update_all();

    // The text of value control `id` (501 to 575).
    QString value(int id) const;

  protected:
    // Escape closes it the way its Commander button does.
    void reject() override;

  private:
    void set(int id, const QString &text);
    const tessaly::graphics::Surface &surface_;
    std::map<int, QLabel *> values_;
};
