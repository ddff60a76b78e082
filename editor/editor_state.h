// The state the editor's commands share: the view onto the document, the
// block marks, the typing mode and the two colours. Each is defined in
// editor_state.cpp; the document itself is the line store's (line_store.h).
#pragma once

#include <cstdint>

// --- the view ---------------------------------------------------------------------
// Which part of the document the 24 text rows show, and where the cursor
// stands. The screen position and the two scroll values are what the
// commands move; current_line = top_line + cursor_y - 1 and current_column
// = left_column + cursor_x - 1 are derived from them by sync_cursor.
struct editor_view {
    int16_t top_line;        // document line on screen row 1
    int16_t left_column;     // character index on screen column 1
    int16_t cursor_x;        // screen column, 1..80
    int16_t cursor_y;        // screen row, 1..24
    int16_t current_line;    // document line of the cursor
    int16_t current_column;  // character index of the cursor in its line
};
extern editor_view view;

// --- block marks (-1 unset) ----------------------------------------------------------
// Set by Ctrl-K B and Ctrl-K K, shown by the row painting, read by nothing else.
extern int16_t block_begin_line;
extern int16_t block_begin_column;
extern int16_t block_end_line;
extern int16_t block_end_column;

// --- typing mode and colours ------------------------------------------------------------
// The values are the cursor shapes shown while a key is awaited (see
// set_cursor_shape): the lower half block in insert mode, the underline in
// overwrite mode.
enum class typing_mode : int16_t {
    overwrite = 0,
    insert = 3,
};
extern typing_mode insert_mode;
extern uint8_t normal_attr;     // the attribute in force at start, blink cleared
extern uint8_t highlight_attr;  // normal_attr with its colours exchanged

// The view, marks, mode and colours back to their start values.
void reset_shared_state();
