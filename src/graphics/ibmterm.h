// Pen and colour state and the primitives that set and report it; the text style of
// labels; and the Logo side of the drawing surface: zoom and scrolling, bitmap blocks and
// picture files. The state lives here and is handed to the installed surface
// (surface_ops.h) whenever it changes. No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "core/mem.h"

// The pen, one for the session; Pen{} is the start state (down, painting in black, width 1,
// grey flood, white screen, the default label text).
struct Pen {
    int16_t current_vis = 0;         // 0 pen down, otherwise up (-1 by "penup")
    int16_t current_write_mode = 12; // 12 paint, 199 reverse
    int16_t in_erase_mode = 0;       // erasing wins over current_write_mode
    int16_t width = 1;               // pen width in pixels
    // Colours as Logo gave them (16-bit).
    int16_t dpenr = 0, dpeng = 0, dpenb = 0;          // pen
    int16_t fdpenr = 119, fdpeng = 119, fdpenb = 119; // flood
    int16_t sdpenr = 255, sdpeng = 255, sdpenb = 255; // screen
    // Label text.
    int32_t textsize = 24, textweight = 400;
    std::string textfont; // empty: the system's default face
};
extern Pen pen;

void init_pen_state();
// Hands the whole pen, colour and text state to the installed surface.
void sync_surface_state();

void ibm_pen_down();    // paint
void ibm_pen_xor();     // reverse
void ibm_pen_erase();   // erase
int get_ibm_pen_mode(); // 2 erase, else current_write_mode
void set_ibm_pen_mode(int mode);
void set_pen_vis(int16_t vis);
void set_ibm_pen_width(int w);
void thepencolor(int r, int g, int b);
void thefloodcolor(int r, int g, int b);
void thescreencolor(int r, int g, int b);
void erase_screen();

NODE lpendown(NODE args);
NODE lpenup(NODE args);
NODE lpendownp(NODE args);
NODE lpenpaint(NODE args);
NODE lpenerase(NODE args);
NODE lpenreverse(NODE args);
NODE lpenmode(NODE args);
NODE lsetpensize(NODE args);
NODE lpensize(NODE args);
NODE lsetpenpattern(NODE args);
NODE lpenpattern(NODE args);
NODE lsetpencolor(NODE args);
NODE lsetfloodcolor(NODE args);
NODE lsetscreencolor(NODE args);
NODE lpencolor(NODE args);
NODE lfloodcolor(NODE args);
NODE lscreencolor(NODE args);
NODE lclearpalette(NODE args);

NODE lzoom(NODE args);
NODE lscrollx(NODE args);
NODE lscrolly(NODE args);
NODE lsettextsize(NODE args);
NODE lsettextstyle(NODE args);

NODE lbitcut(NODE args);
NODE lbitfit(NODE args);
NODE lbitpaste(NODE args);
NODE lbitblock(NODE args);
NODE lbitsave(NODE args);
NODE lbitload(NODE args);
