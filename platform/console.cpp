// The emulated text screen. Everything here works on video memory; the
// backend decides when and how it reaches the user.
#include "platform/console.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/display.h"

namespace {

uint8_t video[screen_cells * 2];
int win_left = 1, win_top = 1, win_right = screen_columns, win_bottom = screen_rows;
int cur_x = 1, cur_y = 1;  // screen coordinates
uint8_t attribute = 0x07;
uint8_t start_attribute = 0x07;
con_wrap wrap = con_wrap::next_row;
uint8_t shape_start = 6, shape_end = 7;
display_backend* backend = nullptr;
uint32_t written_rows = con_every_row;  // since the backend last took them

uint8_t* cell(int x, int y) { return &video[((y - 1) * screen_columns + (x - 1)) * 2]; }

void written(int top, int bottom) { written_rows |= ((1u << (bottom - top + 1)) - 1) << (top - 1); }
void written(int y) { written_rows |= 1u << (y - 1); }

bool on_screen(int left, int top, int right, int bottom)
{
    return left >= 1 && top >= 1 && right <= screen_columns && bottom <= screen_rows &&
           left <= right && top <= bottom;
}

void blank(int x, int y)
{
    uint8_t* c = cell(x, y);
    c[0] = ' ';
    c[1] = attribute;
    written(y);
}

// count blank cells from p on, sixteen cells to a step: rows of blanks
// are painted on most keys.
[[gnu::hot]] void fill_blanks(uint8_t* p, int count, uint8_t attr)
{
    // Four cells, ' ' then the attribute in memory order.
    const uint16_t one = std::endian::native == std::endian::little ? ' ' | attr << 8 : attr | ' ' << 8;
    const uint64_t four = one * 0x0001000100010001ull;
    uint8_t* const end = p + 2 * static_cast<size_t>(std::max(count, 0));
    for (; end - p >= 32; p += 32)
        for (int i = 0; i < 4; ++i)
            std::memcpy(p + 8 * i, &four, 8);
    for (; p < end; p += 2)
        std::memcpy(p, &four, 2);
}

// Scrolls the window up one row; the new bottom row is blank.
void scroll_window()
{
    for (int y = win_top; y < win_bottom; ++y)
        std::memcpy(cell(win_left, y), cell(win_left, y + 1), (win_right - win_left + 1) * 2);
    fill_blanks(cell(win_left, win_bottom), win_right - win_left + 1, attribute);
    written(win_top, win_bottom);
}

void line_feed()
{
    if (cur_y < win_bottom)
        ++cur_y;
    else
        scroll_window();
}

// A character shown as its glyph at the cursor, which moves on.
[[gnu::hot]] void put_glyph(uint8_t c)
{
    uint8_t* p = cell(cur_x, cur_y);
    p[0] = c;
    p[1] = attribute;
    written(cur_y);
    if (++cur_x > win_right) {
        cur_x = win_left;
        if (wrap == con_wrap::next_row)
            line_feed();
    }
}

}  // namespace

void con_attach(display_backend* b) { backend = b; }
display_backend* con_backend() { return backend; }

void con_reset(uint8_t fill_attribute)
{
    fill_blanks(video, screen_cells, fill_attribute);
    written_rows = con_every_row;
    win_left = win_top = 1;
    win_right = screen_columns;
    win_bottom = screen_rows;
    cur_x = cur_y = 1;
    start_attribute = cell(cur_x, cur_y)[1] & 0x7f;
    attribute = start_attribute;
    wrap = con_wrap::next_row;
    shape_start = 6;
    shape_end = 7;
}

[[gnu::hot]] void con_set_window(int left, int top, int right, int bottom)
{
    if (!on_screen(left, top, right, bottom))
        return;
    win_left = left;
    win_top = top;
    win_right = right;
    win_bottom = bottom;
    cur_x = left;
    cur_y = top;
}

[[gnu::hot]] void con_goto(int x, int y)
{
    if (x < 1 || y < 1 || x > win_right - win_left + 1 || y > win_bottom - win_top + 1)
        return;
    cur_x = win_left + x - 1;
    cur_y = win_top + y - 1;
}

int con_where_x() { return cur_x - win_left + 1; }
int con_where_y() { return cur_y - win_top + 1; }

