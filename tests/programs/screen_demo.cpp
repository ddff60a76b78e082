// screen_demo: a small program on the terminal backend, for end-to-end tests.
//
// Screen (rows and columns 1-based):
//   row 1       title, attribute 1Fh
//   rows 2-9    one box of 5 cells for each of the 16 x 8 colour pairs,
//               row 2 + background, columns 1 + 5 * foreground: "[hh] " with
//               hh the attribute in hex, drawn in that attribute
//   rows 10-17  the same with blink (attribute + 80h)
//   rows 18-23  a double-line frame (attribute 1Eh); inside, rows 19-22 show
//               every code page 437 byte: row 19 + n / 64, column 6 + n % 64
//   row 24      "KEY hh" or "KEY 00 hh" for the last key read (an extended
//               key as 0 and its scan code), "COUNT n" from column 20 (keys
//               read so far), messages from column 40; the cursor after them
//   row 25      a help line of 80 characters in attribute 70h whose last
//               cell (80,25) is B2h (the bottom-right cell)
//
// Every key code read is also appended, if SCREEN_DEMO_KEYS names a file,
// to that file as two upper-case hex digits and a newline, one line per
// code: Up gives "00\n48\n", "a" gives "61\n".
//
// Commands: Ctrl-Q (11h) and then
//   x   end, status 0
//   o   write "screen_demo: kept output" to standard output and
//       "screen_demo: kept error" to standard error, then end, status 0
//   e   and a digit: end with that status
//   c   crash (SIGSEGV)          a   abort (SIGABRT)
//   d   wait 300 ms, then "DELAY DONE" at column 40 of row 24
//   s   tone of 440 Hz for 100 ms, then "SOUND DONE"
//   b   block cursor (scan lines 0-7)   u   underline (6-7)   h   hidden
//   l   rows 2-17 move up one row (row 2 goes to 17)   k   down one row
//   i   row 1: a '>' inserted at column 2 (the rest moves right)
//   j   row 1: column 2 deleted (the rest moves left)
//   f   lower half block cursor (scan lines 3-7)
//   w   "BUSY" at column 40 of row 24 is shown (a pause of 0 ms), then
//       the program is busy for 5 s without a console call, then "BUSY DONE"
// Any other key after Ctrl-Q does nothing more. The keys of a command are
// shown and logged like every other key.
//
// On SIGHUP or SIGTERM the rescue hook writes "rescued <signal>\n" to the
// file named by SCREEN_DEMO_RESCUE, if set, and "screen_demo: rescued" to
// standard output.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

int key_log = -1;
int key_count = 0;

void put_at(int x, int y, const char* text, uint8_t attr)
{
    con_set_attr(attr);
    con_goto(x, y);
    con_put_string(text);
}

void draw_colours(int top, uint8_t blink)
{
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            const uint8_t attr = static_cast<uint8_t>(blink | bg << 4 | fg);
            char box[8];
            std::snprintf(box, sizeof box, "[%02X] ", attr);
            put_at(1 + fg * 5, top + bg, box, attr);
        }
}

void draw_glyphs()
{
    uint8_t cells[80 * 2];
    for (int y = 18; y <= 23; ++y) {
        for (int x = 0; x < 80; ++x) {
            uint8_t ch = ' ';
            if (y == 18 || y == 23)
                ch = x == 0 ? (y == 18 ? 0xC9 : 0xC8) : x == 79 ? (y == 18 ? 0xBB : 0xBC) : 0xCD;
            else if (x == 0 || x == 79)
                ch = 0xBA;
            else if (x >= 5 && x < 69)
                ch = static_cast<uint8_t>((y - 19) * 64 + x - 5);
            cells[x * 2] = ch;
            cells[x * 2 + 1] = 0x1E;
        }
        if (y >= 19 && y <= 22) {
            char label[4];
            std::snprintf(label, sizeof label, "%02X", (y - 19) * 64);
            cells[2 * 2] = static_cast<uint8_t>(label[0]);
            cells[3 * 2] = static_cast<uint8_t>(label[1]);
        }
        con_write_cells(1, y, 80, y, cells);
    }
}

void draw_help_row()
{
    uint8_t cells[80 * 2];
    const char* help = "Ctrl-Q then: x end  o end with output  e<n> status n  d delay  s sound";
    const size_t len = std::strlen(help);
    for (int x = 0; x < 80; ++x) {
        cells[x * 2] = x < static_cast<int>(len) ? static_cast<uint8_t>(help[x]) : ' ';
        cells[x * 2 + 1] = 0x70;
    }
    cells[79 * 2] = 0xB2;
    con_write_cells(1, 25, 80, 25, cells);
}

