// Colours on a terminal that announces 24-bit colour (COLORTERM=truecolor
// or 24bit): every DOS colour shows as the VGA palette's RGB value; any
// other COLORTERM keeps the sixteen palette colours, and the Linux console
// its eight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

pty_options demo(const char* colorterm, const std::string& term = "xterm-256color")
{
    pty_options o;
    o.argv = {demo_path};
    o.term = term;
    if (colorterm)
        o.env = {{"COLORTERM", colorterm}};
    return o;
}

std::string hex(uint32_t rgb)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", rgb);
    return buf;
}

// The colour boxes of the test program ("[hh] " in attribute hh, rows 2-17),
// cell by cell: fg and bg as RGB (rgb) or as palette indexes.
void expect_boxes(pty_session& s, bool rgb, bool linux_console = false)
{
    s.with_screen([&](const vt_screen& vt) {
        for (int blink : {0, 0x80})
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg) {
                    const int attr = blink | bg << 4 | fg;
                    const int y = 2 + bg + (blink ? 8 : 0);
                    const int x = 2 + fg * 5;  // the first hex digit
                    const vt_cell c = vt.cell(x, y);
                    SCOPED_TRACE("attribute " + hex(static_cast<uint32_t>(attr)).substr(4));
                    ASSERT_NE(c.ch, U' ');
                    EXPECT_TRUE(shows_attr(c, attr, linux_console));
                    if (rgb) {
                        ASSERT_EQ(c.fg, -2);
                        ASSERT_EQ(c.bg, -2);
                        EXPECT_EQ(hex(c.fg_rgb), hex(vga_rgb(fg)));
                        EXPECT_EQ(hex(c.bg_rgb), hex(vga_rgb(bg)));
                    } else {
                        EXPECT_GE(c.fg, 0);
                        EXPECT_GE(c.bg, 0);
                    }
                }
    });
}

void run(const pty_options& o, bool rgb, bool linux_console = false)
{
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --")) << s.dump();
    expect_boxes(s, rgb, linux_console);
    // Changes keep to the palette: a key redraws row 24, a command moves rows.
    s.send("\x11l");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 6C")) << s.dump();
    ASSERT_TRUE(s.wait_for_row(17, "[00]")) << s.dump();
    s.send("\x11k");
    ASSERT_TRUE(s.wait_for_row(2, "[00]")) << s.dump();
    ASSERT_TRUE(s.wait_quiet(100));
    expect_boxes(s, rgb, linux_console);
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    // The terminal's own colours are back.
    EXPECT_NE(s.output().rfind("\x1b[0m"), std::string::npos);
}

// Single cases; the editor's document is in the scratch folder.
class truecolor : public scratch_folder {};

TEST_F(truecolor, colorterm_truecolor_shows_the_vga_palette) { run(demo("truecolor"), true); }

TEST_F(truecolor, colorterm_24bit_shows_the_vga_palette) { run(demo("24bit"), true); }

TEST_F(truecolor, other_terminals_keep_the_sixteen_colours)
{
    for (const char* colorterm : {static_cast<const char*>(nullptr), "", "yes", "256color", "TRUECOLOR"}) {
        SCOPED_TRACE(colorterm ? colorterm : "unset");
        run(demo(colorterm), false);
    }
}

TEST_F(truecolor, the_linux_console_keeps_its_eight_colours_and_bold)
{
    run(demo("truecolor", "linux"), false, true);
}

TEST_F(truecolor, the_editor_screen_in_the_vga_palette)
{
    pty_options o;
    o.argv = {ORV_BUILD_DIR "/orv", "new.txt"};
    o.env = {{"COLORTERM", "truecolor"}, {"DOS_DRIVE_C", dir.string()}};
    o.cwd = dir.string();
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "NEW.TXT")) << s.dump();
    s.send("Hi");
    ASSERT_TRUE(s.wait_for_row(1, "Hi")) << s.dump();
    s.with_screen([](const vt_screen& vt) {
        // Text and status row in the start attribute, light grey on black.
        for (const vt_cell& c : {vt.cell(1, 1), vt.cell(1, 25)}) {
            EXPECT_EQ(c.fg, -2);
            EXPECT_EQ(hex(c.fg_rgb), "AAAAAA");
            EXPECT_EQ(c.bg, -2);
            EXPECT_EQ(hex(c.bg_rgb), "000000");
        }
    });
    s.send("\x1bx");
    ASSERT_TRUE(s.wait_for_text("Save Document?")) << s.dump();
    s.send("n");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
