// screen_demo in a pseudo-terminal: colours, blink, glyphs, the bottom-right
// cell, cursor shapes, keys, pauses and tones as the user's terminal shows them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/cp437.h"
#include "pty_session.h"
#include "scratch_folder.h"

namespace {

// Each test runs the demo program in a pseudo-terminal session, waits until the expected text is
// on the screen, sends keys, and then checks the emulated cells, the cursor or the raw output
// bytes. The program is a separate process, so a check is sound only after a wait for what the key
// brings about. A plain key shows up in row 24 as its hex code, while the byte 0x11 makes the next
// key a command. Tests of cost note the output size first and wait for quiet before they measure
// what was added.
const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

pty_options demo(const std::string& term = "xterm-256color")
{
    pty_options o;
    o.argv = {demo_path};
    o.term = term;
    return o;
}

// A failed ASSERT here returns from this helper only, not from the test that called it. What the
// program writes on its way out can be checked once this has returned.
void end_demo(pty_session& s)
{
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

class terminal_kinds : public ::testing::TestWithParam<const char*> {};

TEST_P(terminal_kinds, all_colour_pairs_and_blink_in_dos_order)
{
    const std::string term = GetParam();
    const bool linux_console = term == "linux";
    pty_session s(demo(term));
    ASSERT_TRUE(s.wait_for_screen());
    // The box for attribute FF is the last one: row 2 + 8 + 7 = 17, column 1 + 15 * 5 = 76.
    ASSERT_TRUE(s.wait_for_row(17, "[FF]"));
    s.with_screen([&](const vt_screen& vt) {
        for (int blink = 0; blink < 2; ++blink)
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg) {
                    // Bit 7 is blink, bits 4-6 the background, bits 0-3 the foreground. Attribute
                    // 9E has blink 1, background 1 and foreground 14, so its box starts at column
                    // 71 of row 11.
                    const int attr = blink << 7 | bg << 4 | fg;
                    const int x = 1 + fg * 5, y = 2 + blink * 8 + bg;
                    char label[8];
                    std::snprintf(label, sizeof label, "[%02X] ", attr);
                    SCOPED_TRACE(label);
                    EXPECT_EQ(vt.text(y, x, x + 4), label);
                    vt_cell c = vt.cell(x + 1, y);
                    // DOS and ANSI number the colours with red and blue swapped: blue is 1 in DOS
                    // and 4 in ANSI.
                    EXPECT_EQ(c.bg, dos_to_ansi(bg));
                    // The blank after the label must carry the background too.
                    EXPECT_EQ(vt.cell(x + 4, y).bg, dos_to_ansi(bg));
                    if (linux_console) {
                        // Bright colours appear here as one of the eight base colours plus bold:
                        // DOS 12 is colour 4 with bold set.
                        EXPECT_EQ(c.fg, dos_to_ansi(fg & 7));
                        EXPECT_EQ(c.bold, (fg & 8) != 0);
                    } else {
                        EXPECT_EQ(c.fg, dos_to_ansi(fg));  // bright as 90-97, not bold
                        EXPECT_FALSE(c.bold);
                    }
                    EXPECT_EQ(c.blink, blink == 1);
                    EXPECT_FALSE(c.reverse);
                }
    });
    end_demo(s);
}

TEST_P(terminal_kinds, every_code_page_437_glyph_in_utf8)
{
    pty_session s(demo(GetParam()));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.with_screen([&](const vt_screen& vt) {
        for (int n = 0; n < 256; ++n) {
            // Four rows of 64 glyphs start at column 6 of row 19; byte 219 is at column 6 + 27 =
            // 33, row 19 + 3 = 22.
            const int x = 6 + n % 64, y = 19 + n / 64;
            EXPECT_EQ(vt.cell(x, y).ch, cp437_glyph(static_cast<uint8_t>(n))) << "byte " << n;
        }
        EXPECT_EQ(vt.text(18, 1, 3), "╔══");
        EXPECT_EQ(vt.text(18, 79, 80), "═╗");
        EXPECT_EQ(vt.cell(1, 20).ch, U'║');
        EXPECT_EQ(vt.text(23, 79, 80), "═╝");
    });
    end_demo(s);
}

// Test names may hold no hyphen, so "xterm-256color" is cut to "xterm".
INSTANTIATE_TEST_SUITE_P(terms, terminal_kinds, ::testing::Values("xterm-256color", "linux"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

// Single cases; the key log goes to the scratch folder.
class terminal_screen : public scratch_folder {};

TEST_F(terminal_screen, bottom_right_cell_never_scrolls)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    // Keys redraw row 24 right above; the bottom row stays whole.
    for (const char* k : {"a", "b", "c"}) {
        s.send(k);
        ASSERT_TRUE(s.wait_for_row(24, std::string("KEY ") + (k[0] == 'a' ? "61" : k[0] == 'b' ? "62" : "63")));
    }
    EXPECT_EQ(s.cell(80, 25).ch, U'▓');
    EXPECT_EQ(s.cell(80, 25).bg, 7);
    // Rows 1, 25 and 18 still start with their own text; a scroll would have moved them up by one.
    EXPECT_EQ(s.text(1, 1, 12), "screen_demo:");
    EXPECT_EQ(s.text(25, 1, 12), "Ctrl-Q then:");
    EXPECT_EQ(s.text(18, 1, 1), "╔");
    // Autowrap was turned off before any cell was drawn.
    const std::string out = s.output();
    const size_t wrap_off = out.find("\x1b[?7l");
    ASSERT_NE(wrap_off, std::string::npos);
    EXPECT_LT(wrap_off, out.find("screen_demo:"));
    end_demo(s);
}

TEST_F(terminal_screen, cursor_shape_follows_the_scan_lines)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    vt_cursor c = s.cursor();
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.shape, 2);  // 6-7: underline
    EXPECT_EQ(c.y, 24);
    EXPECT_EQ(c.x, 8);

