// A screen's cells taken from wherever a test can read them: libvterm, a
// dump with SGR sequences (tmux's `capture-pane -e -p`), or bytes of text
// (GNU screen's hardcopy); and the differences between two of them as a
// person would see them.
//
// Positions are 1-based: column x 1..cols, row y 1..rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vt_screen.h"

struct screen_grid {
    int rows = 0, cols = 0;
    std::vector<vt_cell> cells;  // row by row
    // Per row: how many cells from the left have known colours. A source
    // that gives only text has none; tmux's dump ends a row at its last
    // written cell (cells only erased after it come out as nothing).
    std::vector<int> coloured;
    // Each character is known only by the low 8 bits of its code point.
    bool low_bytes = false;
    // The cursor, where the source tells it, and its shape (block,
    // underline, bar; not its blinking) where it tells that too.
    bool has_cursor = false, has_cursor_shape = false;
    vt_cursor cursor;

    screen_grid() = default;
    screen_grid(int rows, int cols);
    vt_cell& at(int x, int y) { return cells[static_cast<size_t>((y - 1) * cols + (x - 1))]; }
    const vt_cell& at(int x, int y) const { return cells[static_cast<size_t>((y - 1) * cols + (x - 1))]; }
    // Row y as UTF-8, trailing blanks removed.
    std::string text(int y) const;
};

// Everything libvterm shows, the cursor included.
screen_grid grid_of(const vt_screen& v);

// Rows of UTF-8 text, each ended by a newline, with SGR sequences among
// the characters as tmux's `capture-pane -e` writes them; the attributes
// carry on from row to row. Every character takes one column. Other
// escape sequences are skipped.
screen_grid grid_of_sgr_dump(std::string_view dump, int rows, int cols);

// Rows of text without attributes, one byte a cell, each byte the low 8
// bits of the character's code point: what GNU screen 4.9's hardcopy
// writes for a UTF-8 window (é as E9h, ╔ U+2554 as 'T'). Trailing blanks
// may be missing.
screen_grid grid_of_low_bytes(std::string_view text, int rows, int cols);

// What differs between two grids as seen on the screen: the character of
// every cell (only its low 8 bits where got knows no more); where both know them, the background of every cell, and the
// foreground, bold and blink of cells that are not blank (reverse video
// taken into account); the cursor's visibility and, when it is visible,
// its position and shape, where both know them. One line per difference, at most max.
std::vector<std::string> grid_differences(const screen_grid& want, const screen_grid& got, size_t max = 12);

// All rows as text, numbered, for a failure message.
std::string grid_dump(const screen_grid& g);
