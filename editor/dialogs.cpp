// Framed boxes and the one-line input field of the editor's dialogs.
#include "editor/dialogs.h"

#include <cstring>

#include "platform/console.h"

void draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title, int16_t attr)
{
    const con_state before = con_query();
    const uint8_t box_attr = static_cast<uint8_t>(attr | 8);

    con_set_window(left, top, right, bottom);
    con_set_attr(box_attr);
    con_clear_window();
    con_set_window(1, 1, screen_columns, screen_rows);

    auto put = [](int x, int y, uint8_t c) {
        con_goto(x, y);
        con_put_char(c);
    };
    for (int x = left; x <= right; ++x)
        put(x, top, 0xCD);
    for (int x = left; x <= right; ++x)
        put(x, bottom, 0xCD);
    for (int y = top; y <= bottom; ++y)
        put(right, y, 0xBA);
    put(right, top, 0xBB);
    put(right, bottom, 0xBC);
    for (int y = top; y <= bottom; ++y)
        put(left, y, 0xBA);
    put(left, top, 0xC9);
    put(left, bottom, 0xC8);

    con_goto(left + 2, top);
    con_put_string(title != nullptr ? title : "");

    // Setting the window again puts the cursor on its top-left cell; callers
    // place it themselves before they write into the box.
    con_set_window(before.left, before.top, before.right, before.bottom);
    con_set_attr(before.attribute);
}

namespace {

// The field counts its positions on a row of 80 columns; a text that passes
// column 80 goes on in column 1 of the next row, for the characters and the
// cursor alike.
constexpr int field_width = 80;
// Bounded by the field's private copy of the text.
constexpr int field_capacity = 255;

int field_column(int x, int k) { return (x - 1 + k) % field_width + 1; }
int field_row(int x, int y, int k) { return y + (x - 1 + k) / field_width; }

// Puts one character of the field at (x, y) of the window as its glyph, in
// the attribute in force. Written cell by cell, so that a typed control code
// (bell, backspace, line feed, return) shows as its character instead of
// moving the cursor, and the text stays where the positions say.
void put_field_cell(int x, int y, uint8_t c)
{
    const con_state w = con_query();
    if (x < 1 || y < 1 || x > w.right - w.left + 1 || y > w.bottom - w.top + 1)
        return;
    const uint8_t cell[2] = {c, w.attribute};
    con_write_cells(w.left + x - 1, w.top + y - 1, w.left + x - 1, w.top + y - 1, cell);
}

void put_field_char(int x, int y, int k, uint8_t c) { put_field_cell(field_column(x, k), field_row(x, y, k), c); }

}  // namespace

void edit_field(int16_t x, int16_t y, char* text, int16_t max_len)
{
    // The copy every shift of the tail is taken from.
    char copy[field_capacity + 1];

    int len = static_cast<int>(strnlen(text, field_capacity));
    text[len] = '\0';
    std::memcpy(copy, text, len + 1);
    int i = len;

    for (;;) {
        len = static_cast<int>(std::strlen(text));
        for (int k = 0; k < len; ++k)
            put_field_char(x, y, k, static_cast<uint8_t>(text[k]));
        con_goto(field_column(x, i), field_row(x, y, i));
        std::memcpy(copy, text, len + 1);

        const con_key key = con_read_whole_key();
        if (!key.extended && key.code == 13)
            return;
        if (!key.extended && key.code == 8) {
            if (i > 0) {
                put_field_char(x, y, len - 1, ' ');
                // text[i-1 ..] = copy[i ..]
                std::memcpy(text + i - 1, copy + i, len - i + 1);
                --i;
            }
            continue;
        }
        if (key.extended) {
            switch (key.code) {
            case 0x47:  // Home
                i = 0;
                break;
            case 0x4F:  // End
                i = len;
                break;
            case 0x4B:  // Left
                if (i > 0)
                    --i;
                break;
            case 0x4D:  // Right
                if (i < len)
                    ++i;
                break;
            case 0x53:  // Del
                if (i < len) {
                    put_field_char(x, y, len - 1, ' ');
                    std::memcpy(text + i, copy + i + 1, len - i);
                }
                break;
            default:
                break;
            }
            continue;
        }
        // Every other code, Esc and Tab among them, is typed into the text.
        if (len < max_len && len < field_capacity) {
            text[i] = static_cast<char>(key.code);
            std::memcpy(text + i + 1, copy + i, len - i + 1);
            ++i;
        }
    }
}
