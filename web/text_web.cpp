// Label text in the web build: the page's canvas 2D text draws the characters into an offscreen
// canvas, and its pixels are copied into the raster, unsmoothed (a pixel is the pen's colour
// where the text covers more than half of it), so labels look as they do on the desktop.
#include <emscripten.h>

#include <cmath>
#include <vector>

#include "graphics/text.h"

// Draws the text on the page's scratch canvas (in the interpreter's worker, an offscreen one)
// and leaves its coverage mask (one byte a pixel, width*height) in `mask`; outputs false
// when there is no page to draw text (Node).
EM_JS(int, js_text_mask,
      (const char *text, const char *family, int size, int weight, double angle, int *box,
       unsigned char **mask),
      {
          if (!Module.tessaly || !Module.tessaly.textMask) return 0;
          var m = Module.tessaly.textMask(UTF8ToString(text), UTF8ToString(family), size, weight,
                                          angle);
          HEAP32[box >> 2] = m.left;
          HEAP32[(box >> 2) + 1] = m.top;
          HEAP32[(box >> 2) + 2] = m.width;
          HEAP32[(box >> 2) + 3] = m.height;
          var p = _malloc(m.width * m.height);
          HEAPU8.set(m.mask, p);
          HEAP32[mask >> 2] = p;
          return 1;
      });

EM_JS(int, js_font_families, (char *buf, int cap), {
    var list = 'sans-serif\nserif\nmonospace\n';
    return stringToUTF8(list, buf, cap);
});

namespace tessaly::graphics {
namespace {
bool started = false;
}

Rect draw_text(BitMap &target, int x, int y, double angle_degrees, const std::string &text,
               const TextStyle &style, Pixel colour) {
    started = true;
    int box[4] = {0, 0, 0, 0};
    unsigned char *mask = nullptr;
    const std::string family = style.family.empty() ? "sans-serif" : style.family;
    if (!js_text_mask(text.c_str(), family.c_str(), style.size > 0 ? style.size : 24,
                      style.weight > 0 ? style.weight : 400, angle_degrees, box, &mask))
        return {};
    // The mask's (0, 0) is its box's top-left, relative to the text's anchor (x, y).
    Rect changed;
    for (int my = 0; my < box[3]; my++)
        for (int mx = 0; mx < box[2]; mx++) {
            if (mask[my * box[2] + mx] < 128) continue;
            const int px = x + box[0] + mx, py = y + box[1] + my;
            if (!target.contains(px, py)) continue;
            target.set_pixel(px, py, colour);
            changed = changed.united({px, py, px + 1, py + 1});
        }
    free(mask);
    return changed;
}

std::vector<std::string> font_families() {
    started = true;
    char buf[256];
    js_font_families(buf, sizeof buf);
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = buf; *p; p++) {
        if (*p == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    return out;
}

bool text_engine_started() { return started; }
} // namespace tessaly::graphics