con_state con_query()
{
    return {win_left, win_top, win_right, win_bottom, attribute, con_where_x(), con_where_y()};
}

void con_set_attr(uint8_t a) { attribute = a; }
void con_set_foreground(int colour) { attribute = (attribute & 0x70) | (colour & 0x8f); }
void con_set_background(int colour) { attribute = (attribute & 0x8f) | ((colour & 7) << 4); }
uint8_t con_attr() { return attribute; }
uint8_t con_start_attr() { return start_attribute; }
void con_set_wrap(con_wrap mode) { wrap = mode; }

[[gnu::hot]] void con_put_char(uint8_t c)
{
    switch (c) {
    case 7:
        if (backend)
            backend->bell();
        return;
    case 8:
        if (cur_x > win_left)
            --cur_x;
        return;
    case 10:
        line_feed();
        return;
    case 13:
        cur_x = win_left;
        return;
    default:
        break;
    }
    put_glyph(c);
}

void con_put_string(const char* text)
{
    if (text)
        con_put_text(text, std::strlen(text));
}

namespace {

// The codes con_put_text acts on: BEL, BS, LF, CR.
bool acts(uint8_t c) { return c == 7 || c == 8 || c == 10 || c == 13; }

// The first code in [p, end) that the console acts on, or end. Eight bytes
// at a time where none of them is below 14, as all four codes are.
const unsigned char* next_act(const unsigned char* p, const unsigned char* end)
{
    for (;;) {
        for (; end - p >= 8; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (((w - 0x0E0E0E0E0E0E0E0Eull) & ~w & 0x8080808080808080ull) != 0)
                break;
        }
        for (const unsigned char* stop = end - p > 8 ? p + 8 : end; p < stop; ++p)
            if (acts(*p))
                return p;
        if (p == end)
            return end;
    }
}

// n glyphs into the cells from d on, in attribute attr: sixteen at a time
// through buffers of fixed size, which the compiler turns into a few
// vector instructions (a row of text comes in five of them), then one by
// one.
void put_glyphs(uint8_t* d, const unsigned char* text, size_t n, uint8_t attr)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8_t glyphs[16], cells[32];
        std::memcpy(glyphs, text + i, sizeof glyphs);
        for (int j = 0; j < 16; ++j) {
            cells[2 * j] = glyphs[j];
            cells[2 * j + 1] = attr;
        }
        std::memcpy(d + 2 * i, cells, sizeof cells);
    }
    for (; i < n; ++i) {
        d[2 * i] = text[i];
        d[2 * i + 1] = attr;
    }
}

}  // namespace

// The glyphs between two codes the console acts on go out a row's piece
// at a time, as put_glyph would put them one by one.
[[gnu::hot]] void con_put_text(const char* text, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    while (p < end) {
        if (acts(*p)) {
            con_put_char(*p++);
            continue;
        }
        const int room = win_right - cur_x + 1;
        if (room <= 1) {
            put_glyph(*p++);
            continue;
        }
        const size_t limit = std::min<size_t>(static_cast<size_t>(room), static_cast<size_t>(end - p));
        const size_t n = static_cast<size_t>(next_act(p + 1, p + limit) - p);
        written(cur_y);
        put_glyphs(cell(cur_x, cur_y), p, n - 1, attribute);
        cur_x += static_cast<int>(n) - 1;
        p += n - 1;
        put_glyph(*p++);  // the last one moves on, and wraps at the edge
    }
}

void con_clear_window()
{
    for (int y = win_top; y <= win_bottom; ++y)
        fill_blanks(cell(win_left, y), win_right - win_left + 1, attribute);
    written(win_top, win_bottom);
    cur_x = win_left;
    cur_y = win_top;
}

[[gnu::hot]] void con_clear_eol()
{
    if (cur_x <= win_right) {
        fill_blanks(cell(cur_x, cur_y), win_right - cur_x + 1, attribute);
        written(cur_y);
    }
}

bool con_read_cells(int left, int top, int right, int bottom, uint8_t* dest)
{
    if (!on_screen(left, top, right, bottom))
        return false;
    const size_t row_bytes = (right - left + 1) * 2;
    for (int y = top; y <= bottom; ++y, dest += row_bytes)
        std::memcpy(dest, cell(left, y), row_bytes);
    return true;
}

