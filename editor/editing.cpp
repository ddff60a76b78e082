// The commands that change the text: typing, Tab, Backspace and the line
// join, Del, Ctrl-Backspace, F6, Enter and Ctrl-Y.
//
// Every change of a line is built in work_buffer and stored back through
// store_line, which gives the line a block of exactly its new length plus 2
// (or ends the program when it cannot). Repainting comes last, as the
// redraw routines use work_buffer too. A command that its limits refuse
// changes and repaints nothing.
#include "editor/editing.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "editor/motion.h"
#include "platform/file_services.h"

namespace {

constexpr int text_rows = 24;
constexpr int last_screen_column = 80;
constexpr int longest_typed_line = 254;  // typing and Tab make no longer line
constexpr int last_typing_column = 253;  // typing and Tab are accepted up to here
constexpr int longest_joined_line = 253;
constexpr int tab_width = 8;

// The lengths below are measured on the line itself rather than taken from
// line_length alone: they bound every copy into work_buffer.
int length_of(int16_t line)
{
    return static_cast<int>(std::strlen(line_table[line]));
}

// Copies the cursor's line into work_buffer; returns its length.
int copy_current_line()
{
    const int length = length_of(current_line);
    std::memcpy(work_buffer, line_table[current_line], static_cast<size_t>(length) + 1);
    return length;
}

}  // namespace

void type_char(uint8_t ch)
{
    // Code 0 never comes from the plain-key table; a NUL would end the line.
    if (ch == 0)
        return;
    const bool inserting = insert_mode == 3;
    const int length = length_of(current_line);
    if ((inserting && (line_length >= longest_typed_line || length >= longest_typed_line)) ||
        current_column > last_typing_column || current_column > length)
        return;

    copy_current_line();
    const int column = current_column;
    if (inserting || column == length) {
        std::memmove(work_buffer + column + 1, work_buffer + column, static_cast<size_t>(length - column) + 1);
        work_buffer[column] = static_cast<char>(ch);
    } else {
        work_buffer[column] = static_cast<char>(ch);
    }
    store_line(current_line);

    if (cursor_x == last_screen_column) {
        scroll_right();
    } else {
        ++cursor_x;
        redraw_current_line();
    }
}

void insert_tab()
{
    const int column = current_column;
    const int stop = column / tab_width * tab_width + tab_width;
    const int n = stop - column;
    const int length = length_of(current_line);
    if (line_length + n > longest_typed_line || length + n > longest_typed_line || column > last_typing_column ||
        column > length)
        return;

    copy_current_line();
    std::memmove(work_buffer + stop, work_buffer + column, static_cast<size_t>(length - column) + 1);
    std::memset(work_buffer + column, ' ', static_cast<size_t>(n));
    store_line(current_line);

    current_column = static_cast<int16_t>(stop);
    cursor_x = static_cast<int16_t>(cursor_x + n);
    if (cursor_x >= last_screen_column) {
        left_column = static_cast<int16_t>(stop - 79);
        cursor_x = last_screen_column;
        redraw_text();
    } else {
        redraw_current_line();
    }
}

void backspace()
{
    if (current_column == 0) {
        if (current_line > 0)
            join_with_previous();
        return;
    }
    const int length = copy_current_line();
    if (current_column > length)
        return;
    std::memmove(work_buffer + current_column - 1, work_buffer + current_column,
                 static_cast<size_t>(length - current_column) + 1);
    store_line(current_line);

    if (cursor_x == 1) {
        scroll_left();
    } else {
        --cursor_x;
        redraw_current_line();
    }
}

void join_with_previous()
{
    const int16_t line = current_line;
    const int p = length_of(static_cast<int16_t>(line - 1));
    const int q = length_of(line);
    if (p + q > longest_joined_line)
        return;
    const bool was_last = line == last_line;

    current_column = static_cast<int16_t>(p);
    std::memcpy(work_buffer, line_table[line - 1], static_cast<size_t>(p));
    std::memcpy(work_buffer + p, line_table[line], static_cast<size_t>(q) + 1);
    remove_line_slot();
    if (was_last) {
        // The last line is only emptied by remove_line_slot: it leaves the
        // document here, and its block with it.
        dos_free(line_table[line]);
        line_table[line] = nullptr;
        --last_line;
    }
    store_line(static_cast<int16_t>(line - 1));

    left_column = static_cast<int16_t>(p <= 79 ? 0 : p - 8);
    cursor_x = static_cast<int16_t>(p - left_column + 1);
    --current_line;
    if (cursor_y == 1)
        --top_line;
    cursor_y = static_cast<int16_t>(current_line - top_line + 1);
    redraw_text();
}

void delete_char()
{
    const int length = copy_current_line();
    if (current_column >= length)
        return;
    std::memmove(work_buffer + current_column, work_buffer + current_column + 1,
                 static_cast<size_t>(length - current_column));
    // The block shrinks with the line, so that it stays its length plus 2.
    store_line(current_line);
    redraw_current_line();
}

void delete_to_line_start()
{
    if (current_column == 0)
        return;
    const int length = copy_current_line();
    if (current_column > length)
        return;
    std::memmove(work_buffer, work_buffer + current_column, static_cast<size_t>(length - current_column) + 1);
    store_line(current_line);

    current_column = 0;
    cursor_x = 1;
    if (left_column > 0) {
        left_column = 0;
        redraw_text();
    } else {
        redraw_current_line();
    }
}

void delete_to_end_of_line()
{
    const int length = copy_current_line();
    if (current_column < length)
        work_buffer[current_column] = '\0';
    store_line(current_line);
    redraw_current_line();
}

void split_line()
{
    // A full table takes no further line: Enter is refused, nothing changes.
    if (last_line >= line_capacity - 1)
        return;
    const int length = copy_current_line();
    const int column = current_column <= length ? current_column : length;

    insert_line_slot();
    // The head gets a fresh block in the opened slot; the old block, now one
    // slot lower, is resized to the tail.
    line_table[current_line] = new_line_block(work_buffer, static_cast<size_t>(column));
    std::memmove(work_buffer, work_buffer + column, static_cast<size_t>(length - column) + 1);
    store_line(static_cast<int16_t>(current_line + 1));

    cursor_x = 1;
    left_column = 0;
    if (cursor_y == text_rows) {
        ++top_line;
    } else {
        ++cursor_y;
        ++current_line;
    }
    redraw_text();
}

void delete_line()
{
    remove_line_slot();
    cursor_x = 1;
    current_column = 0;
    left_column = 0;
    redraw_text();
}
