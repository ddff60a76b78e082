// Moving the cursor and the view without changing the text.
#pragma once

void cursor_up();
void cursor_down();
void cursor_left();
void cursor_right();
void cursor_home();
void cursor_end();
void page_up();
void page_down();
void go_to_top();
void go_to_bottom();
void toggle_insert_mode();

// The steps beneath them; the editing commands use scroll_left and scroll_right.
void snap_to_line_end();
void scroll_left();
void scroll_right();
void scroll_up_one();
void scroll_down_one();
