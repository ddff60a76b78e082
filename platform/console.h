// The PC's 80x25 colour text screen, keyboard, timer and speaker, as the
// programs see them. Every operation works on the emulated video memory; a
// display backend (display.h) shows it and supplies the keys.
//
// Positions are 1-based, column x then row y, and relative to the text
// window in force unless a function says "screen coordinates".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int screen_cells = screen_columns * screen_rows;
// Rows as bits, bit y - 1 for row y: all of them.
constexpr uint32_t con_every_row = (1u << screen_rows) - 1;

// What a write does when it passes the window's right edge.
enum class con_wrap {
    same_row,  // continue in the left column of the same row, never scroll (the editor)
    next_row,  // continue on the next row, scrolling the window at its bottom (the installer)
};

// The console state that can be queried, and saved and restored by callers.
struct con_state {
    int left, top, right, bottom;  // the text window, screen coordinates, inclusive
    uint8_t attribute;
    int cursor_x, cursor_y;        // relative to the window
};

// --- text window, cursor, attribute -------------------------------------

// Sets the window (screen coordinates) and puts the cursor on its top-left
// cell. A rectangle that does not fit the screen is ignored.
void con_set_window(int left, int top, int right, int bottom);
// Moves the cursor; a position outside the window is ignored.
void con_goto(int x, int y);
int con_where_x();
int con_where_y();
con_state con_query();

void con_set_attr(uint8_t attribute);
// Foreground 0-15, +128 for blink (bit 7 of the attribute).
void con_set_foreground(int colour);
// Background 0-7.
void con_set_background(int colour);
uint8_t con_attr();
// The attribute of the cell under the cursor when the program started, blink cleared.
uint8_t con_start_attr();

void con_set_wrap(con_wrap mode);

// --- output ---------------------------------------------------------------

// Writes at the cursor in the current attribute and advances it. 7 beeps
// (no cell written), 8 moves left but not past the window's left edge,
// 10 moves down a row (scrolling the window at its bottom), 13 returns to the
// left edge; every other code shows as its glyph.
void con_put_char(uint8_t c);
void con_put_string(const char* text);
// Writes length bytes as con_put_char writes each.
void con_put_text(const char* text, size_t length);

// Clears the window in the current attribute; the cursor goes to its top left.
void con_clear_window();
// Clears from the cursor to the window's right edge; the cursor stays.
void con_clear_eol();

// Copies the cells of a rectangle given in screen coordinates, row by row,
// two bytes a cell (character, attribute), to memory and back. Rectangles
// that do not lie on the screen are ignored and return false.
bool con_read_cells(int left, int top, int right, int bottom, uint8_t* dest);
bool con_write_cells(int left, int top, int right, int bottom, const uint8_t* src);

// The whole screen and the console state, kept by a program to be put back
// exactly: every cell, the window, the attribute and the cursor.
struct con_snapshot {
    uint8_t cells[screen_cells * 2];
    con_state state;
};
void con_save(con_snapshot& saved);
// The cells, the attribute, the window, then the cursor within that window.
void con_restore(const con_snapshot& saved);

// --- the video BIOS cursor shape (interrupt 10h) ---------------------------

struct video_registers {
    uint8_t ah, al, bh, bl, ch, cl, dh, dl;
};
// Function 03h (AH=03h, BH=page 0) reads the cursor: start scan line in CH,
// end scan line in CL, row in DH and column in DL (0-based). Function 01h
// sets the shape from CH and CL. A start line above the end line, or of 16
// or more (bit 5 set included), hides the cursor.
void video_interrupt(video_registers& regs);

// --- keyboard, standard streams --------------------------------------------

// Reads one key without echo: an ordinary key gives 1..255, an extended key
// 0 and then, at the next read, its scan code.
int con_read_key();
// The code con_read_key would give next where it was typed ahead and is at
// hand already, without taking it; -1 where it is not. Waits for nothing.
int con_peek_key();
// A key read whole: both codes of an extended key are taken.
struct con_key {
    bool extended;
    uint8_t code;  // the character code, or the scan code of an extended key
};
con_key con_read_whole_key();
// Reads a line with echo at the cursor, in the current attribute:
// Backspace erases the last character, Enter ends the line (not stored),
// characters beyond max_len are refused. buf holds max_len + 1 bytes.
// Returns the length.
int con_read_line(char* buf, int max_len);

// Standard output. While the screen is up the text is kept and written to
// the user's normal screen after the terminal is restored.
void con_write_stdout(const char* text);
// Standard error, kept in the same way.
void con_write_stderr(const char* text);

// --- time and sound ---------------------------------------------------------

// Shows the screen and waits; what the backend has pending (a signal that
// ends the program, a resize) is handled in the wait, even one of 0 ms.
void con_delay(int milliseconds);
void con_sound(int hertz);
void con_nosound();

// --- for the display backends and tests -------------------------------------

// The video memory: screen_cells cells of character and attribute.
const uint8_t* con_video_memory();
// The rows written since the last call, as bits (whether or not a cell
// changed); the next call starts from none. Every row at first and
// after con_reset. A display backend that shows the screen looks at these
// rows only.
uint32_t con_take_written_rows();
// The hardware cursor in screen coordinates (1-based) and its scan lines.
struct con_cursor {
    int x, y;
    uint8_t start_line, end_line;
    bool visible;
};
con_cursor con_hardware_cursor();

// Puts the console in its power-on state: a blank screen in the given
// attribute (07h, light grey on black, as the PC starts), which becomes the
// start attribute; the window the whole screen, the cursor at the top left
// with shape 6-7, wrap to the next row, nothing kept for standard output.
void con_reset(uint8_t fill_attribute = 0x07);