void draw_screen()
{
    con_set_attr(0x1F);
    con_goto(1, 1);
    con_clear_eol();
    con_put_string("screen_demo: colours, glyphs and keys");
    draw_colours(2, 0);
    draw_colours(10, 0x80);
    draw_glyphs();
    draw_help_row();
}

void show_message(const char* text)
{
    put_at(40, 24, text, 0x07);
    con_clear_eol();
}

void show_key(int first, int second)
{
    char line[40];
    if (first == 0)
        std::snprintf(line, sizeof line, "KEY 00 %02X", second);
    else
        std::snprintf(line, sizeof line, "KEY %02X", first);
    con_set_attr(0x07);
    con_goto(1, 24);
    for (int i = 0; i < 39; ++i)
        con_put_char(' ');
    put_at(1, 24, line, 0x07);
    char count[20];
    std::snprintf(count, sizeof count, "COUNT %d", key_count);
    put_at(20, 24, count, 0x07);
    con_goto(1 + static_cast<int>(std::strlen(line)) + 1, 24);
}

int read_logged()
{
    const int c = con_read_key();
    if (key_log >= 0) {
        char line[4];
        std::snprintf(line, sizeof line, "%02X\n", c);
        [[maybe_unused]] ssize_t r = write(key_log, line, 3);
    }
    return c;
}

void set_shape(uint8_t start, uint8_t end)
{
    video_registers r{};
    r.ah = 0x01;
    r.ch = start;
    r.cl = end;
    video_interrupt(r);
}

// Rows 2..17 move one row up (up) or down, the row that falls off coming
// round to the other end.
void rotate_rows(bool up)
{
    uint8_t rows[16 * 80 * 2];
    con_read_cells(1, 2, 80, 17, rows);
    uint8_t moved[16 * 80 * 2];
    const size_t row = 80 * 2;
    for (int i = 0; i < 16; ++i) {
        const int src = up ? (i + 1) % 16 : (i + 15) % 16;
        std::memcpy(moved + i * row, rows + src * row, row);
    }
    con_write_cells(1, 2, 80, 17, moved);
}

void shift_title(bool insert)
{
    uint8_t cells[80 * 2];
    con_read_cells(1, 1, 80, 1, cells);
    if (insert) {
        std::memmove(cells + 2 * 2, cells + 1 * 2, 78 * 2);
        cells[1 * 2] = '>';
    } else {
        std::memmove(cells + 1 * 2, cells + 2 * 2, 78 * 2);
        cells[79 * 2] = ' ';
    }
    con_write_cells(1, 1, 80, 1, cells);
}

void rescue(int sig)
{
    if (const char* path = std::getenv("SCREEN_DEMO_RESCUE")) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "rescued %d\n", sig);
            std::fclose(f);
        }
    }
    con_write_stdout("screen_demo: rescued\n");
}

void command(int c)
{
    display_backend* b = con_backend();
    switch (c) {
    case 'x':
        b->end_program(0);
        break;
    case 'o':
        con_write_stdout("screen_demo: kept output\n");
        con_write_stderr("screen_demo: kept error\n");
        b->end_program(0);
        break;
    case 'e': {
        const int d = read_logged();
        ++key_count;
        show_key(d, 0);
        if (d >= '0' && d <= '9')
            b->end_program(d - '0');
        break;
    }
    case 'c':
        raise(SIGSEGV);
        break;
    case 'a':
        std::abort();
    case 'd':
        con_delay(300);
        show_message("DELAY DONE");
        break;
    case 's':
        con_sound(440);
        con_delay(100);
        con_nosound();
        show_message("SOUND DONE");
        break;
    case 'b': set_shape(0, 7); break;
    case 'u': set_shape(6, 7); break;
    case 'h': set_shape(0x20, 0); break;
    case 'l': rotate_rows(true); break;
    case 'k': rotate_rows(false); break;
    case 'i': shift_title(true); break;
    case 'j': shift_title(false); break;
    case 'f': set_shape(3, 7); break;
    case 'w': {
        show_message("BUSY");
        con_delay(0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
        }
        show_message("BUSY DONE");
        break;
    }
    default: break;
    }
}

}  // namespace

int main()
{
    terminal_open("screen_demo");
    terminal_on_hangup(rescue);
    if (const char* path = std::getenv("SCREEN_DEMO_KEYS"))
        key_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    con_set_wrap(con_wrap::same_row);
    draw_screen();
    put_at(1, 24, "KEY --", 0x07);
    put_at(20, 24, "COUNT 0", 0x07);
    con_goto(8, 24);
    bool command_next = false;
    for (;;) {
        const int c = read_logged();
        int second = 0;
        if (c == 0)
            second = read_logged();
        ++key_count;
        show_key(c, second);
        if (command_next) {
            command_next = false;
            if (c != 0)
                command(c);
        } else if (c == 0x11) {
            command_next = true;
        }
    }
}
