// Label text on the canvas raster: a font chosen by family, pixel height and weight,
// drawn unsmoothed into the raster's own memory through QPainter and turned by an angle.
// Qt's font machinery starts on the first call here, not before.
#pragma once

#include <string>
#include <vector>

#include "graphics/bitmap.h"

namespace tessaly::graphics {

struct TextStyle {
    std::string family; // empty: the system's default face
    int size = 24;      // character cell height in pixels; 0 means a default height
    int weight = 400;   // 100 (thin) .. 900 (black); 0 means normal
};

// Writes `text` (UTF-8) in `colour` with the top-left corner of its first character
// cell at (x, y); `angle_degrees` turns the writing direction counter-clockwise from
// rightward. Outputs the part of the raster that may have changed; an empty rectangle
// when text cannot be drawn in this process (a non-GUI Qt application object exists).
Rect draw_text(BitMap &target, int x, int y, double angle_degrees, const std::string &text,
               const TextStyle &style, Pixel colour);

// The installed font families, in the font database's order.
std::vector<std::string> font_families();

// True once draw_text or font_families has started Qt's font machinery.
bool text_engine_started();

} // namespace tessaly::graphics
