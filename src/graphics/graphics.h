// Turtle geometry: the turtle's position, heading, visibility and scale, the edge modes
// wrap, fence and window, the two-number list inputs, and every primitive that moves or
// turns the turtle or asks where it is. Geometry only: pixels are drawn through the
// installed drawing surface (surface_ops.h), and the Status window hears of changes
// through the Host. No Qt here.
#pragma once

#include <cstdint>

#include "core/mem.h"

enum { WRAP_MODE = 0, FENCE_MODE = 1, WINDOW_MODE = 2 };

// The turtle, one for the session; Turtle{} is the start state (home, shown, scale 1,
// wrap). Positions are field units (user units times the scale).
struct Turtle {
    double x = 0, y = 0;
    double heading = 0; // degrees clockwise from up, 0 <= h < 360
    int16_t shown = 1;
    double x_scale = 1, y_scale = 1;
    double wanna_x = 0, wanna_y = 0; // where wrapped absolute moves would be on an open plane
    int16_t out_of_bounds = 0;
    int16_t current_mode = WRAP_MODE; // wrap, fence or window
    int16_t record_next_move = 0;
};
extern Turtle turtle;
extern int16_t MaxX, MaxY; // the field is -MaxX/2 .. MaxX/2 by -MaxY/2 .. MaxY/2

// Puts the turtle and the pen back in their start state (home, shown, scale 1, wrap, pen
// down painting in black, width 1, grey flood, white screen). The picture is untouched.
void init_turtle_state();
// Sets the field from a canvas size (1000 by 1000 until a surface says otherwise).
void set_field_size(int width, int height);

double pfmod(double a, double b);
double cut_error(double v);
// Rounds half away from zero; the result stays a double so that far positions in window
// mode keep their direction instead of wrapping around a 16-bit range.
double g_round(double v);
// Tells the surface where the turtle is now (it draws the turtle, if shown).
void draw_turtle();

// The input as a list of two numbers (its elements replaced by number nodes), or
// Unbound while an error is pending; pos_int_vector_arg also wants integers >= 0.
NODE vector_arg(NODE args);
NODE pos_int_vector_arg(NODE args);
// A number node's value as a double.
double num_value(NODE num);

void forward(double d);
void forward_helper(double d);
void setpos_helper(const double *x, const double *y);
double towards_helper(double tx, double ty, double fx, double fy);

NODE lforward(NODE args);
NODE lback(NODE args);
NODE lright(NODE args);
NODE lleft(NODE args);
NODE lsetheading(NODE args);
NODE lheading(NODE args);
NODE larc(NODE args);
NODE lsetpos(NODE args);
NODE lsetxy(NODE args);
NODE lsetx(NODE args);
NODE lsety(NODE args);
NODE lpos(NODE args);
NODE lhome(NODE args);
NODE ltowards(NODE args);
NODE lscrunch(NODE args);
NODE lsetscrunch(NODE args);
NODE lwrap(NODE args);
NODE lfence(NODE args);
NODE lwindow(NODE args);
NODE lshowturtle(NODE args);
NODE lhideturtle(NODE args);
NODE lshownp(NODE args);
NODE lclearscreen(NODE args);
NODE lclean(NODE args);
NODE lfill(NODE args);
NODE llabel(NODE args);
NODE lsettextfont(NODE args);
NODE ltextscreen(NODE args);
NODE lsplitscreen(NODE args);
NODE lfullscreen(NODE args);
NODE lmousepos(NODE args);
NODE lbuttonp(NODE args);
NODE ltone(NODE args);
NODE lrefresh(NODE args);
NODE lnorefresh(NODE args);
