// Turtle geometry: motion with the three edge modes, absolute moves, arcs, turning,
// clearing, showing and hiding, labels, and the primitives that only answer for the
// desktop's sake (mousepos, buttonp, tone, the screen modes).
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "graphics/ibmterm.h"
#include "graphics/surface_ops.h"
#include "host/host.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/print.h"

double turtle_x = 0, turtle_y = 0;
double turtle_heading = 0;
int16_t turtle_shown = 1;
double x_scale = 1, y_scale = 1;
double wanna_x = 0, wanna_y = 0;
int16_t out_of_bounds = 0;
int16_t current_mode = WRAP_MODE;
int16_t record_next_move = 0;
int16_t MaxX = 1000, MaxY = 1000;

namespace {
SurfaceOps *the_surface = nullptr;

inline double half_x() { return MaxX / 2; }
inline double half_y() { return MaxY / 2; }

inline bool inside_field(double x, double y) {
    const double hx = half_x(), hy = half_y();
    return x <= hx && x >= -hx && y <= hy && y >= -hy;
}

inline void ibmfrom(double x, double y) {
    if (the_surface) the_surface->ibmfrom(x, y);
}
inline void ibmto(double x, double y) {
    if (the_surface) the_surface->ibmto(x, y);
}

void save_line() { host().status_changed(StatusItem::TurtlePosition); }
void save_move() { host().status_changed(StatusItem::TurtlePosition); }
void heading_changed() { host().status_changed(StatusItem::TurtleHeading); }

void set_heading(double h) {
    turtle_heading = pfmod(h, 360);
    heading_changed();
    draw_turtle();
}

// The number of the input cell `args` as a double, or nothing while an error is pending.
// Infinite numbers are refused: they would leave the turtle nowhere (NaN).
bool number_input(NODE args, double &out) {
    for (;;) {
        NODE n = numeric_arg(args);
        if (throwing() || n == Unbound) return false;
        out = num_value(n);
        if (std::isfinite(out)) return true;
        setcar(args, err_logo(ERR_DOESNT_LIKE, n));
        if (throwing()) return false;
    }
}

// Where a straight move crosses one edge of the field. `a` is the axis the edge cuts
// (x for the right and left edges), `b` the other one; `edge` the edge's signed
// position on `a` and `bound` the half extent along `b`. Outputs false when the path
// does not leave through this edge.
struct EdgeCut {
    double along; // where on the edge the path meets it
    double rest;  // the distance left after the crossing
};
bool edge_cut(double a0, double b0, double a1, double b1, double edge, double bound, double d,
              EdgeCut &cut) {
    if (!(edge > 0 ? a1 > edge : a1 < edge)) return false;
    const double bc = b0 + (edge - a0) * (b1 - b0) / (a1 - a0);
    // A path through a corner may miss it by a rounding step: it still leaves here.
    const double slack = 1e-9 * (bound + 1);
    if (!(bc >= -bound - slack && bc <= bound + slack)) return false;
    cut.along = std::clamp(bc, -bound, bound);
    cut.rest = d * (a1 - edge) / (a1 - a0);
    return true;
}
} // namespace

void set_surface(SurfaceOps *ops) {
    the_surface = ops;
    if (ops) {
        set_field_size(ops->bitmap_width(), ops->bitmap_height());
        sync_surface_state();
        draw_turtle();
    }
}

SurfaceOps *surface() { return the_surface; }

void set_field_size(int w, int h) {
    MaxX = int16_t(w);
    MaxY = int16_t(h);
}

void init_turtle_state() {
    turtle_x = turtle_y = turtle_heading = 0;
    turtle_shown = 1;
    x_scale = y_scale = 1;
    wanna_x = wanna_y = 0;
    out_of_bounds = 0;
    current_mode = WRAP_MODE;
    record_next_move = 0;
    init_pen_state();
    if (the_surface) {
        sync_surface_state();
        draw_turtle();
    }
}

double pfmod(double a, double b) {
    double r = std::fmod(a, b);
    if (r < 0) r += b;
    if (r >= b) r = 0; // a tiny negative remainder rounds up to b itself
    return r;
}

double cut_error(double v) {
    v = std::trunc(v * 1000000.0) / 1000000.0;
    return v == 0 ? 0.0 : v;
}