bool con_write_cells(int left, int top, int right, int bottom, const uint8_t* src)
{
    if (!on_screen(left, top, right, bottom))
        return false;
    const size_t row_bytes = (right - left + 1) * 2;
    for (int y = top; y <= bottom; ++y, src += row_bytes)
        std::memcpy(cell(left, y), src, row_bytes);
    written(top, bottom);
    return true;
}

void con_save(con_snapshot& saved)
{
    con_read_cells(1, 1, screen_columns, screen_rows, saved.cells);
    saved.state = con_query();
}

void con_restore(const con_snapshot& saved)
{
    con_write_cells(1, 1, screen_columns, screen_rows, saved.cells);
    const con_state& s = saved.state;
    con_set_attr(s.attribute);
    con_set_window(s.left, s.top, s.right, s.bottom);
    con_goto(s.cursor_x, s.cursor_y);
}

[[gnu::hot]] void video_interrupt(video_registers& regs)
{
    switch (regs.ah) {
    case 0x03:
        regs.ch = shape_start;
        regs.cl = shape_end;
        regs.dh = static_cast<uint8_t>(cur_y - 1);
        regs.dl = static_cast<uint8_t>(cur_x - 1);
        break;
    case 0x01:
        shape_start = regs.ch;
        shape_end = regs.cl;
        break;
    default:
        break;
    }
}

[[gnu::hot]] int con_read_key()
{
    if (!backend)
        std::abort();
    return backend->read_key();
}

[[gnu::hot]] int con_peek_key() { return backend ? backend->peek_key() : -1; }

con_key con_read_whole_key()
{
    const int code = con_read_key();
    if (code == 0)
        return {true, static_cast<uint8_t>(con_read_key())};
    return {false, static_cast<uint8_t>(code)};
}

namespace {

// Takes back the echo of the last character of a line being read: the cell
// before the cursor, which is the right edge of the row above (or of the
// same row, in the editor's wrap) when the echo had wrapped.
void erase_echo()
{
    if (cur_x > win_left) {
        --cur_x;
    } else if (wrap == con_wrap::same_row) {
        cur_x = win_right;
    } else if (cur_y > win_top) {
        cur_x = win_right;
        --cur_y;
    } else {
        return;  // scrolled out of the window
    }
    blank(cur_x, cur_y);
}

}  // namespace

int con_read_line(char* buf, int max_len)
{
    if (max_len < 0)
        max_len = 0;
    int len = 0;
    for (;;) {
        const con_key key = con_read_whole_key();
        if (key.extended)
            continue;  // an extended key has no place in a line
        const int c = key.code;
        if (c == 13)
            break;
        if (c == 8) {
            if (len > 0) {
                --len;
                erase_echo();
            }
            continue;
        }
        if (c < 32 || c == 127 || len >= max_len)
            continue;
        buf[len++] = static_cast<char>(c);
        con_put_char(static_cast<uint8_t>(c));
    }
    buf[len] = '\0';
    return len;
}

// Without a backend (before one is attached) the text goes straight out,
// so that nothing a program says is lost.
void con_write_stdout(const char* text)
{
    if (!text)
        return;
    if (backend)
        backend->write_stdout(text, std::strlen(text));
    else
        std::fputs(text, stdout);
}

void con_write_stderr(const char* text)
{
    if (!text)
        return;
    if (backend)
        backend->write_stderr(text, std::strlen(text));
    else
        std::fputs(text, stderr);
}

void con_delay(int milliseconds)
{
    if (backend)
        backend->delay(milliseconds < 0 ? 0 : milliseconds);
}

void con_sound(int hertz)
{
    if (backend)
        backend->sound(hertz);
}

void con_nosound()
{
    if (backend)
        backend->nosound();
}

[[gnu::hot]] const uint8_t* con_video_memory() { return video; }

[[gnu::hot]] uint32_t con_take_written_rows() { return std::exchange(written_rows, 0u); }

[[gnu::hot]] con_cursor con_hardware_cursor()
{
    const bool visible = shape_start <= shape_end && shape_start < 16;
    return {cur_x, cur_y, shape_start, shape_end, visible};
}
