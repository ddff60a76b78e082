// Framed boxes and the one-line input field the editor's dialogs are built from.
#pragma once

#include <cstdint>

// A double-line box over the screen, corners in screen coordinates, painted
// in attr | 8; the title stands on the top edge from left + 2.
void draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title, int16_t attr);
// Edits text in place at (x, y) of the window until Enter.
void edit_field(int16_t x, int16_t y, char* text, int16_t max_len);