double g_round(double v) { return std::trunc(v >= 0 ? v + 0.5 : v - 0.5); }

void draw_turtle() {
    if (the_surface) the_surface->turtle_changed(turtle_x, turtle_y, turtle_heading, turtle_shown != 0);
}

double num_value(NODE num) {
    return nodetype(num) == NODE_INT ? double(getint(num)) : getfloat(num);
}

// ---- two-number list inputs ----------------------------------------------------------------

namespace {
NODE vec_arg_helper(NODE args, bool floatok) {
    for (;;) {
        NODE arg = car(args);
        if (is_cons(arg) && is_cons(cdr(arg)) && cddr(arg) == NIL) {
            NodeRef a(cnv_node_to_numnode(car(arg)));
            NodeRef b(cnv_node_to_numnode(cadr(arg)));
            auto fits = [floatok](NODE n) {
                if (n == Unbound) return false;
                if (floatok) return std::isfinite(num_value(n));
                return nodetype(n) == NODE_INT && getint(n) >= 0;
            };
            if (fits(a) && fits(b)) {
                setcar(arg, a);
                setcar(cdr(arg), b);
                return arg;
            }
        }
        if (throwing()) return Unbound;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return Unbound;
    }
}
} // namespace

NODE vector_arg(NODE args) { return vec_arg_helper(args, true); }
NODE pos_int_vector_arg(NODE args) { return vec_arg_helper(args, false); }

// ---- motion ---------------------------------------------------------------------------------

void forward_helper(double d) {
    for (;;) {
        // Polled before the step is worked out: a pause may move the turtle meanwhile.
        if (check_ibm_stop() || throwing()) return;
        const double x0 = turtle_x, y0 = turtle_y;
        // Degree sine and cosine: at a heading of 0 or 90 a move along an edge stays on it.
        const double dx = d * x_scale * degree_sin(turtle_heading);
        const double dy = d * y_scale * degree_cos(turtle_heading);
        const double x1 = x0 + dx, y1 = y0 + dy;
        ibmfrom(g_round(x0), g_round(y0));
        if (record_next_move) {
            save_move();
            record_next_move = 0;
        }
        if (current_mode == WINDOW_MODE || inside_field(x1, y1)) {
            turtle_x += dx;
            turtle_y += dy;
            ibmto(g_round(x1), g_round(y1));
            save_line();
            return;
        }

        // Right, left, top, bottom: the first edge the path leaves through.
        const double hx = half_x(), hy = half_y();
        EdgeCut cut;
        double ex, ey, wx, wy; // the crossing, and where wrapping continues from
        if (edge_cut(x0, y0, x1, y1, hx, hy, d, cut)) {
            ex = hx, ey = cut.along, wx = -hx, wy = cut.along;
        } else if (edge_cut(x0, y0, x1, y1, -hx, hy, d, cut)) {
            ex = -hx, ey = cut.along, wx = hx, wy = cut.along;
        } else if (edge_cut(y0, x0, y1, x1, hy, hx, d, cut)) {
            ex = cut.along, ey = hy, wx = cut.along, wy = -hy;
        } else if (edge_cut(y0, x0, y1, x1, -hy, hx, d, cut)) {
            ex = cut.along, ey = -hy, wx = cut.along, wy = hy;
        } else {
            return; // a start outside the field, or values that are not finite
        }
        ibmto(g_round(ex), g_round(ey));
        save_line();
        record_next_move = 1;
        if (current_mode == FENCE_MODE) {
            turtle_x = ex;
            turtle_y = ey;
            err_logo(ERR_TURTLE_BOUNDS, NIL);
            return;
        }
        turtle_x = wx;
        turtle_y = wy;
        d = cut.rest;
    }
}

void forward(double d) {
    forward_helper(d);
    draw_turtle();
    wanna_x = turtle_x;
    wanna_y = turtle_y;
    out_of_bounds = 0;
}

double towards_helper(double tx, double ty, double fx, double fy) {
    const double px = fx / x_scale, py = fy / y_scale;
    double m;
    if (tx == px && ty == py) return 0;
    if (tx == px) {
        m = ty >= py ? 90 : -90;
    } else {
        m = std::atan((ty - py) / (tx - px)) / degrad;
        if (tx < px) m = std::fmod(m + 180, 360);
    }
    return 90 - m;
}

