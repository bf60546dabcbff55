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

Turtle turtle;
int16_t MaxX = 1000, MaxY = 1000;

namespace {
SurfaceOps *the_surface = nullptr;

// The division is between integers, so an odd size loses its half: a MaxX of 1001 gives 500.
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
    turtle.heading = pfmod(h, 360);
    heading_changed();
    draw_turtle();
}

// The number of the input cell `args` as a double, or nothing while an error is pending.
// Infinite numbers are refused: they would leave the turtle nowhere (NaN).
bool number_input(NODE args, double &out) {
    // What err_logo() hands back replaces the input in the argument list and is tested like the
    // first one, until a number is finite or an error is pending.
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

// The field takes the new canvas size before the state is synced and the turtle drawn. Null
// detaches drawing and leaves the field size as it was.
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
    turtle = Turtle{};
    init_pen_state();
    if (the_surface) {
        sync_surface_state();
        draw_turtle();
    }
}

double pfmod(double a, double b) {
    // fmod takes the sign of a, so -30 with b = 360 stays -30 and is then lifted to 330. b must be
    // positive.
    double r = std::fmod(a, b);
    if (r < 0) r += b;
    if (r >= b) r = 0; // a tiny negative remainder rounds up to b itself
    return r;
}

// Cuts to six decimals toward zero, and turns a negative zero into a plain one: -0.0000001 becomes
// -0.0 and then 0.
double cut_error(double v) {
    v = std::trunc(v * 1000000.0) / 1000000.0;
    return v == 0 ? 0.0 : v;
}

double g_round(double v) { return std::trunc(v >= 0 ? v + 0.5 : v - 0.5); }

void draw_turtle() {
    if (the_surface)
        the_surface->turtle_changed(turtle.x, turtle.y, turtle.heading, turtle.shown != 0);
}

double num_value(NODE num) {
    return nodetype(num) == NODE_INT ? double(getint(num)) : getfloat(num);
}

// ---- two-number list inputs ----------------------------------------------------------------

namespace {
// Accepts a list of exactly two elements that both convert to numbers. Both are checked before
// either is replaced in the caller's list, so a refused list reaches err_logo() with its elements
// as given.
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
        const double x0 = turtle.x, y0 = turtle.y;
        // Degree sine and cosine: at a heading of 0 or 90 a move along an edge stays on it.
        const double dx = d * turtle.x_scale * degree_sin(turtle.heading);
        const double dy = d * turtle.y_scale * degree_cos(turtle.heading);
        const double x1 = x0 + dx, y1 = y0 + dy;
        ibmfrom(g_round(x0), g_round(y0));
        if (turtle.record_next_move) {
            save_move();
            turtle.record_next_move = 0;
        }
        if (turtle.current_mode == WINDOW_MODE || inside_field(x1, y1)) {
            turtle.x += dx;
            turtle.y += dy;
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
        turtle.record_next_move = 1;
        if (turtle.current_mode == FENCE_MODE) {
            turtle.x = ex;
            turtle.y = ey;
            err_logo(ERR_TURTLE_BOUNDS, NIL);
            return;
        }
        turtle.x = wx;
        turtle.y = wy;
        d = cut.rest;
    }
}

void forward(double d) {
    forward_helper(d);
    draw_turtle();
    turtle.wanna_x = turtle.x;
    turtle.wanna_y = turtle.y;
    turtle.out_of_bounds = 0;
}

