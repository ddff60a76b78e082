// The commands that change the text: typing, Tab, Backspace and the line
// join, Del, Ctrl-Backspace, F6, Enter and Ctrl-Y.
//
// Every change of a line is built in line_buffer and stored back through
// store_line, which gives the line a block of exactly its new length plus 2
// (or ends the program when it cannot). A command that its limits refuse
// changes and repaints nothing.
#include "editor/editing.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "editor/motion.h"
#include "editor/screen_view.h"
#include "platform/file_services.h"

namespace {

constexpr int longest_typed_line = 254;  // typing and Tab make no longer line
constexpr int last_typing_column = 253;  // typing and Tab are accepted up to here
constexpr int longest_joined_line = 253;
constexpr int tab_width = 8;

// Copies the cursor's line into line_buffer; returns its length.
[[gnu::hot]] int copy_current_line()
{
    const int length = line_length_of(view.current_line);
    std::memcpy(line_buffer, line_table[view.current_line], static_cast<size_t>(length) + 1);
    return length;
}

}  // namespace

[[gnu::hot]] void type_char(uint8_t ch)
{
    // Code 0 never comes from the plain-key table; a NUL would end the line.
    if (ch == 0)
        return;
    const bool inserting = insert_mode == typing_mode::insert;
    const int length = line_length_of(view.current_line);
    if ((inserting && length >= longest_typed_line) ||
        view.current_column > last_typing_column || view.current_column > length)
        return;

    copy_current_line();
    const int column = view.current_column;
    const bool replaces = !inserting && column < length;
    // A line feed is saved as a line end: it is refused when the saved file
    // would then hold more lines than the editor opens.
    if (!saved_file_fits((ch == '\n' ? 1 : 0) - (replaces && line_buffer[column] == '\n' ? 1 : 0)))
        return;
    if (!replaces)
        std::memmove(line_buffer + column + 1, line_buffer + column, static_cast<size_t>(length - column) + 1);
    line_buffer[column] = static_cast<char>(ch);
    store_line(view.current_line);

    if (view.cursor_x == text_columns) {
        scroll_right();
    } else {
        ++view.cursor_x;
        redraw_current_line();
    }
}

[[gnu::hot]] void insert_tab()
{
    const int column = view.current_column;
    const int stop = column / tab_width * tab_width + tab_width;
    const int n = stop - column;
    const int length = line_length_of(view.current_line);
    if (length + n > longest_typed_line || column > last_typing_column ||
        column > length)
        return;

    copy_current_line();
    std::memmove(line_buffer + stop, line_buffer + column, static_cast<size_t>(length - column) + 1);
    std::memset(line_buffer + column, ' ', static_cast<size_t>(n));
    store_line(view.current_line);

    view.current_column = static_cast<int16_t>(stop);
    view.cursor_x = static_cast<int16_t>(view.cursor_x + n);
    if (view.cursor_x >= text_columns) {
        view.left_column = static_cast<int16_t>(stop - (text_columns - 1));
        view.cursor_x = text_columns;
        redraw_text();
    } else {
        redraw_current_line();
    }
}

[[gnu::hot]] void backspace()
{
    if (view.current_column == 0) {
        if (view.current_line > 0)
            join_with_previous();
        return;
    }
    const int length = copy_current_line();
    if (view.current_column > length)
        return;
    std::memmove(line_buffer + view.current_column - 1, line_buffer + view.current_column,
                 static_cast<size_t>(length - view.current_column) + 1);
    store_line(view.current_line);

    if (view.cursor_x == 1) {
        scroll_left();
    } else {
        --view.cursor_x;
        redraw_current_line();
    }
}

[[gnu::hot]] void join_with_previous()
{
    const int16_t line = view.current_line;
    const int p = line_length_of(static_cast<int16_t>(line - 1));
    const int q = line_length_of(line);
    if (p + q > longest_joined_line)
        return;
    const bool was_last = line == last_line;

    view.current_column = static_cast<int16_t>(p);
    std::memcpy(line_buffer, line_table[line - 1], static_cast<size_t>(p));
    std::memcpy(line_buffer + p, line_table[line], static_cast<size_t>(q) + 1);
    remove_line_slot(line);
    if (was_last) {
        // The last line is only emptied by remove_line_slot: it leaves the
        // document here, and its block with it.
        dos_free(line_table[line]);
        line_table[line] = nullptr;
        --last_line;
    }
    store_line(static_cast<int16_t>(line - 1));

    // Behind the old end of the line above: on the screen as it is when
    // that fits, else with its last 8 characters left of the cursor.
    view.left_column = static_cast<int16_t>(p <= text_columns - 1 ? 0 : p - 8);
    view.cursor_x = static_cast<int16_t>(p - view.left_column + 1);
    --view.current_line;
    if (view.cursor_y == 1)
        --view.top_line;
    view.cursor_y = static_cast<int16_t>(view.current_line - view.top_line + 1);
    redraw_text();
}

[[gnu::hot]] void delete_char()
{
    const int length = copy_current_line();
    if (view.current_column >= length)
        return;
    std::memmove(line_buffer + view.current_column, line_buffer + view.current_column + 1,
                 static_cast<size_t>(length - view.current_column));
    // The block shrinks with the line, so that it stays its length plus 2.
    store_line(view.current_line);
    redraw_current_line();
}

void delete_to_line_start()
{
    if (view.current_column == 0)
        return;
    const int length = copy_current_line();
    if (view.current_column > length)
        return;
    std::memmove(line_buffer, line_buffer + view.current_column, static_cast<size_t>(length - view.current_column) + 1);
    store_line(view.current_line);

    view.current_column = 0;
    view.cursor_x = 1;
    if (view.left_column > 0) {
        view.left_column = 0;
        redraw_text();
    } else {
        redraw_current_line();
    }
}

void delete_to_end_of_line()
{
    const int length = copy_current_line();
    if (view.current_column < length)
        line_buffer[view.current_column] = '\0';
    store_line(view.current_line);
    redraw_current_line();
}

[[gnu::hot]] void split_line()
{
    // A full table takes no further line: Enter is refused, nothing changes.
    // So it is when the saved file would hold more lines than the editor
    // opens (line feeds inside lines are saved as line ends).
    if (last_line >= line_capacity - 1 || !saved_file_fits(1))
        return;
    const int length = copy_current_line();
    const int column = view.current_column <= length ? view.current_column : length;

    insert_line_slot(view.current_line);
    // The head gets a fresh block in the opened slot; the old block, now one
    // slot lower, is resized to the tail.
    put_new_line(view.current_line, line_buffer, static_cast<size_t>(column));
    std::memmove(line_buffer, line_buffer + column, static_cast<size_t>(length - column) + 1);
    store_line(static_cast<int16_t>(view.current_line + 1));

    view.cursor_x = 1;
    view.left_column = 0;
    if (view.cursor_y == text_rows) {
        ++view.top_line;
    } else {
        ++view.cursor_y;
        ++view.current_line;
    }
    redraw_text();
}

void delete_line()
{
    remove_line_slot(view.current_line);
    view.cursor_x = 1;
    view.current_column = 0;
    view.left_column = 0;
    redraw_text();
}
