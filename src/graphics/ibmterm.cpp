// Pen and colour state with its primitives, the label text style, and the primitives that
// reach the drawing surface directly: zoom, scrolling, bitmap blocks and picture files.
#include "graphics/ibmterm.h"

#include <cmath>

#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "graphics/graphics.h"
#include "graphics/surface_ops.h"
#include "host/host.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/print.h"

Pen pen;

namespace {
constexpr int PAINT = 12, REVERSE = 199, ERASE = 2;

// Colour components and sizes are kept in 16 bits, as Logo programs have always seen them.
inline int16_t low16(long long v) { return int16_t(uint16_t(uint64_t(v) & 0xffffu)); }

void status(StatusItem item) { host().status_changed(item); }

// Sends the combined mode, so the surface gets 2 while erasing and the write mode otherwise. Call
// it after both mode variables are set.
void push_mode() {
    if (SurfaceOps *s = surface()) s->set_pen_mode(get_ibm_pen_mode());
}

// Surface operations answer with an empty string on success, so nothing is shown then.
void show_message(const std::string &text) {
    if (!text.empty()) host().message_box("Error", text);
}

// A block size: a non-negative integer that fits the 16 bits the blocks are measured in.
bool size_input(NODE args, int &out) {
    for (;;) {
        NODE n = pos_int_arg(args);
        if (throwing() || n == Unbound) return false;
        if (getint(n) <= 32767) {
            out = getint(n);
            return true;
        }
        setcar(args, err_logo(ERR_DOESNT_LIKE, n));
        if (throwing()) return false;
    }
}

// Reads three successive arguments. A failure part way leaves rgb partly filled, so callers apply
// the colour only on true and never change just one or two components.
bool colour_inputs(NODE args, int rgb[3]) {
    for (int i = 0; i < 3; ++i, args = cdr(args)) {
        NODE n = pos_int_arg(args);
        if (throwing() || n == Unbound) return false;
        rgb[i] = low16(getint(n));
    }
    return true;
}

NODE colour_list(int16_t r, int16_t g, int16_t b) {
    return cons_list(make_intnode(r), make_intnode(g), make_intnode(b));
}
} // namespace

void init_pen_state() { pen = Pen{}; }

void sync_surface_state() {
    SurfaceOps *s = surface();
    if (!s) return;
    s->set_pen_vis(pen.current_vis);
    s->set_pen_mode(get_ibm_pen_mode());
    s->set_pen_width(pen.width);
    s->set_pen_color(pen.dpenr, pen.dpeng, pen.dpenb);
    s->set_flood_color(pen.fdpenr, pen.fdpeng, pen.fdpenb);
    s->set_screen_color(pen.sdpenr, pen.sdpeng, pen.sdpenb);
    s->set_text_size(pen.textsize);
    s->set_text_weight(pen.textweight);
    if (!pen.textfont.empty()) (void)s->setfont(pen.textfont);
}

// ---- pen ------------------------------------------------------------------------------------

void ibm_pen_down() {
    pen.current_write_mode = PAINT;
    pen.in_erase_mode = 0;
    push_mode();
}

void ibm_pen_xor() {
    pen.current_write_mode = REVERSE;
    pen.in_erase_mode = 0;
    push_mode();
}

void ibm_pen_erase() {
    if (pen.in_erase_mode) return;
    pen.current_write_mode = PAINT;
    pen.in_erase_mode = 1;
    push_mode();
}

int get_ibm_pen_mode() { return pen.in_erase_mode ? ERASE : pen.current_write_mode; }

void set_ibm_pen_mode(int mode) {
    if (mode == ERASE)
        ibm_pen_erase();
    else if (mode == PAINT)
        ibm_pen_down();
    else if (mode == REVERSE)
        ibm_pen_xor();
}

void set_pen_vis(int16_t vis) {
    pen.current_vis = vis;
    if (SurfaceOps *s = surface()) s->set_pen_vis(vis);
}

void set_ibm_pen_width(int w) {
    pen.width = low16(w);
    if (SurfaceOps *s = surface()) s->set_pen_width(pen.width);
}

void thepencolor(int r, int g, int b) {
    pen.dpenr = low16(r), pen.dpeng = low16(g), pen.dpenb = low16(b);
    if (SurfaceOps *s = surface()) s->set_pen_color(pen.dpenr, pen.dpeng, pen.dpenb);
}