    // The literal is split because b is a hex digit: "\x11b" would be read as one escape too large
    // for a char.
    s.send("\x11" "b");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return vt.cursor().shape == 1; }));
    EXPECT_TRUE(s.cursor().visible);
    s.send("\x11h");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.cursor().visible; }));
    s.send("\x11u");
    // The block shape was set before the cursor was hidden, so both conditions are needed to see
    // the underline come back.
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return vt.cursor().visible && vt.cursor().shape == 2; }));
    // The shape is sent only when it changes.
    const size_t before = s.output_size();
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    ASSERT_TRUE(s.wait_quiet(100));
    // The shape sequence ends in a space and q, so finding none after `before` shows that the key
    // did not send it again.
    EXPECT_EQ(s.output().find(" q", before), std::string::npos);
    end_demo(s);
}

TEST_F(terminal_screen, linux_console_gets_its_cursor_sizes)
{
    pty_session s(demo("linux"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_output("\x1b[?2c"));  // underline
    s.send("\x11" "b");
    ASSERT_TRUE(s.wait_for_output("\x1b[?6c"));  // block
    end_demo(s);
    // Looked for after the exit, since the default size is given back when the program ends.
    EXPECT_NE(s.output().rfind("\x1b[?0c"), std::string::npos);
}

TEST_F(terminal_screen, keys_are_shown_and_logged_as_dos_codes)
{
    const std::string log = (dir / "screen_demo_keys.txt").string();
    pty_options o = demo();
    o.env.push_back({"SCREEN_DEMO_KEYS", log});
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    // The up arrow is an extended DOS key: a zero byte, then its scan code 48.
    s.send("\x1b[A");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 00 48"));
    // Two UTF-8 bytes become the single code page 437 byte 82.
    s.send("\xc3\xa9");  // é
    ASSERT_TRUE(s.wait_for_row(24, "KEY 82"));
    s.send("\r");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 0D"));
    end_demo(s);
    // One byte per line, so the arrow takes two; the final 11 and 78 are the keys sent by
    // end_demo, which is why the log is read after it.
    EXPECT_EQ(read_bytes(log), "61\n00\n48\n82\n0D\n11\n78\n");
}

TEST_F(terminal_screen, a_burst_of_keys_costs_few_frames)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    ASSERT_TRUE(s.wait_quiet(100));
    const size_t before = s.output_size();
    s.send(std::string(300, 'z'));
    // The count shows that no key of the burst was lost, however few frames were drawn.
    ASSERT_TRUE(s.wait_for_row(24, "COUNT 300"));
    ASSERT_TRUE(s.wait_quiet(100));
    // A frame per key would be some 15 bytes each; the burst arrives in a
    // handful of reads and gets a frame after each.
    EXPECT_LT(s.output_size() - before, 300u * 4);
    end_demo(s);
}

TEST_F(terminal_screen, pause_and_tone)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.send("\x11" "d");
    ASSERT_TRUE(s.wait_for_row(24, "DELAY DONE"));
    // Taken after the pause, so that only the tone can add to the count.
    const int bells = s.bells();
    s.send("\x11s");
    ASSERT_TRUE(s.wait_for_row(24, "SOUND DONE"));
    EXPECT_EQ(s.bells(), bells + 1);
    end_demo(s);
}

TEST_F(terminal_screen, moved_rows_and_shifted_tails_show_right_and_cheaply)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    ASSERT_TRUE(s.wait_quiet(100));

    size_t before = s.output_size();
    s.send("\x11l");  // rows 2-17 up by one
    ASSERT_TRUE(s.wait_for_row(2, "[10] [11]"));
    ASSERT_TRUE(s.wait_for_row(17, "[00] [01]"));
    ASSERT_TRUE(s.wait_quiet(100));
    // Attribute 80 was in row 10 and is now in row 9, so blinking starts one row higher; the old
    // row 2 has come round to row 17.
    EXPECT_EQ(s.text(9, 1, 5), "[80] ");
    EXPECT_TRUE(s.cell(2, 9).blink);
    EXPECT_FALSE(s.cell(2, 8).blink);
    std::string frame = s.output().substr(before);
    // The scrolling region is set to rows 2-17 for the move, then reset to the full screen so that
    // later output is not confined to it.
    EXPECT_NE(frame.find("\x1b[2;17r"), std::string::npos);
    EXPECT_NE(frame.find("\x1b[r"), std::string::npos);
    // Rewriting sixteen rows of 80 cells would take at least 1280 bytes.
    EXPECT_LT(frame.size(), 700u);  // one new row, not sixteen

    s.send("\x11k");  // and back
    ASSERT_TRUE(s.wait_for_row(2, "[00] [01]"));
    ASSERT_TRUE(s.wait_for_row(17, "[F0] [F1]"));

    before = s.output_size();
    s.send("\x11i");  // row 1: '>' inserted at column 2
    ASSERT_TRUE(s.wait_for_row(1, "s>creen_demo: colours"));
    ASSERT_TRUE(s.wait_quiet(100));
    frame = s.output().substr(before);
    // This sequence inserts one blank cell and lets the terminal shift the rest of the row, so the
    // tail need not be sent again.
    EXPECT_NE(frame.find("\x1b[@"), std::string::npos);
    EXPECT_LT(frame.size(), 60u);
    s.send("\x11j");
    ASSERT_TRUE(s.wait_for_row(1, "screen_demo: colours"));
    // The shifted cells bring their attributes back with them: ANSI 4 is blue, DOS colour 1.
    EXPECT_EQ(s.cell(2, 1).bg, 4);
    end_demo(s);
}

}  // namespace