void setpos_helper(const double *x, const double *y) {
    if (throwing()) return;
    ibmfrom(g_round(turtle_x), g_round(turtle_y));
    const double tx = x ? *x : turtle_x / x_scale, ty = y ? *y : turtle_y / y_scale;
    const double wx = tx * x_scale, wy = ty * y_scale;
    const bool outside = !inside_field(wx, wy);
    if (current_mode == FENCE_MODE && outside) {
        err_logo(ERR_TURTLE_BOUNDS, NIL);
        return;
    }
    if (current_mode != WRAP_MODE || (!outside && !out_of_bounds)) {
        turtle_x = wanna_x = wx;
        turtle_y = wanna_y = wy;
        out_of_bounds = 0;
        ibmto(g_round(wx), g_round(wy));
        save_line();
    } else {
        // Travel from where an open plane would have the turtle, folded into the field.
        const double saved = turtle_heading;
        turtle_heading = towards_helper(tx, ty, wanna_x, wanna_y);
        const double ux = tx - wanna_x / x_scale, uy = ty - wanna_y / y_scale;
        forward_helper(std::sqrt(ux * ux + uy * uy));
        turtle_heading = saved;
        wanna_x = wx;
        wanna_y = wy;
        out_of_bounds = outside;
    }
    draw_turtle();
}

NODE lforward(NODE args) {
    double d;
    if (number_input(args, d)) forward(d);
    return Unbound;
}

NODE lback(NODE args) {
    double d;
    if (number_input(args, d)) forward(-d);
    return Unbound;
}

NODE lright(NODE args) {
    double a;
    if (number_input(args, a)) set_heading(turtle_heading + a);
    return Unbound;
}

NODE lleft(NODE args) {
    double a;
    if (number_input(args, a)) set_heading(turtle_heading - a);
    return Unbound;
}

NODE lsetheading(NODE args) {
    double a;
    if (number_input(args, a)) set_heading(a);
    return Unbound;
}

NODE lheading(NODE) { return make_floatnode(turtle_heading); }

NODE larc(NODE args) {
    double angle, radius;
    if (!number_input(args, angle) || !number_input(cdr(args), radius)) return Unbound;
    const int16_t shown = turtle_shown;
    turtle_shown = 0; // the chords' moves leave the turtle where it is shown until the end
    const double h0 = turtle_heading, fx = turtle_x, fy = turtle_y;
    const double cx = fx / x_scale, cy = fy / y_scale;
    constexpr double arc_pi = 3.141592654;
    // Very many chords look no different from 32767 of them.
    double n = std::fabs(std::trunc(angle * radius / 200));
    if (!(n <= 32767)) n = std::isnan(n) ? 0 : 32767;
    const double step = n > 0 ? angle / n : 0;
    auto point_at = [&](double h, double &px, double &py) {
        px = cx - radius * std::sin(h * arc_pi / 180);
        py = cy - radius * std::cos(h * arc_pi / 180);
    };
    for (int i = 0; i <= int(n) && !throwing(); ++i) {
        double px, py;
        point_at(h0 + i * step, px, py);
        if (i == 0) {
            const int16_t vis = current_vis;
            set_pen_vis(1);
            setpos_helper(&px, &py);
            set_pen_vis(vis);
        } else {
            setpos_helper(&px, &py);
            check_ibm_stop();
        }
    }
    double px, py;
    point_at(h0 + angle, px, py);
    setpos_helper(&px, &py);
    turtle_shown = shown;
    turtle_x = wanna_x = fx;
    turtle_y = wanna_y = fy;
    out_of_bounds = 0;
    draw_turtle();
    return Unbound;
}

NODE lsetpos(NODE args) {
    NODE v = vector_arg(args);
    if (throwing() || v == Unbound) return Unbound;
    const double x = num_value(car(v)), y = num_value(cadr(v));
    setpos_helper(&x, &y);
    return Unbound;
}

NODE lsetxy(NODE args) {
    double x, y;
    if (number_input(args, x) && number_input(cdr(args), y)) setpos_helper(&x, &y);
    return Unbound;
}

