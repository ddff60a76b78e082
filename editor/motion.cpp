// Moving the cursor and the view over the document without changing it.
//
// Each command leaves top_line, left_column, cursor_x and cursor_y
// consistent: the cursor on the text area, on a line of the document, and
// not right of the end of its line. A move that stays inside the view
// repaints nothing (the main loop places the cursor); a move of the view
// repaints all 24 rows.
#include "editor/motion.h"

#include <algorithm>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/line_store.h"

namespace {

constexpr int text_rows = 24;
constexpr int last_screen_column = 80;
// A page keeps one line of the old screen.
constexpr int page_step = 23;
// The cursor goes right only up to this column.
constexpr int rightmost_column = 254;

int16_t length_of(int16_t line)
{
    return static_cast<int16_t>(std::strlen(line_table[line]));
}

}  // namespace

// --- the steps beneath the commands -------------------------------------------

void snap_to_line_end()
{
    if (line_length > left_column + 79 || line_length < left_column) {
        left_column = static_cast<int16_t>(line_length >= 79 ? line_length - 79 : 0);
        cursor_x = static_cast<int16_t>(line_length - left_column + 1);
        redraw_text();
        return;
    }
    cursor_x = static_cast<int16_t>(line_length - left_column + 1);
}

void scroll_left()
{
    if (left_column == 0)
        return;
    --left_column;
    cursor_x = 1;
    current_column = left_column;
    redraw_text();
}

void scroll_right()
{
    ++left_column;
    cursor_x = last_screen_column;
    current_column = static_cast<int16_t>(left_column + 79);
    redraw_text();
}

void scroll_up_one()
{
    --top_line;
    current_line = top_line;
    redraw_text();
}

void scroll_down_one()
{
    current_line = static_cast<int16_t>(top_line + text_rows);
    ++top_line;
    redraw_text();
}

// --- the commands ----------------------------------------------------------------

void cursor_up()
{
    if (current_line == 0)
        return;
    if (current_line == top_line) {
        scroll_up_one();
    } else {
        --cursor_y;
        --current_line;
    }
    line_length = length_of(current_line);
    if (current_column >= line_length)
        snap_to_line_end();
}

void cursor_down()
{
    if (current_line >= last_line)
        return;
    if (current_line == top_line + text_rows - 1) {
        scroll_down_one();
    } else {
        ++cursor_y;
        ++current_line;
    }
    line_length = length_of(current_line);
    if (current_column >= line_length)
        snap_to_line_end();
}

void cursor_left()
{
    if (current_column == 0)
        return;
    if (cursor_x == 1)
        scroll_left();
    else
        --cursor_x;
}

void cursor_right()
{
    if (current_column >= line_length || current_column > rightmost_column)
        return;
    if (cursor_x == last_screen_column)
        scroll_right();
    else
        ++cursor_x;
}

void cursor_home()
{
    if (left_column > 0) {
        left_column = 0;
        redraw_text();
    }
    cursor_x = 1;
}

void cursor_end()
{
    snap_to_line_end();
}

void page_down()
{
    if (top_line + page_step < last_line) {
        top_line = static_cast<int16_t>(std::max(0, std::min(top_line + page_step, last_line - page_step)));
        left_column = 0;
        cursor_x = 1;
        cursor_y = static_cast<int16_t>(std::min(last_line - top_line + 1, text_rows));
        redraw_text();
        return;
    }
    // The last line is on the screen already: the cursor goes to it.
    if (left_column > 0) {
        left_column = 0;
        redraw_text();
    }
    cursor_x = 1;
    cursor_y = static_cast<int16_t>(last_line - top_line + 1);
}

void page_up()
{
    if (top_line == 0) {
        if (left_column > 0) {
            left_column = 0;
            redraw_text();
        }
        cursor_x = 1;
        cursor_y = 1;
        return;
    }
    top_line = static_cast<int16_t>(std::max(top_line - page_step, 0));
    left_column = 0;
    cursor_x = 1;
    cursor_y = 1;
    redraw_text();
}

void go_to_top()
{
    top_line = 0;
    left_column = 0;
    cursor_y = 1;
    cursor_x = 1;
    redraw_text();
}

void go_to_bottom()
{
    // The cursor ends on row 1 of the last screen, not on the last line.
    top_line = static_cast<int16_t>(std::max(last_line - page_step, 0));
    left_column = 0;
    cursor_y = 1;
    cursor_x = 1;
    redraw_text();
}

void toggle_insert_mode()
{
    insert_mode = insert_mode == 0 ? 3 : 0;
}
