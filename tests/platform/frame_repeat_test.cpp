// REP (CSI n b) repeats the preceding character. tmux repeats ASCII only,
// so a row of box-drawing lines must be sent as the glyphs themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/frame.h"

namespace {

std::string frame_after_row_of(uint8_t ch)
{
    uint8_t video[screen_cells * 2];
    for (int i = 0; i < screen_cells; ++i) {
        video[i * 2] = ' ';
        video[i * 2 + 1] = 0x07;
    }
    static frame_terminal t;
    frame_reset(t, term_kind::xterm, screen_rows, screen_columns);
    const con_cursor cursor{1, 1, 6, 7, true};
    std::string out;
    frame_encode(t, video, cursor, out);
    for (int x = 10; x < 50; ++x)
        video[(2 * screen_columns + x) * 2] = ch;
    out.clear();
    frame_encode(t, video, cursor, out);
    return out;
}

}  // namespace

TEST(frame_repeat, ascii_runs_may_use_rep)
{
    const std::string out = frame_after_row_of('-');
    EXPECT_NE(out.find("b"), std::string::npos) << "a run of 40 dashes is cheaper with REP";
}

TEST(frame_repeat, box_drawing_runs_are_sent_in_full)
{
    const std::string out = frame_after_row_of(0xCD);  // double horizontal line
    size_t glyphs = 0;
    for (size_t at = out.find("\xe2\x95\x90"); at != std::string::npos; at = out.find("\xe2\x95\x90", at + 1))
        ++glyphs;
    EXPECT_EQ(glyphs, 40u);
}