double towards_helper(double tx, double ty, double fx, double fy) {
    const double px = fx / turtle.x_scale, py = fy / turtle.y_scale;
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
    ibmfrom(g_round(turtle.x), g_round(turtle.y));
    const double tx = x ? *x : turtle.x / turtle.x_scale, ty = y ? *y : turtle.y / turtle.y_scale;
    const double wx = tx * turtle.x_scale, wy = ty * turtle.y_scale;
    const bool outside = !inside_field(wx, wy);
    if (turtle.current_mode == FENCE_MODE && outside) {
        err_logo(ERR_TURTLE_BOUNDS, NIL);
        return;
    }
    if (turtle.current_mode != WRAP_MODE || (!outside && !turtle.out_of_bounds)) {
        turtle.x = turtle.wanna_x = wx;
        turtle.y = turtle.wanna_y = wy;
        turtle.out_of_bounds = 0;
        ibmto(g_round(wx), g_round(wy));
        save_line();
    } else {
        // Travel from where an open plane would have the turtle, folded into the field.
        const double saved = turtle.heading;
        turtle.heading = towards_helper(tx, ty, turtle.wanna_x, turtle.wanna_y);
        const double ux = tx - turtle.wanna_x / turtle.x_scale,
                     uy = ty - turtle.wanna_y / turtle.y_scale;
        forward_helper(std::sqrt(ux * ux + uy * uy));
        turtle.heading = saved;
        turtle.wanna_x = wx;
        turtle.wanna_y = wy;
        turtle.out_of_bounds = outside;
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
    if (number_input(args, a)) set_heading(turtle.heading + a);
    return Unbound;
}

NODE lleft(NODE args) {
    double a;
    if (number_input(args, a)) set_heading(turtle.heading - a);
    return Unbound;
}

NODE lsetheading(NODE args) {
    double a;
    if (number_input(args, a)) set_heading(a);
    return Unbound;
}

NODE lheading(NODE) { return make_floatnode(turtle.heading); }

NODE larc(NODE args) {
    double angle, radius;
    if (!number_input(args, angle) || !number_input(cdr(args), radius)) return Unbound;
    const int16_t shown = turtle.shown;
    turtle.shown = 0; // the chords' moves leave the turtle where it is shown until the end
    const double h0 = turtle.heading, fx = turtle.x, fy = turtle.y;
    const double cx = fx / turtle.x_scale, cy = fy / turtle.y_scale;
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
            const int16_t vis = pen.current_vis;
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
    turtle.shown = shown;
    turtle.x = turtle.wanna_x = fx;
    turtle.y = turtle.wanna_y = fy;
    turtle.out_of_bounds = 0;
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
    return cons_list(make_floatnode(cut_error(turtle.x / turtle.x_scale)),
                     make_floatnode(cut_error(turtle.y / turtle.y_scale)));
}

NODE lhome(NODE) {
    turtle.out_of_bounds = 0;
    const double zero = 0;
    setpos_helper(&zero, &zero);
    set_heading(0);
    return Unbound;
}

NODE ltowards(NODE args) {
    NODE v = vector_arg(args);
    if (throwing() || v == Unbound) return Unbound;
    return make_floatnode(
        towards_helper(num_value(car(v)), num_value(cadr(v)), turtle.x, turtle.y));
}

NODE lscrunch(NODE) {
    return cons_list(make_floatnode(turtle.x_scale), make_floatnode(turtle.y_scale));
}

NODE lsetscrunch(NODE args) {
    double xs, ys;
    if (!number_input(args, xs) || !number_input(cdr(args), ys)) return Unbound;
    turtle.x_scale = xs;
    turtle.y_scale = ys;
    draw_turtle();
    return Unbound;
}

namespace {
NODE set_mode(int16_t mode) {
    turtle.current_mode = mode;
    draw_turtle();
    return Unbound;
}
} // namespace

NODE lwrap(NODE) { return set_mode(WRAP_MODE); }
NODE lfence(NODE) { return set_mode(FENCE_MODE); }
NODE lwindow(NODE) { return set_mode(WINDOW_MODE); }

NODE lshowturtle(NODE) {
    if (turtle.shown) return Unbound;
    turtle.shown = 1;
    host().status_changed(StatusItem::TurtleVisibility);
    draw_turtle();
    return Unbound;
}

NODE lhideturtle(NODE) {
    if (!turtle.shown) return Unbound;
    turtle.shown = 0;
    host().status_changed(StatusItem::TurtleVisibility);
    draw_turtle();
    return Unbound;
}

NODE lshownp(NODE) { return torf(turtle.shown != 0); }

namespace {
void cs_helper(bool full) {
    erase_screen();
    if (full) {
        turtle.heading = turtle.x = turtle.y = turtle.wanna_x = turtle.wanna_y = 0;
        heading_changed();
        save_line();
        turtle.out_of_bounds = 0;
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
    if (the_surface) the_surface->logofill(turtle.x, turtle.y);
    draw_turtle();
    return Unbound;
}

NODE llabel(NODE args) {
    const std::string text = cnv_strnode_string(args);
    if (throwing()) return Unbound;
    if (the_surface) the_surface->label(turtle.x, turtle.y, turtle.heading, text);
    turtle.record_next_move = 1;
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
    pen.textfont = name;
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
    // The inputs are still checked, so bad ones raise their usual errors.
    if (!number_input(args, frequency) || !number_input(cdr(args), duration)) return Unbound;
    return Unbound; // there is no sound
}
