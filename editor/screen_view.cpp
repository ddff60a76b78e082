// The view onto the document: painting the 24 text rows with the block
// highlight, text at a position, the whole-screen save area and the shape
// of the hardware cursor.
#include "editor/screen_view.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "platform/console.h"

con_snapshot screen_save;
int16_t cursor_bottom_scanline = 0;

namespace {

// Paints screen row `row` with the visible slice of its line, or blank.
// The characters go out as they stand; with the editor's wrap setting a
// slice of exactly 80 characters fills the row without scrolling.
[[gnu::hot]] void paint_row(int row)
{
    const int line = view.top_line + row - 1;
    con_goto(1, row);
    if (line < 0 || line > last_line || !line_table[line]) {
        con_clear_eol();
        return;
    }
    const char* text = line_table[line];
    const size_t length = std::strlen(text);
    if (length <= static_cast<size_t>(std::max<int>(view.left_column, 0))) {
        con_clear_eol();
        return;
    }
    const size_t count = std::min<size_t>(length - view.left_column, text_columns);
    con_put_text(text + view.left_column, count);
    if (count < static_cast<size_t>(text_columns))
        con_clear_eol();
}

}  // namespace

[[gnu::hot]] void sync_cursor()
{
    con_goto(view.cursor_x, view.cursor_y);
    view.current_line = static_cast<int16_t>(view.top_line + view.cursor_y - 1);
    view.current_column = static_cast<int16_t>(view.left_column + view.cursor_x - 1);
}

[[gnu::hot]] void redraw_text()
{
    for (int row = 1; row <= text_rows; ++row) {
        paint_row(row);
        highlight_block_row(static_cast<int16_t>(row));
    }
    con_goto(view.cursor_x, view.cursor_y);
}

[[gnu::hot]] void redraw_line(int16_t line)
{
    const int row = line - view.top_line + 1;
    if (row >= 1 && row <= text_rows)
        paint_row(row);
}

[[gnu::hot]] void redraw_current_line()
{
    redraw_line(view.current_line);
    const int row = view.current_line - view.top_line + 1;
    if (row >= 1 && row <= text_rows)
        highlight_block_row(static_cast<int16_t>(row));
}

void clear_text_area()
{
    con_set_window(1, 1, text_columns, status_row);
    con_clear_window();
    con_set_window(1, 1, text_columns, text_rows);
    view.cursor_x = 1;
    view.cursor_y = 1;
}

void print_at(int16_t x, int16_t y, const char* format, ...)
{
    char text[80];  // at most 79 characters are written; longer texts are cut
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    show_text_at(x, y, text);
}

[[gnu::hot]] void show_text_at(int16_t x, int16_t y, const char* text)
{
    con_goto(x, y);
    // The texts come from the program, except the file name of the status
    // row, which the command line can give any bytes. The four codes the
    // console acts on are shown as their glyphs here, so that a name cannot
    // scroll the screen or move the cursor. The text between them goes to
    // the console in one piece (the status row, on every key).
    const auto acts = [](unsigned char c) { return c == 7 || c == 8 || c == 10 || c == 13; };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (!acts(*p)) {
            const unsigned char* end = p;
            while (*end && !acts(*end))
                ++end;
            con_put_text(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
            p = end - 1;
            continue;
        }
        const con_state s = con_query();
        const int sx = s.left + s.cursor_x - 1, sy = s.top + s.cursor_y - 1;
        const uint8_t cell[2] = {*p, s.attribute};
        con_write_cells(sx, sy, sx, sy, cell);
        con_goto(s.cursor_x < s.right - s.left + 1 ? s.cursor_x + 1 : 1, s.cursor_y);
    }
}

void save_screen() { con_save(screen_save); }

void restore_screen() { con_restore(screen_save); }

[[gnu::hot]] void set_cursor_shape(int16_t code)
{
    video_registers regs{};
    regs.ah = 0x03;
    regs.bh = 0;
    video_interrupt(regs);
    // Start line 20 is the editor's own hidden cursor: its end line says
    // nothing about the display's cursor.
    if (regs.ch != 20)
        cursor_bottom_scanline = regs.cl;
    const int bottom = cursor_bottom_scanline;
    int start = 0, end = 0;
    switch (code) {
    case cursor_underline:
        start = bottom - 1;
        end = bottom;
        break;
    case cursor_hidden:
        start = 20;
        end = 0;
        break;
    case cursor_full_block:
        start = 0;
        end = bottom;
        break;
    case cursor_half_block:
        start = bottom / 2;
        end = bottom;
        break;
    default:
        return;
    }
    regs = {};
    regs.ah = 0x01;
    regs.ch = static_cast<uint8_t>(start);
    regs.cl = static_cast<uint8_t>(end);
    video_interrupt(regs);
}

[[gnu::hot]] void highlight_block_row(int16_t row)
{
    const int line = view.top_line + row - 1;
    if (line > block_end_line || line < block_begin_line)
        return;
    if (block_begin_line < line && line < block_end_line) {
        paint_attribute(1, row, text_columns, row, highlight_attr);
        return;
    }
    if (line == block_begin_line && line == block_end_line) {
        const int begin = block_begin_column, end = block_end_column, left = view.left_column;
        if (begin > left + text_columns || end <= left)
            return;
        const int x1 = begin <= left ? 1 : begin - left + 1;
        const int x2 = end <= left + text_columns ? end - left : text_columns;
        paint_attribute(static_cast<int16_t>(x1), row, static_cast<int16_t>(x2), row, highlight_attr);
    }
    // The first and the last line of a block over several lines stay plain.
}

void paint_attribute(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute)
{
    if (right < left || bottom < top)
        return;
    const int x = con_where_x(), y = con_where_y();
    attribute &= 0x7f;
    uint8_t cells[screen_cells * 2];
    if (con_read_cells(left, top, right, bottom, cells)) {
        const int count = (right - left + 1) * (bottom - top + 1);
        for (int i = 0; i < count; ++i)
            cells[i * 2 + 1] = attribute;
        con_write_cells(left, top, right, bottom, cells);
    }
    con_goto(x, y);
}

void reset_screen_view()
{
    screen_save = {};
    cursor_bottom_scanline = 0;
}