void thefloodcolor(int r, int g, int b) {
    pen.fdpenr = low16(r), pen.fdpeng = low16(g), pen.fdpenb = low16(b);
    if (SurfaceOps *s = surface()) s->set_flood_color(pen.fdpenr, pen.fdpeng, pen.fdpenb);
}

void thescreencolor(int r, int g, int b) {
    pen.sdpenr = low16(r), pen.sdpeng = low16(g), pen.sdpenb = low16(b);
    if (SurfaceOps *s = surface()) {
        s->set_screen_color(pen.sdpenr, pen.sdpeng, pen.sdpenb);
        s->ibm_clear_screen(); // a new screen colour erases the drawing
        draw_turtle();
    }
}

void erase_screen() {
    if (SurfaceOps *s = surface()) s->ibm_clear_screen();
}

NODE lpendown(NODE) {
    set_pen_vis(0);
    status(StatusItem::PenContact);
    return Unbound;
}

NODE lpenup(NODE) {
    if (pen.current_vis == 0) set_pen_vis(-1);
    status(StatusItem::PenContact);
    return Unbound;
}

NODE lpendownp(NODE) { return torf(pen.current_vis == 0); }

namespace {
// "penpaint", "penerase" and "penreverse": the mode is set, and the pen goes down.
NODE pen_mode(void (*set_mode)()) {
    set_mode();
    status(StatusItem::PenStyle);
    return lpendown(NIL);
}
} // namespace

NODE lpenpaint(NODE) { return pen_mode(ibm_pen_down); }
NODE lpenerase(NODE) { return pen_mode(ibm_pen_erase); }
NODE lpenreverse(NODE) { return pen_mode(ibm_pen_xor); }

NODE lpenmode(NODE) {
    const char *name = pen.in_erase_mode                   ? "erase"
                       : pen.current_write_mode == REVERSE ? "reverse"
                                                           : "paint";
    return make_strnode_utf8(name);
}

NODE lsetpensize(NODE args) {
    for (;;) {
        NODE v = pos_int_vector_arg(args);
        if (throwing() || v == Unbound) return Unbound;
        const FIXNUM a = getint(car(v)), b = getint(cadr(v));
        if (a <= 32767 && b <= 32767) {
            // Only one width is kept, so the second number stays: an input of [3 5] leaves width
            // 5, and pensize then reports [5 5].
            set_ibm_pen_width(a);
            set_ibm_pen_width(b);
            status(StatusItem::PenWidth);
            return Unbound;
        }
        // Wider pens would wrap around the 16 bits the width is kept in.
        setcar(args, err_logo(ERR_DOESNT_LIKE, v));
        if (throwing()) return Unbound;
    }
}

NODE lpensize(NODE) { return cons_list(make_intnode(pen.width), make_intnode(pen.width)); }

NODE lsetpenpattern(NODE args) {
    for (;;) {
        NODE arg = car(args);
        if (is_cons(arg)) break;
        if (throwing()) return Unbound;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return Unbound;
    }
    // No pattern is kept: lines are always solid.
    return Unbound;
}

NODE lpenpattern(NODE) {
    NODE list = NIL;
    for (int i = 0; i < 8; ++i)
        list = cons(make_intnode(255), list);
    return list;
}

namespace {
// The three colour setters: the colour goes to `set` unless the pen erases; the Status
// window hears of it either way.
NODE set_colour(NODE args, void (*set)(int, int, int), StatusItem item) {
    int rgb[3];
    if (!colour_inputs(args, rgb)) return Unbound;
    if (!pen.in_erase_mode) set(rgb[0], rgb[1], rgb[2]);
    status(item);
    return Unbound;
}
} // namespace

NODE lsetpencolor(NODE args) { return set_colour(args, thepencolor, StatusItem::PenColor); }
NODE lsetfloodcolor(NODE args) { return set_colour(args, thefloodcolor, StatusItem::FloodColor); }
NODE lsetscreencolor(NODE args) {
    return set_colour(args, thescreencolor, StatusItem::ScreenColor);
}

