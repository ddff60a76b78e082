// The frame encoder: what the terminal shows, what it should show, and the
// bytes that take it from one to the other. Pure: no I/O, so it can be
// tested and measured without a terminal.
//
// The bytes use the xterm/ECMA-48 dialect with autowrap off (the terminal
// backend sets that up) and assume the scrolling region is the whole
// screen between frames. Only cells that differ are sent; rows that moved
// up or down are scrolled inside a scrolling region, a row whose tail
// moved sideways is shifted with ICH/DCH; runs of blanks are erased with
// ECH/EL and runs of one glyph repeated with REP where that is shorter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

enum class term_kind {
    xterm,          // every current terminal: 16 colours through SGR 90-97, DECSCUSR
    linux_console,  // TERM=linux: 8 colours with bold for bright, CSI ? n c cursor sizes
};

// A cell as video memory holds it: character | attribute << 8.
using frame_cell = uint16_t;

// A cell the encoder cannot vouch for (after a scroll, an ICH, a resize):
// character 00h, which no cell to draw has (video memory's 00h shows blank
// and is drawn as a space).
constexpr frame_cell frame_unknown = 0;

// What the terminal shows, as far as the encoder knows. The drawn area is
// the top-left min(rows, 25) x min(cols, 80) cells of the terminal.
struct frame_terminal {
    term_kind kind = term_kind::xterm;
    int rows = screen_rows, cols = screen_columns;  // the terminal's size
    bool valid = false;   // false: contents unknown, the next frame clears and repaints
    // Each drawn cell, or frame_unknown.
    frame_cell cells[screen_rows][screen_columns];
    // The first of each row's cells, as the last frame left them: where few
    // rows change, the look for a row equal to one of them elsewhere starts
    // here rather than in every row.
    frame_cell first_cells[screen_rows] = {};
    int cursor_x = -1, cursor_y = -1;  // the terminal's cursor, 0-based; -1 unknown
    int sgr = -1;                      // the attribute SGR is set to; -1 unknown
    int shape = -1;                    // the cursor shape last sent; -1 unknown
    int shown = -1;                    // cursor visible 1, hidden 0, -1 unknown
    // The terminal takes 24-bit colours (SGR 38;2 and 48;2; it said so with
    // COLORTERM): the sixteen colours go out as the VGA palette's own RGB
    // values instead of palette indexes that themes redefine. A property of
    // the terminal, set by the caller: frame_reset keeps it. Not used with
    // linux_console, whose palette is the VGA one already.
    bool truecolor = false;
    // The terminal erases (ED, EL, ECH, and the rows and cells that SU, SD,
    // ICH and DCH bring in) in the background colour in force, and repeats
    // a glyph with REP. GNU screen does neither unless told to: its erased
    // cells take the terminal's default colours and REP is ignored, so
    // there blanks are written as blanks and runs in full. Properties of
    // the terminal, set by the caller: frame_reset keeps them.
    bool erases_in_colour = true;
    bool repeats = true;

    // The cells of the video memory the last frame was made from: a row
    // that did not change since costs one comparison. Good only while the
    // terminal shows all of those cells (frame_reset, and a frame for a
    // terminal smaller than 80x25, end that).
    bool video_shown = false;
    frame_cell video_cells[screen_rows][screen_columns];
};

// The program runs inside GNU screen, as far as TERM and the environment
// tell: STY is set in its windows, and TERM=screen* outside tmux (which
// sets TMUX, and erases in colour and repeats whatever its TERM says).
bool frame_inside_gnu_screen(const char* term, const char* sty, const char* tmux);

// Forgets what the terminal shows (start, resize, resume): the next frame
// clears the screen and repaints everything.
void frame_reset(frame_terminal& t, term_kind kind, int rows, int cols);

// Appends to out the bytes that make the terminal show the video memory
// (screen_cells cells of character and attribute) and the hardware cursor,
// and records in t what the terminal then shows. Appends nothing when the
// terminal already shows it all. rows_written: the rows of video that can
// differ from the last frame's (bit y for 0-based row y), as the console
// tells; the others are taken to be as they were.
void frame_encode(frame_terminal& t, const uint8_t* video, const con_cursor& cursor, std::string& out,
                  uint32_t rows_written = con_every_row);

// The line shown at the bottom of a terminal smaller than 80x25.
extern const char frame_small_notice[];
