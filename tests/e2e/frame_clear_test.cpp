// A frame that blanks most of the screen (the view shifted far sideways, a
// page of short lines) goes out as a clear and the cells that are not
// blank, and libvterm then shows exactly the new screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/frame.h"
#include "pty_session.h"
#include "vt_screen.h"

namespace {

struct cells {
    uint8_t bytes[screen_cells * 2];
    explicit cells(uint8_t attr)
    {
        for (int i = 0; i < screen_cells; ++i) {
            bytes[i * 2] = ' ';
            bytes[i * 2 + 1] = attr;
        }
    }
    void text(int y, const std::string& s, uint8_t attr)
    {
        for (size_t i = 0; i < s.size() && i < screen_columns; ++i) {
            bytes[((y - 1) * screen_columns + static_cast<int>(i)) * 2] = static_cast<uint8_t>(s[i]);
            bytes[((y - 1) * screen_columns + static_cast<int>(i)) * 2 + 1] = attr;
        }
    }
};

std::string row_text(int y)
{
    std::string s;
    for (int x = 0; x < screen_columns; ++x)
        s += static_cast<char>('a' + (x * 7 + y * 3) % 26);
    return s;
}

// The first cell libvterm shows otherwise than `c`, or "".
std::string mismatch(const vt_screen& vt, const cells& c)
{
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const uint8_t ch = c.bytes[((y - 1) * screen_columns + x - 1) * 2];
            const uint8_t attr = c.bytes[((y - 1) * screen_columns + x - 1) * 2 + 1];
            const vt_cell got = vt.cell(x, y);
            const std::string where = "cell (" + std::to_string(x) + "," + std::to_string(y) + ")";
            if (got.ch != cp437_glyph(ch))
                return where + ": wrong character";
            if (got.bg != dos_to_ansi((attr >> 4) & 7))
                return where + ": wrong background";
            if (ch != ' ' && got.fg != dos_to_ansi(attr & 15))
                return where + ": wrong foreground";
        }
    return "";
}

}  // namespace

TEST(frame_clear, a_mostly_blank_frame_is_a_clear_and_shows_exactly)
{
    // A full page, then the view shifted so far that one row keeps text.
    cells page(0x07), shifted(0x07);
    for (int y = 1; y <= 24; ++y)
        page.text(y, row_text(y), 0x07);
    page.text(25, "NOTES.TXT     ROW:13  COL:1", 0x07);
    shifted.text(13, row_text(40).substr(0, 30), 0x07);
    shifted.text(25, "NOTES.TXT     ROW:13  COL:201", 0x07);

    frame_terminal t;
    frame_reset(t, term_kind::xterm, 25, 80);
    const con_cursor cursor{31, 13, 6, 7, true};
    std::string first, second;
    frame_encode(t, page.bytes, cursor, first);
    frame_encode(t, shifted.bytes, cursor, second);

    EXPECT_NE(second.find("\x1b[2J"), std::string::npos);
    EXPECT_LT(second.size(), 24u * 4) << "more than an erase per row";
    vt_screen vt(25, 80);
    vt.feed(first);
    vt.feed(second);
    EXPECT_EQ(mismatch(vt, shifted), "");
    EXPECT_EQ(vt.cursor().x, 31);
    EXPECT_EQ(vt.cursor().y, 13);
}

TEST(frame_clear, a_bigger_terminal_is_not_cleared_to_a_colour)
{
    // Clearing would paint the columns beside the screen blue: the rows are
    // erased one by one instead, and the rest of the terminal stays blank.
    cells page(0x17), blank(0x17);
    for (int y = 1; y <= 24; ++y)
        page.text(y, row_text(y), 0x17);
    frame_terminal t;
    frame_reset(t, term_kind::xterm, 30, 100);
    const con_cursor cursor{1, 1, 6, 7, true};
    std::string first, second;
    frame_encode(t, page.bytes, cursor, first);
    frame_encode(t, blank.bytes, cursor, second);
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    vt_screen vt(30, 100);
    vt.feed(first);
    vt.feed(second);
    EXPECT_EQ(mismatch(vt, blank), "");
    for (int y = 1; y <= 30; ++y)
        for (int x = 81; x <= 100; ++x)
            ASSERT_NE(vt.cell(x, y).bg, dos_to_ansi(1)) << "cell (" << x << "," << y << ")";
}
