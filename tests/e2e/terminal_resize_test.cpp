// Terminals of other sizes: bigger shows the screen at the top left with the
// rest blank, smaller shows what fits and a notice, and every resize
// repaints; nothing scrolls or crashes because of the size.
#include <gtest/gtest.h>

#include <string>

#include "platform/frame.h"
#include "pty_session.h"

namespace {

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

pty_options demo(int rows = 25, int cols = 80)
{
    pty_options o;
    o.argv = {demo_path};
    o.rows = rows;
    o.cols = cols;
    return o;
}

bool rest_blank(const vt_screen& vt)
{
    for (int y = 1; y <= vt.rows(); ++y)
        for (int x = 1; x <= vt.cols(); ++x)
            if ((x > 80 || y > 25) && vt.cell(x, y).ch != U' ')
                return false;
    return true;
}

TEST(terminal_resize, bigger_terminal_shows_the_screen_at_the_top_left)
{
    pty_session s(demo(30, 100));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.with_screen([](const vt_screen& vt) {
        EXPECT_EQ(vt.text(1, 1, 12), "screen_demo:");
        EXPECT_EQ(vt.cell(80, 25).ch, U'▓');
        EXPECT_TRUE(rest_blank(vt));
        EXPECT_EQ(vt.cell(90, 10).bg, 0);
    });
    // Typing into the last rows keeps the rest blank too.
    s.send("\x11i");
    ASSERT_TRUE(s.wait_for_row(1, "s>creen"));
    ASSERT_TRUE(s.wait_quiet(100));
    s.with_screen([](const vt_screen& vt) { EXPECT_TRUE(rest_blank(vt)); });
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(terminal_resize, resizes_repaint_and_a_small_terminal_gets_the_notice)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));

    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) {
        return vt.text(24, 1, 6) == "KEY --" && vt.text(1, 1, 12) == "screen_demo:" && rest_blank(vt);
    }));

    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_row(20, frame_small_notice));
    ASSERT_TRUE(s.wait_for_row(1, "screen_demo: colours"));
    EXPECT_EQ(s.text(19, 1, 5), "║ 00 ");  // row 19 of the screen
    EXPECT_EQ(s.text(2, 56, 60), "[0B] ");  // the colour boxes, cut at column 60
    EXPECT_FALSE(s.cursor().visible);   // the cursor's row 24 is not shown

    // Keys still work while small.
    s.send("q");
    ASSERT_TRUE(s.wait_quiet(100));

    s.resize(5, 20);
    ASSERT_TRUE(s.wait_for_row(5, std::string(frame_small_notice).substr(0, 20)));
    EXPECT_EQ(s.text(1, 1, 12), "screen_demo:");

    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_row(24, "KEY 71"));
    ASSERT_TRUE(s.wait_for_row(25, "Ctrl-Q then:"));
    EXPECT_EQ(s.cell(80, 25).ch, U'▓');
    EXPECT_TRUE(s.cursor().visible);
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(terminal_resize, starting_small_works)
{
    pty_session s(demo(10, 40));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(10, std::string(frame_small_notice).substr(0, 32)));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