NODE lsetx(NODE args) {
    double x;
    if (number_input(args, x)) setpos_helper(&x, nullptr);
    return Unbound;
}

NODE lsety(NODE args) {
    double y;
    if (number_input(args, y)) setpos_helper(nullptr, &y);
    return Unbound;
}

NODE lpos(NODE) {
    return cons_list(make_floatnode(cut_error(turtle_x / x_scale)),
                     make_floatnode(cut_error(turtle_y / y_scale)));
}

NODE lhome(NODE) {
    out_of_bounds = 0;
    const double zero = 0;
    setpos_helper(&zero, &zero);
    set_heading(0);
    return Unbound;
}

NODE ltowards(NODE args) {
    NODE v = vector_arg(args);
    if (throwing() || v == Unbound) return Unbound;
    return make_floatnode(towards_helper(num_value(car(v)), num_value(cadr(v)), turtle_x, turtle_y));
}

NODE lscrunch(NODE) { return cons_list(make_floatnode(x_scale), make_floatnode(y_scale)); }

NODE lsetscrunch(NODE args) {
    double xs, ys;
    if (!number_input(args, xs) || !number_input(cdr(args), ys)) return Unbound;
    x_scale = xs;
    y_scale = ys;
    draw_turtle();
    return Unbound;
}

namespace {
NODE set_mode(int16_t mode) {
    current_mode = mode;
    draw_turtle();
    return Unbound;
}
} // namespace

NODE lwrap(NODE) { return set_mode(WRAP_MODE); }
NODE lfence(NODE) { return set_mode(FENCE_MODE); }
NODE lwindow(NODE) { return set_mode(WINDOW_MODE); }

NODE lshowturtle(NODE) {
    if (turtle_shown) return Unbound;
    turtle_shown = 1;
    host().status_changed(StatusItem::TurtleVisibility);
    draw_turtle();
    return Unbound;
}

NODE lhideturtle(NODE) {
    if (!turtle_shown) return Unbound;
    turtle_shown = 0;
    host().status_changed(StatusItem::TurtleVisibility);
    draw_turtle();
    return Unbound;
}

NODE lshownp(NODE) { return torf(turtle_shown != 0); }

namespace {
void cs_helper(bool full) {
    erase_screen();
    if (full) {
        turtle_heading = turtle_x = turtle_y = wanna_x = wanna_y = 0;
        heading_changed();
        save_line();
        out_of_bounds = 0;
    }
    draw_turtle();
}
} // namespace

NODE lclearscreen(NODE) {
    cs_helper(true);
    return Unbound;
}

NODE lclean(NODE) {
    cs_helper(false);
    return Unbound;
}

NODE lfill(NODE) {
    if (the_surface) the_surface->logofill(turtle_x, turtle_y);
    draw_turtle();
    return Unbound;
}

NODE llabel(NODE args) {
    const std::string text = cnv_strnode_string(args);
    if (throwing()) return Unbound;
    if (the_surface) the_surface->label(turtle_x, turtle_y, turtle_heading, text);
    record_next_move = 1;
    draw_turtle();
    return Unbound;
}

NODE lsettextfont(NODE args) {
    const std::string name = cnv_strnode_string(args);
    if (throwing()) return Unbound;
    if (the_surface) {
        const std::string refusal = the_surface->setfont(name);
        if (!refusal.empty()) {
            print_text(console_out, refusal.c_str());
            return Unbound;
        }
    }
    textfont = name;
    host().status_changed(StatusItem::FontName);
    return Unbound;
}

// The desktop has one arrangement of its windows and always keeps the picture.
NODE ltextscreen(NODE) { return Unbound; }
NODE lsplitscreen(NODE) { return Unbound; }
NODE lfullscreen(NODE) { return Unbound; }
NODE lrefresh(NODE) { return Unbound; }
NODE lnorefresh(NODE) { return Unbound; }

NODE lmousepos(NODE) { return cons_list(make_intnode(0), make_intnode(0)); }
NODE lbuttonp(NODE) { return torf(false); }

NODE ltone(NODE args) {
    double frequency, duration;
    if (!number_input(args, frequency) || !number_input(cdr(args), duration)) return Unbound;
    return Unbound; // there is no sound
}
