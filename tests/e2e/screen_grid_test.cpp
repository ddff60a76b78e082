// The readers of the multiplexers' dumps, and the comparison of screens
// that the multiplexer tests rest on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_grid.h"

namespace {

// Feeds literal dump strings to the two readers, grid_of_sgr_dump for text with escape sequences
// and grid_of_low_bytes for plain bytes, and checks the cells of the grids they return. It then
// checks grid_differences, mostly on single rows built by hand, where an empty result means that
// two screens count as the same. What a grid knows travels with it: coloured tells how far each
// row's colours are known, and has_cursor and has_cursor_shape tell whether the cursor can be
// compared. Columns and rows count from 1.
struct sgr_case {
    std::string dump;
    int x, y;
    vt_cell want;
};

// Colours are palette indexes, with -1 for the terminal's default colour and -2 for an RGB value
// kept in fg_rgb or bg_rgb. Everything else stays as vt_cell initialises it, so a test sets
// attributes on the returned copy.
vt_cell cell(char32_t ch, int fg, int bg)
{
    vt_cell c;
    c.ch = ch;
    c.fg = fg;
    c.bg = bg;
    return c;
}

TEST(sgr_dump, cells_take_the_colours_and_attributes_in_force)
{
    vt_cell bold_blink = cell(U'Z', 2, 4);
    bold_blink.bold = bold_blink.blink = true;
    vt_cell all_off = cell(U'z', 2, 4);
    vt_cell reverse_underline = cell(U'r', -1, -1);
    reverse_underline.reverse = reverse_underline.underline = true;
    // The foreground is palette index 200, while the background is -2 with its value in bg_rgb:
    // 48;2;1;2;255 packs red first, giving 0x0102ff.
    vt_cell rgb = cell(U'B', 200, -2);
    rgb.bg_rgb = 0x0102ff;
    // The bright codes map to indexes 8 to 15: 97 gives 97 - 90 + 8 = 15 and 104 gives 104 - 100 +
    // 8 = 12.
    const std::vector<sgr_case> cases = {
        {"\x1b[37m\x1b[40mab", 2, 1, cell(U'b', 7, 0)},
        {"\x1b[97;104mA", 1, 1, cell(U'A', 15, 12)},
        {"\x1b[90m\x1b[100mA", 1, 1, cell(U'A', 8, 8)},
        {"\x1b[38;5;200;48;2;1;2;255mB", 1, 1, rgb},
        {"\x1b[38:5:9mC", 1, 1, cell(U'C', 9, -1)},
        {"\x1b[31;42mx\x1b[0my", 2, 1, cell(U'y', -1, -1)},
        {"\x1b[31;42mx\x1b[my", 2, 1, cell(U'y', -1, -1)},
        {"\x1b[31;42mx\x1b[39my", 2, 1, cell(U'y', -1, 2)},
        {"\x1b[31;42mx\x1b[49my", 2, 1, cell(U'y', 1, -1)},
        {"\x1b[32;44;1;5mZ", 1, 1, bold_blink},
        {"\x1b[32;44;1;5mZ\x1b[22;25mz", 2, 1, all_off},
        {"\x1b[7;4mr", 1, 1, reverse_underline},
        {"\x1b[58;5;3m\x1b[33mu", 1, 1, cell(U'u', 3, -1)},  // an underline colour changes nothing else
        // Each character one column, whatever its UTF-8 length.
        {"\xe2\x95\x94\xe2\x95\x90\xc3\xa9x", 4, 1, cell(U'x', -1, -1)},
        {"\xe2\x95\x94\xe2\x95\x90\xc3\xa9x", 1, 1, cell(U'\u2554', -1, -1)},
        // A hyperlink around text is no text.
        {"\x1b]8;;http://x/\x1b\\a\x1b]8;;\x1b\\b", 2, 1, cell(U'b', -1, -1)},
        // The attributes carry on into the next row, as tmux writes them.
        {"\x1b[37m\x1b[40mab\n\n\x1b[39m  \x1b[37mx\n", 2, 3, cell(U' ', -1, 0)},
        {"\x1b[37m\x1b[40mab\n\n\x1b[39m  \x1b[37mx\n", 3, 3, cell(U'x', 7, 0)},
    };
    for (const sgr_case& c : cases) {
        const screen_grid g = grid_of_sgr_dump(c.dump, 25, 80);
        const vt_cell got = g.at(c.x, c.y);
        // Puts the dump into the failure message, since the cases share the same expectations and
        // have no names.
        SCOPED_TRACE(c.dump);
        EXPECT_EQ(got.ch, c.want.ch);
        EXPECT_EQ(got.fg, c.want.fg);
        EXPECT_EQ(got.bg, c.want.bg);
        EXPECT_EQ(got.fg_rgb, c.want.fg_rgb);
        EXPECT_EQ(got.bg_rgb, c.want.bg_rgb);
        EXPECT_EQ(got.bold, c.want.bold);
        EXPECT_EQ(got.blink, c.want.blink);
        EXPECT_EQ(got.reverse, c.want.reverse);
        EXPECT_EQ(got.underline, c.want.underline);
    }
}

TEST(sgr_dump, rows_know_their_colours_up_to_their_last_cell)
{
    // Rows of 3, 0, 5 and 90 characters, then none for the fifth. Written trailing spaces count as
    // cells, so the third row has 5, and the 90 are cut to the 80 columns.
    const screen_grid g = grid_of_sgr_dump("\x1b[44mabc\n\nxy   \n" + std::string(90, 'w') + "\n", 5, 80);
    EXPECT_EQ(g.coloured, (std::vector<int>{3, 0, 5, 80, 0}));
    EXPECT_EQ(g.at(80, 4).ch, U'w');
    // A cell past the row's last written one still reads as a blank, though its colour is unknown.
    EXPECT_EQ(g.at(4, 1).ch, U' ');
    EXPECT_EQ(g.text(1), "abc");
    // Rows past the screen's are left out.
    EXPECT_EQ(grid_of_sgr_dump("a\nb\nc\n", 2, 80).text(2), "b");
}

TEST(low_bytes, each_byte_is_a_cell)
{
    // E9h alone is not valid UTF-8; it must become one cell, U+00E9, so that T lands in column 3.
    const screen_grid g = grid_of_low_bytes("a\xe9T:\n\nb\n", 25, 80);
    EXPECT_TRUE(g.low_bytes);
    EXPECT_EQ(g.at(2, 1).ch, U'\u00e9');
    EXPECT_EQ(g.at(3, 1).ch, U'T');
    EXPECT_EQ(g.at(1, 3).ch, U'b');
    // Zero for each of the 25 rows keeps grid_differences from comparing colours that this kind of
    // dump lacks.
    EXPECT_EQ(g.coloured, std::vector<int>(25, 0));
}

screen_grid one_row(const std::vector<vt_cell>& cells)
{
    screen_grid g(1, static_cast<int>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i)
        g.at(static_cast<int>(i) + 1, 1) = cells[i];
    // Marks the colours of the whole row as known; a test lowers this to imitate a shorter dump.
    g.coloured = {static_cast<int>(cells.size())};
    return g;
}

TEST(grid_differences, what_is_seen_counts)
{
    // 7 on 0 in reverse video is seen as 0 on 7, which is what the matching case wants.
    vt_cell reversed = cell(U'a', 7, 0);
    reversed.reverse = true;
    vt_cell blinking = cell(U'a', 0, 7);
    blinking.blink = true;
    vt_cell bold = cell(U'a', 0, 7);
    bold.bold = true;
    struct diff_case {
        const char* name;
        vt_cell want, got;
        bool same;
    };
    const std::vector<diff_case> cases = {
        {"equal", cell(U'a', 0, 7), cell(U'a', 0, 7), true},
        {"reverse video is the colours swapped", cell(U'a', 0, 7), reversed, true},
        {"another character", cell(U'a', 0, 7), cell(U'b', 0, 7), false},
        {"another foreground", cell(U'a', 0, 7), cell(U'a', 1, 7), false},
        {"another background", cell(U'a', 0, 7), cell(U'a', 0, 6), false},
        {"blink", cell(U'a', 0, 7), blinking, false},
        {"bold", cell(U'a', 0, 7), bold, false},
        {"a blank's foreground cannot be seen", cell(U' ', 0, 7), cell(U' ', 3, 7), true},
        {"a blank's background can", cell(U' ', 0, 7), cell(U' ', 0, -1), false},
        {"a default colour is not black", cell(U'a', 7, 0), cell(U'a', 7, -1), false},
        {"a no-break space is blank", cell(U'\u00a0', 0, 1), cell(U' ', 5, 1), true},
    };
    // Wraps each pair in one-cell grids, so a reported difference can only come from that cell.
    for (const diff_case& c : cases)
        EXPECT_EQ(grid_differences(one_row({c.want}), one_row({c.got})).empty(), c.same) << c.name;
}

TEST(grid_differences, colours_only_where_both_know_them_and_low_bytes_for_characters)
{
    // The low byte of U+2554 is 54h, the letter T, and that of U+00E9 is E9h. The hardcopy below
    // ends before the third cell, which must then pass as a blank.
    screen_grid want = one_row({cell(U'\u2554', 8, 7), cell(U'\u00e9', 0, 7), cell(U' ', 0, 1)});
    screen_grid hardcopy = grid_of_low_bytes("T\xe9", 1, 3);
    EXPECT_TRUE(grid_differences(want, hardcopy).empty());
    EXPECT_FALSE(grid_differences(want, grid_of_low_bytes("U\xe9", 1, 3)).empty());
    // An x where the reference has a blank is a difference, even though no colours are known
    // there.
    EXPECT_FALSE(grid_differences(want, grid_of_low_bytes("T\xe9x", 1, 3)).empty());

    // tmux's dump of the row without its erased last cell: that cell's
    // colour is not compared, its character is.
    screen_grid dump = one_row({cell(U'\u2554', 8, 7), cell(U'\u00e9', 0, 7), cell(U' ', -1, -1)});
    // Only columns 1 and 2 have known colours now, so background -1 against 1 in column 3 is
    // ignored.
    dump.coloured = {2};
    EXPECT_TRUE(grid_differences(want, dump).empty());
    dump.at(2, 1).fg = 3;
    // Column 2 is within the known colours, and its changed foreground gives exactly one entry.
    EXPECT_EQ(grid_differences(want, dump).size(), 1u);
}

// The checks build on one another: want and got keep their changes from one expectation to the
// next, so their order matters.
TEST(grid_differences, the_cursor_where_both_know_it)
{
    screen_grid want = one_row({cell(U'a', 7, 0), cell(U'b', 7, 0)});
    want.has_cursor = want.has_cursor_shape = true;
    want.cursor.x = 2;
    screen_grid got = want;
    EXPECT_TRUE(grid_differences(want, got).empty());
    got.cursor.x = 1;
    EXPECT_FALSE(grid_differences(want, got).empty());
    got.cursor.visible = want.cursor.visible = false;
    EXPECT_TRUE(grid_differences(want, got).empty()) << "a hidden cursor's place is not seen";
    // want is still hidden here, so visibility alone must count as a difference.
    got.cursor.visible = true;
    EXPECT_FALSE(grid_differences(want, got).empty());

    got = want;
    // The copy above brought the hidden state along; a shape can only be expected to count while
    // both cursors are visible.
    want.cursor.visible = got.cursor.visible = true;
    got.cursor.shape = 2;
    EXPECT_FALSE(grid_differences(want, got).empty());
    got.cursor.blink = !want.cursor.blink;
    got.has_cursor_shape = false;  // as tmux's display-message tells it
    EXPECT_TRUE(grid_differences(want, got).empty());
    got.has_cursor = false;  // as screen's hardcopy
    // Column 1 against 2 would differ, but a cursor unknown on one side is enough to skip the
    // comparison.
    got.cursor.x = 1;
    EXPECT_TRUE(grid_differences(want, got).empty());
}

}  // namespace