NODE lpencolor(NODE) { return colour_list(pen.dpenr, pen.dpeng, pen.dpenb); }
NODE lfloodcolor(NODE) { return colour_list(pen.fdpenr, pen.fdpeng, pen.fdpenb); }
NODE lscreencolor(NODE) { return colour_list(pen.sdpenr, pen.sdpeng, pen.sdpenb); }

// True colour: there is no palette to shrink.
NODE lclearpalette(NODE) { return Unbound; }

// ---- view and text style --------------------------------------------------------------------

NODE lzoom(NODE args) {
    for (;;) {
        NODE n = numeric_arg(args);
        if (throwing() || n == Unbound) return Unbound;
        const double z = num_value(n);
        // NaN fails the first test and infinity the second, so the surface receives only positive
        // finite factors.
        if (z > 0 && std::isfinite(z)) {
            if (SurfaceOps *s = surface()) s->zoom(z);
            return Unbound;
        }
        // The view divides by the factor.
        setcar(args, err_logo(ERR_DOESNT_LIKE, n));
        if (throwing()) return Unbound;
    }
}

namespace {
NODE scroll(NODE args, bool horizontal) {
    NODE n = numeric_arg(args);
    if (throwing() || n == Unbound) return Unbound;
    // Fractions are cut toward zero, so -2.7 scrolls by -2. The limits that follow keep the value
    // inside int, since converting a double outside that range is undefined.
    double v = std::trunc(num_value(n));
    if (!(v > -2147483647.0)) v = -2147483647.0; // also NaN: the view clamps anyway
    if (v > 2147483647.0) v = 2147483647.0;
    if (SurfaceOps *s = surface()) horizontal ? s->scroll_by(int(v), 0) : s->scroll_by(0, int(v));
    return Unbound;
}
} // namespace

NODE lscrollx(NODE args) { return scroll(args, true); }
NODE lscrolly(NODE args) { return scroll(args, false); }

namespace {
// The size and the weight of label text: the input's low 16 bits become the pen's `field`
// and go to the view through `apply`; the Status window hears of it.
NODE set_text_number(NODE args, int32_t Pen::*field, void (SurfaceOps::*apply)(int),
                     StatusItem item) {
    NODE n = integer_arg(args);
    if (throwing() || n == Unbound) return Unbound;
    pen.*field = low16(getint(n));
    if (SurfaceOps *s = surface()) (s->*apply)(pen.*field);
    status(item);
    return Unbound;
}
} // namespace

NODE lsettextsize(NODE args) {
    return set_text_number(args, &Pen::textsize, &SurfaceOps::set_text_size, StatusItem::FontSize);
}

// The handler of "settextweight": the weight of label text.
NODE lsettextstyle(NODE args) {
    return set_text_number(args, &Pen::textweight, &SurfaceOps::set_text_weight,
                           StatusItem::FontWeight);
}

// ---- bitmap blocks and files ----------------------------------------------------------------

NODE lbitcut(NODE args) {
    int w, h;
    if (!size_input(args, w) || !size_input(cdr(args), h)) return Unbound;
    if (SurfaceOps *s = surface()) show_message(s->bitcut(turtle.x, turtle.y, w, h));
    return Unbound;
}

NODE lbitfit(NODE args) {
    int w, h;
    if (!size_input(args, w) || !size_input(cdr(args), h)) return Unbound;
    if (SurfaceOps *s = surface()) show_message(s->bitfit(w, h));
    return Unbound;
}

NODE lbitpaste(NODE) {
    if (SurfaceOps *s = surface()) show_message(s->bitpaste(turtle.x, turtle.y));
    return Unbound;
}

NODE lbitblock(NODE args) {
    int w, h;
    if (!size_input(args, w) || !size_input(cdr(args), h)) return Unbound;
    if (SurfaceOps *s = surface()) s->bitblock(turtle.x, turtle.y, w, h);
    return Unbound;
}

NODE lbitsave(NODE args) {
    const std::string path = cnv_strnode_string(args);
    // A failed conversion of the name must stop here, before a file is written.
    if (throwing()) return Unbound;
    if (SurfaceOps *s = surface()) show_message(s->DumpBitmapFile(path));
    return Unbound;
}

NODE lbitload(NODE args) {
    const std::string path = cnv_strnode_string(args);
    if (throwing()) return Unbound;
    if (SurfaceOps *s = surface()) show_message(s->LoadBitmapFile(path, turtle.x, turtle.y));
    return Unbound;
}
