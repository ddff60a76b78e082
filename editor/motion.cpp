// Moving the cursor and the view over the document without changing it.
//
// Each command leaves view.top_line, view.left_column, view.cursor_x and view.cursor_y
// consistent: the cursor on the text area, on a line of the document, and
// not right of the end of its line. A move that stays inside the view
// repaints nothing (the main loop places the cursor); a move of the view
// repaints all 24 rows.
#include "editor/motion.h"

#include <algorithm>

#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "editor/screen_view.h"

namespace {

// A page keeps one line of the old screen.
constexpr int page_step = text_rows - 1;
// The cursor goes right only up to this column.
constexpr int rightmost_column = 254;

}  // namespace

// --- the steps beneath the commands -------------------------------------------

[[gnu::hot]] void snap_to_line_end()
{
    // The column behind the last character, on the last screen column at
    // most.
    const int length = line_length_of(view.current_line);
    constexpr int last_shift = text_columns - 1;
    if (length > view.left_column + last_shift || length < view.left_column) {
        view.left_column = static_cast<int16_t>(length >= last_shift ? length - last_shift : 0);
        view.cursor_x = static_cast<int16_t>(length - view.left_column + 1);
        redraw_text();
        return;
    }
    view.cursor_x = static_cast<int16_t>(length - view.left_column + 1);
}

void scroll_left()
{
    if (view.left_column == 0)
        return;
    --view.left_column;
    view.cursor_x = 1;
    view.current_column = view.left_column;
    redraw_text();
}

void scroll_right()
{
    ++view.left_column;
    view.cursor_x = text_columns;
    view.current_column = static_cast<int16_t>(view.left_column + text_columns - 1);
    redraw_text();
}

void scroll_up_one()
{
    --view.top_line;
    view.current_line = view.top_line;
    redraw_text();
}

void scroll_down_one()
{
    view.current_line = static_cast<int16_t>(view.top_line + text_rows);
    ++view.top_line;
    redraw_text();
}

// --- the commands ----------------------------------------------------------------

[[gnu::hot]] void cursor_up()
{
    if (view.current_line == 0)
        return;
    if (view.current_line == view.top_line) {
        scroll_up_one();
    } else {
        --view.cursor_y;
        --view.current_line;
    }
    if (view.current_column >= line_length_of(view.current_line))
        snap_to_line_end();
}

[[gnu::hot]] void cursor_down()
{
    if (view.current_line >= last_line)
        return;
    if (view.current_line == view.top_line + text_rows - 1) {
        scroll_down_one();
    } else {
        ++view.cursor_y;
        ++view.current_line;
    }
    if (view.current_column >= line_length_of(view.current_line))
        snap_to_line_end();
}

[[gnu::hot]] void cursor_left()
{
    if (view.current_column == 0)
        return;
    if (view.cursor_x == 1)
        scroll_left();
    else
        --view.cursor_x;
}

[[gnu::hot]] void cursor_right()
{
    if (view.current_column >= line_length_of(view.current_line) || view.current_column > rightmost_column)
        return;
    if (view.cursor_x == text_columns)
        scroll_right();
    else
        ++view.cursor_x;
}

[[gnu::hot]] void cursor_home()
{
    if (view.left_column > 0) {
        view.left_column = 0;
        redraw_text();
    }
    view.cursor_x = 1;
}

[[gnu::hot]] void cursor_end()
{
    snap_to_line_end();
}

[[gnu::hot]] void page_down()
{
    if (view.top_line + page_step < last_line) {
        view.top_line = static_cast<int16_t>(std::max(0, std::min(view.top_line + page_step, last_line - page_step)));
        view.left_column = 0;
        view.cursor_x = 1;
        view.cursor_y = static_cast<int16_t>(std::min(last_line - view.top_line + 1, text_rows));
        redraw_text();
        return;
    }
    // The last line is on the screen already: the cursor goes to it.
    if (view.left_column > 0) {
        view.left_column = 0;
        redraw_text();
    }
    view.cursor_x = 1;
    view.cursor_y = static_cast<int16_t>(last_line - view.top_line + 1);
}

[[gnu::hot]] void page_up()
{
    if (view.top_line == 0) {
        if (view.left_column > 0) {
            view.left_column = 0;
            redraw_text();
        }
        view.cursor_x = 1;
        view.cursor_y = 1;
        return;
    }
    view.top_line = static_cast<int16_t>(std::max(view.top_line - page_step, 0));
    view.left_column = 0;
    view.cursor_x = 1;
    view.cursor_y = 1;
    redraw_text();
}

void go_to_top()
{
    view.top_line = 0;
    view.left_column = 0;
    view.cursor_y = 1;
    view.cursor_x = 1;
    redraw_text();
}

void go_to_bottom()
{
    // The cursor ends on row 1 of the last screen, not on the last line.
    view.top_line = static_cast<int16_t>(std::max(last_line - page_step, 0));
    view.left_column = 0;
    view.cursor_y = 1;
    view.cursor_x = 1;
    redraw_text();
}

void toggle_insert_mode()
{
    insert_mode = insert_mode == typing_mode::overwrite ? typing_mode::insert : typing_mode::overwrite;
}
