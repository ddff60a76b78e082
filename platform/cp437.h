// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once

#include <cstdint>

// The Unicode glyph a byte shows as (01h is U+263A, B0h is U+2591, 00h blank).
char32_t cp437_glyph(uint8_t byte);
// The glyph in UTF-8; out holds at least 3 bytes. Returns the length.
int cp437_utf8(uint8_t byte, char* out);
// The byte for a character typed or pasted: control characters keep their
// codes, others map to the byte whose glyph they are; -1 when there is none.
int cp437_from_unicode(char32_t code_point);
