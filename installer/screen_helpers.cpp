// The shadows, key choice, beep and text placing that all installer screens share.
#include <algorithm>
#include <string>

#include "installer/installer.h"
#include "platform/console.h"

// Paints boxes, shadows and text on the text screen and waits for keys. Rectangles use
// whole-screen coordinates, so the window is set back to the full screen after each change. A
// shadow recolours the cells beside and below a box but keeps their characters, and a side with no
// room is skipped.
void draw_shadow(int left, int top, int right, int bottom)
{
    const int column = std::min(right + 1, screen_columns);
    const int row = std::min(bottom + 1, screen_rows);
    auto darken = [](int x, int y) {
        uint8_t cell[2];
        con_read_cells(x, y, x, y, cell);
        cell[1] = colours(light_grey, black);
        con_write_cells(x, y, x, y, cell);
    };
    if (right < screen_columns)
        for (int y = top + 1; y <= row; ++y)
            darken(column, y);
    if (bottom < screen_rows)
        for (int x = left + 1; x <= column; ++x)
            darken(x, row);
    con_set_window(1, 1, screen_columns, screen_rows);
    con_set_attr(colours(light_grey, black));
}

int choose_key(const char* set)
{
    std::string accepted(set);
    for (char& c : accepted)
        c = ascii_lower(c);
    auto position = [&](int code) {
        return code == 0 ? std::string::npos : accepted.find(static_cast<char>(code));
    };

    int code = con_read_key();
    con_goto(1, 1);
    while (position(code) == std::string::npos) {
        code = con_read_key();
        if (code != 0 && position(code) == std::string::npos)
            beep(470);
    }
    // Positions count from 1: with the set "YN", the key n is found at index 1 and gives 2.
    return static_cast<int>(position(code)) + 1;
}

void beep(int milliseconds)
{
    con_sound(900);
    con_delay(milliseconds);
    con_nosound();
}

// The rectangle must lie on the screen, since con_set_window ignores one that does not and the
// clear would then wipe the window still in force.
void clear_area(int left, int top, int right, int bottom, uint8_t attribute)
{
    con_set_window(left, top, right, bottom);
    con_set_attr(attribute);
    con_clear_window();
    con_set_window(1, 1, screen_columns, screen_rows);
}

void clear_desktop() { clear_area(1, 2, screen_columns, screen_rows - 1, colours(black, light_grey)); }

void open_box(int left, int top, int right, int bottom, uint8_t attribute)
{
    // The shadow goes first because it leaves its own attribute set; clear_area then leaves the
    // box's.
    draw_shadow(left, top, right, bottom);
    clear_area(left, top, right, bottom, attribute);
}

int write_text(int x, int y, const std::string& text, uint8_t attribute, int last)
{
    // Cell by cell and never into column 80, so a long text neither wraps
    // nor scrolls the screen, and every byte shows as its glyph.
    last = std::min(last, screen_columns - 1);
    con_set_attr(attribute);
    for (unsigned char c : text) {
        if (x > last)
            break;
        const uint8_t cell[2] = {c, attribute};
        con_write_cells(x, y, x, y, cell);
        ++x;
    }
    con_goto(x, y);
    // The column after the last cell written: "abc" at x 78 fills 78 and 79 and returns 80.
    return x;
}

void wait_key() { con_read_whole_key(); }
