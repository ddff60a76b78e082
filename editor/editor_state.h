// The view onto the document, the cursor, the block marks, the typing mode
// and colours, and the screen services the commands share.
#pragma once

#include <cstdint>

#include "platform/console.h"

// --- viewport and cursor ---------------------------------------------------------
// current_line = top_line + cursor_y - 1, current_column = left_column + cursor_x - 1.
extern int16_t top_line;        // document line on screen row 1
extern int16_t left_column;     // character index on screen column 1
extern int16_t cursor_x;        // 1..80
extern int16_t cursor_y;        // 1..24
extern int16_t current_line;
extern int16_t current_column;

// --- block marks (-1 unset) -----------------------------------------------------------
extern int16_t block_begin_line;
extern int16_t block_begin_column;
extern int16_t block_end_line;
extern int16_t block_end_column;

// --- screen save area --------------------------------------------------------------------
extern uint8_t screen_save[screen_cells * 2];
extern con_state saved_text_info;

// --- cursor shape --------------------------------------------------------------------------
extern int16_t cursor_bottom_scanline;

// --- typing mode and colours -------------------------------------------------------------
extern int16_t insert_mode;     // 3 insert, 0 overwrite: also the cursor shape code
extern uint8_t normal_attr;
extern uint8_t highlight_attr;

// The colours of an attribute exchanged, intensity kept, blink cleared.
uint8_t exchange_colours(uint8_t attribute);

// --- screen view ------------------------------------------------------------------------------
void sync_cursor();
void redraw_text();
void redraw_current_line();
void redraw_line(int16_t line);
void clear_text_area();
// Formats into an 80-byte buffer; longer texts are cut to 79 characters.
void print_at(int16_t x, int16_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void save_screen();
void restore_screen();
// 0 underline, 1 hidden, 2 full block, 3 lower half block.
void set_cursor_shape(int16_t code);
void highlight_block_row(int16_t row);
void paint_attribute(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute);

// --- start-up and main loop ---------------------------------------------------------------------
[[noreturn]] void run_editor(int argc, char** argv);
// The start-up of run_editor once file_name is set: console set up, colours
// derived, document loaded, cursor hidden, first screen painted.
void start_editor();
// The loop of run_editor: status row, one key, one command, without end.
[[noreturn]] void main_loop();
void dispatch_plain_key(uint8_t code);
void dispatch_extended_key(uint8_t scan);

// Every piece of editor state back to its start value, the document freed
// (for tests).
void reset_editor_state();
