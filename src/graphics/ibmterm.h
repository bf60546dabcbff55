// Pen and colour state and the primitives that set and report it; the text style of
// labels; and the Logo side of the drawing surface: zoom and scrolling, bitmap blocks and
// picture files. The state lives here and is handed to the installed surface
// (surface_ops.h) whenever it changes. No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "core/mem.h"

// ---- pen ----
extern int16_t current_vis;        // 0 pen down, otherwise up (-1 by "penup")
extern int16_t current_write_mode; // 12 paint, 199 reverse
extern int16_t in_erase_mode;      // erasing wins over current_write_mode
extern int16_t width;              // pen width in pixels
// ---- colours as Logo gave them (16-bit) ----
extern int16_t dpenr, dpeng, dpenb;    // pen
extern int16_t fdpenr, fdpeng, fdpenb; // flood
extern int16_t sdpenr, sdpeng, sdpenb; // screen
// ---- label text ----
extern int32_t textsize, textweight;
extern std::string textfont; // empty: the system's default face

void init_pen_state();
// Hands the whole pen, colour and text state to the installed surface.
void sync_surface_state();

void ibm_pen_down();  // paint
void ibm_pen_xor();   // reverse
void ibm_pen_erase(); // erase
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
