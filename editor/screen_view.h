// The painting services: the 24 text rows with the block highlight, text at
// a position, the whole-screen save area of the dialogs and the shape of the
// hardware cursor.
#pragma once

#include <cstdint>

#include "platform/console.h"

// --- the screen's layout ---------------------------------------------------------------
constexpr int text_rows = 24;     // rows 1..24 show the document
constexpr int text_columns = 80;  // columns 1..80 of each row
constexpr int status_row = 25;    // file name and cursor position

// --- the save area of the dialogs ----------------------------------------------------------
// The screen, the window, the attribute and the cursor as save_screen found
// them. One area: a second save overwrites the first.
extern con_snapshot screen_save;

// --- cursor shape -----------------------------------------------------------------------------
// The codes set_cursor_shape takes.
enum cursor_shape : int16_t {
    cursor_underline = 0,
    cursor_hidden = 1,
    cursor_full_block = 2,
    cursor_half_block = 3,
};
// The bottom scan line of the visible shapes, learnt from the shape the
// cursor has whenever it is not the editor's own hidden one.
extern int16_t cursor_bottom_scanline;

// --- the services ---------------------------------------------------------------------------------
void sync_cursor();
void redraw_text();
void redraw_current_line();
void redraw_line(int16_t line);
void clear_text_area();
// Formats into an 80-byte buffer; longer texts are cut to 79 characters.
void print_at(int16_t x, int16_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// print_at's output: the text at a position, 7, 8, 10 and 13 shown as their
// glyphs.
void show_text_at(int16_t x, int16_t y, const char* text);
void save_screen();
void restore_screen();
void set_cursor_shape(int16_t code);
void highlight_block_row(int16_t row);
void paint_attribute(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute);

// The save area and the learnt scan line back to their start values.
void reset_screen_view();
