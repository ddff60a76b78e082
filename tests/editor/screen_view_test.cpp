// The screen view: row painting, the block highlight, print_at, the save
// area and the cursor shapes.
#include <cstring>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

// A line of `length` characters whose character at index i is a letter
// that tells i apart within each 26.
std::string ruler(size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

std::vector<std::string> numbered(int count, size_t length)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string s = std::to_string(i) + ":" + ruler(length);
        lines.push_back(s.substr(0, length));
    }
    return lines;
}

// Which cells of the text area have the attribute, as rows of '#' and '.'.
std::vector<std::string> cells_with_attr(uint8_t attribute)
{
    // Element y - 1 of the result stands for screen row y. Row 25 is left out, so a stray
    // attribute on the status row does not show up in a comparison with picture().
    std::vector<std::string> rows;
    for (int y = 1; y <= 24; ++y) {
        std::string row;
        for (int x = 1; x <= 80; ++x)
            row += screen_attr(x, y) == attribute ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The expected picture: full rows and single-row column ranges.
struct span {
    // Screen coordinates counted from 1, with both ends included, unlike the block marks, which
    // count from 0 and exclude the end column.
    int row, from, to;
};
std::vector<std::string> picture(const std::vector<span>& spans)
{
    // Nothing checks the ranges: a span must keep to rows 1 to 24 and columns 1 to 80, or the
    // write below lands outside the strings. A span whose `from` is above its `to` lights nothing.
    std::vector<std::string> rows(24, std::string(80, '.'));
    for (const auto& s : spans)
        for (int x = s.from; x <= s.to; ++x)
            rows[s.row - 1][x - 1] = '#';
    return rows;
}

std::vector<span> full_rows(int first, int last)
{
    std::vector<span> spans;
    for (int r = first; r <= last; ++r)
        spans.push_back({r, 1, 80});
    return spans;
}

}  // namespace

using screen_view = editor_test;

TEST_F(screen_view, start_up_shows_the_first_24_lines_and_blank_rows_below)
{
    start_lines({"first", "second", "third"});
    EXPECT_EQ(screen_text(1), "first" + blanks(75));
    EXPECT_EQ(screen_text(2), "second" + blanks(74));
    EXPECT_EQ(screen_text(3), "third" + blanks(75));
    for (int y = 4; y <= 24; ++y)
        EXPECT_EQ(screen_text(y), blanks(80)) << "row " << y;
    // Row 25 is included here. The ASSERT ends the test at the first wrong cell instead of
    // reporting up to 2000 of them.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            ASSERT_EQ(screen_attr(x, y), 0x07) << x << "," << y;
    // The window stops at row 24, which keeps row 25 out of reach of scrolling in the text area.
    const con_state s = con_query();
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.bottom, 24);
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.right, 80);
    EXPECT_EQ(view.cursor_x, 1);
    EXPECT_EQ(view.cursor_y, 1);
    EXPECT_FALSE(con_hardware_cursor().visible) << "hidden while the editor works";
}

TEST_F(screen_view, a_long_document_shows_lines_from_top_line)
{
    start_lines(numbered(40, 10));
    EXPECT_EQ(screen_text(24, 1, 10), "23:abcdefg");
    // With 40 lines, 16 is the largest top line that still fills all the rows: 16 + 23 = 39, the
    // last line.
    view.top_line = 16;
    redraw_text();
    EXPECT_EQ(screen_text(1, 1, 10), "16:abcdefg");
    EXPECT_EQ(screen_text(24, 1, 10), "39:abcdefg");
}

TEST_F(screen_view, rows_show_the_slice_from_left_column)
{
    const std::string line100 = ruler(100), line20 = ruler(20);
    start_lines({line100, line20});
    // The offsets sit around the two lengths. At 20 exactly 80 characters of the long line remain
    // and the short one has just run out; at 19 the long line has 81 left and is cut, while the
    // short one shows its last letter. At 99 one character is left, and at 100 the offset equals
    // the length, which must give a blank row.
    const struct {
        int left;
        std::string row1, row2;
    } cases[] = {
        {0, line100.substr(0, 80), line20 + blanks(60)},
        {30, line100.substr(30) + blanks(10), blanks(80)},
        {20, line100.substr(20), blanks(80)},
        {19, line100.substr(19, 80), line20.substr(19) + blanks(79)},
        {99, line100.substr(99) + blanks(79), blanks(80)},
        {100, blanks(80), blanks(80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Stale characters must not survive a repaint.
        for (int y = 1; y <= 2; ++y) {
            con_goto(1, y);
            con_put_string(std::string(80, '#').c_str());
        }
        view.left_column = static_cast<int16_t>(c.left);
        redraw_text();
        EXPECT_EQ(screen_text(1), c.row1);
        EXPECT_EQ(screen_text(2), c.row2);
    }
}

TEST_F(screen_view, a_row_of_80_characters_on_row_24_does_not_scroll)
{
    std::vector<std::string> lines = numbered(24, 80);
    start_lines(lines);
    for (int y = 1; y <= 24; ++y)
        EXPECT_EQ(screen_text(y), lines[y - 1]) << "row " << y;
    EXPECT_EQ(screen_text(25), blanks(80));
    // The repaint of a single row writes the same last cell, so it has to avoid the scroll as
    // well.
    view.current_line = 23;
    redraw_current_line();
    EXPECT_EQ(screen_text(1), lines[0]);
    EXPECT_EQ(screen_text(24), lines[23]);
}

TEST_F(screen_view, control_characters_show_as_their_glyphs_except_the_console_codes)
{
    // The literal is split after \x1b because a hex escape takes in all the hex digits that
    // follow, and the "c" would become part of it. The tab fills a single cell, which makes seven
    // characters in seven columns.
    start_lines({"a\tb\x1b" "c\x01\xb0"});
    EXPECT_EQ(screen_text(1, 1, 7), "a\tb\x1b" "c\x01\xb0");
}

TEST_F(screen_view, rows_leave_bell_backspace_line_feed_and_return_to_the_console)
{
    // Row 2 holds the line under test, between two lines whose rows show
    // what a repaint of row 2 alone did to them.
    const struct {
        const char* what;
        std::string line;
        std::string row1, row2, row3;
        int bells;
    } cases[] = {
        {"a bell rings and takes no cell", "ab\acd", "above", "abcd", "below", 1},
        {"a backspace steps back a column", "abc\bX", "above", "abX", "below", 0},
        {"a backspace stops at the left edge", "\b\bxy", "above", "xy", "below", 0},
        // The clearing starts from wherever the writing left the cursor.
        {"a return goes back to column 1", "abcd\rXY", "above", "XY", "below", 0},
        // The rest goes on one row down, from the column reached, over the
        // row below; the row of the line itself is not cleared further.
        {"a line feed moves down a row", "ab\ncd", "above", "ab", "becd", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts afresh, so a row spilled over by the case before cannot affect the next
        // one.
        reset_editor_state();
        backend.bells = 0;
        start_lines({"above", "x", "below"});
        // The text goes in through `line_buffer` and store_line() after start_lines() has painted
        // a plain "x". The control codes therefore reach the console first in the repaint being
        // tested.
        std::snprintf(line_buffer, sizeof line_buffer, "%s", c.line.c_str());
        store_line(1);
        // Read just before the repaint, so that bells from the setup are not counted.
        const int bells_before = backend.bells;
        view.current_line = 1;
        redraw_current_line();
        EXPECT_EQ(screen_text(1), c.row1 + blanks(80 - c.row1.size()));
        EXPECT_EQ(screen_text(2), c.row2 + blanks(80 - c.row2.size()));
        // For the line feed, "ab" leaves the cursor in column 3 and "cd" lands there on row 3,
        // over "below". That gives "becdw", and clearing from the cursor onwards then removes the
        // "w".
        EXPECT_EQ(screen_text(3), c.row3 + blanks(80 - c.row3.size()));
        EXPECT_EQ(backend.bells - bells_before, c.bells);
    }
}

TEST_F(screen_view, a_line_feed_on_row_24_scrolls_the_text_area_but_not_the_status_row)
{
    const std::vector<std::string> lines = numbered(24, 10);
    start_lines(lines);
    std::snprintf(line_buffer, sizeof line_buffer, "%s", "end\nnext");
    store_line(23);
    // The window is widened to take in row 25 for the status text, then put back to 24 rows before
    // the repaint. Without the second step the line feed would not scroll at row 24.
    con_set_window(1, 1, 80, 25);
    print_at(1, 25, "%s", "status");
    con_set_window(1, 1, 80, 24);
    con_clear_window();
    redraw_text();
    // Every row moved up one; the rest of the line stands on row 24.
    EXPECT_EQ(screen_text(1), lines[1] + blanks(70));
    EXPECT_EQ(screen_text(22), lines[22] + blanks(70));
    EXPECT_EQ(screen_text(23), "end" + blanks(77));
    EXPECT_EQ(screen_text(24), "   next" + blanks(73));
    EXPECT_EQ(screen_text(25, 1, 7), "status ");
}

TEST_F(screen_view, redraw_current_line_repaints_only_the_cursor_row)
{
    start_lines({"one", "two", "three"});
    view.top_line = 0;
    // Both stored lines change but one row is repainted. The old "one" on row 1 is the proof that
    // the repaint kept to the cursor row.
    std::snprintf(line_buffer, sizeof line_buffer, "%s", "TWO!");
    store_line(1);
    std::snprintf(line_buffer, sizeof line_buffer, "%s", "ONE!");
    store_line(0);
    view.current_line = 1;
    redraw_current_line();
    EXPECT_EQ(screen_text(1, 1, 5), "one  ");
    EXPECT_EQ(screen_text(2, 1, 5), "TWO! ");
}

TEST_F(screen_view, highlights_the_rows_and_columns_inside_the_marks)
{
    // 30 lines of 100 characters; the view may stand elsewhere than at 0, 0.
    const std::vector<std::string> lines = numbered(30, 100);
    start_lines(lines);
    const struct {
        const char* what;
        int begin_line, begin_column, end_line, end_column;
        int top, left;
        std::vector<span> lit;
    } cases[] = {
        {"no marks", -1, -1, -1, -1, 0, 0, {}},
        {"only the begin", 3, 2, -1, -1, 0, 0, {}},
        {"only the end: every line above it", -1, -1, 5, 7, 0, 0, full_rows(1, 5)},
        {"one line, columns 5 to 9", 2, 5, 2, 10, 0, 0, {{3, 6, 10}}},
        {"one line, the end on the begin", 2, 5, 2, 5, 0, 0, {}},
        {"one line, the end before the begin", 2, 10, 2, 5, 0, 0, {}},
        {"lines 3 to 7: the inner ones", 3, 0, 7, 0, 0, 0, full_rows(5, 7)},
        {"adjacent lines", 3, 0, 4, 50, 0, 0, {}},
        {"the end above the begin", 7, 0, 3, 0, 0, 0, {}},
        {"inner rows with the view lower", 3, 0, 12, 0, 5, 0, full_rows(1, 7)},
        {"the begin line above the view", 2, 0, 9, 0, 5, 0, full_rows(1, 4)},
        {"one line, the view shifted into it", 2, 20, 2, 40, 0, 30, {{3, 1, 10}}},
        {"one line, left of the view", 2, 5, 2, 30, 0, 30, {}},
        {"one line, right of the view", 2, 111, 2, 120, 0, 30, {}},
        {"one line, on the view's last column", 2, 79, 2, 90, 0, 0, {{3, 80, 80}}},
        {"one line, just past the last column", 2, 80, 2, 90, 0, 0, {}},
        {"one line, past both edges", 2, 10, 2, 200, 0, 20, {{3, 1, 80}}},
        {"one line, on the view's first column", 2, 20, 2, 21, 0, 20, {{3, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block_begin_line = static_cast<int16_t>(c.begin_line);
        block_begin_column = static_cast<int16_t>(c.begin_column);
        block_end_line = static_cast<int16_t>(c.end_line);
        block_end_column = static_cast<int16_t>(c.end_column);
        view.top_line = static_cast<int16_t>(c.top);
        view.left_column = static_cast<int16_t>(c.left);
        redraw_text();
        EXPECT_EQ(cells_with_attr(0x70), picture(c.lit));
        // The inverse picture catches cells that have neither attribute, which the check above
        // would pass over as unlit.
        EXPECT_EQ(cells_with_attr(0x07), [&] {
            auto rows = picture(c.lit);
            for (auto& r : rows)
                for (char& ch : r)
                    ch = ch == '#' ? '.' : '#';
            return rows;
        }()) << "every other cell in the normal attribute";
        // The highlight keeps the characters.
        const std::string shown = lines[c.top + 2].substr(c.left, 80);
        // Row 3 shows line top + 2. Shifted by 30, a line of 100 characters has 70 left, and the
        // rest of the row must be blank.
        EXPECT_EQ(screen_text(3), shown + blanks(80 - shown.size()));
    }
}

TEST_F(screen_view, rows_past_the_end_inside_the_block_are_lit_blanks)
{
    start_lines({"a", "b", "c"});
    block_begin_line = 1;
    block_end_line = 10;
    redraw_text();
    EXPECT_EQ(cells_with_attr(0x70), picture(full_rows(3, 10)));
    EXPECT_EQ(screen_text(5), blanks(80));
}

TEST_F(screen_view, the_highlight_follows_the_cursor_row_repaint)
{
    start_lines({"abcdefghij", "klmnopqrst"});
    // The marks are set after start_lines() has painted, so the lit cells can come only from
    // redraw_current_line(). Columns 2 to 4 counted from 0 are screen columns 3 to 5.
    block_begin_line = block_end_line = 1;
    block_begin_column = 2;
    block_end_column = 5;
    view.current_line = 1;
    redraw_current_line();
    EXPECT_EQ(cells_with_attr(0x70), picture({{2, 3, 5}}));
    EXPECT_EQ(screen_text(2, 1, 10), "klmnopqrst");
}

TEST_F(screen_view, paint_attribute_keeps_characters_and_cursor_and_drops_blink)
{
    start_lines({"hello"});
    // An arbitrary position away from the painted area, to be found unchanged afterwards.
    con_goto(7, 9);
    // The arguments are left, top, right, bottom. The top bit of 0xf0 is the blink bit; with it
    // dropped the cells hold 0x70.
    paint_attribute(2, 1, 4, 2, 0xf0);
    EXPECT_EQ(cells_with_attr(0x70), picture({{1, 2, 4}, {2, 2, 4}}));
    EXPECT_EQ(screen_text(1, 1, 5), "hello");
    EXPECT_EQ(con_where_x(), 7);
    EXPECT_EQ(con_where_y(), 9);
    paint_attribute(5, 1, 4, 1, 0x1e);  // empty: nothing changes
    EXPECT_EQ(cells_with_attr(0x1e), picture({}));
}

TEST_F(screen_view, print_at_writes_at_most_79_characters)
{
    start_lines({"x"});
    // print_at() has to reach row 25, which lies outside the 24-row window of the text area.
    con_set_window(1, 1, 80, 25);
    print_at(1, 25, "%s", std::string(100, 'n').c_str());
    // Of 100 characters 79 are written, so column 80 stays blank and the cursor rests on it.
    EXPECT_EQ(screen_text(25), std::string(79, 'n') + " ");
    EXPECT_EQ(con_where_x(), 80);
    EXPECT_EQ(screen_text(1), "x" + blanks(79));
    print_at(3, 2, "%s=%d", "row", -12);
    EXPECT_EQ(screen_text(2, 1, 10), "  row=-12 ");
}

TEST_F(screen_view, save_and_restore_bring_back_the_whole_console_state)
{
    // An attribute other than the usual 0x07 makes a restore that falls back to the default show
    // up.
    con_reset(0x1e);
    start_lines(numbered(30, 100));
    con_goto(17, 9);
    // A copy, since the video memory is overwritten below. Each cell takes two bytes, the
    // character and its attribute.
    const std::vector<uint8_t> before(con_video_memory(), con_video_memory() + screen_cells * 2);
    const con_state state = con_query();
    save_screen();

    // Window, attribute, cells and cursor are all disturbed, so each has to be brought back by
    // restore_screen() itself.
    con_set_window(10, 5, 70, 20);
    con_set_attr(0x4f);
    con_clear_window();
    con_goto(3, 4);
    con_put_string("a dialog");
    restore_screen();

    EXPECT_EQ(std::vector<uint8_t>(con_video_memory(), con_video_memory() + screen_cells * 2), before);
    const con_state after = con_query();
    EXPECT_EQ(after.left, state.left);
    EXPECT_EQ(after.top, state.top);
    EXPECT_EQ(after.right, state.right);
    EXPECT_EQ(after.bottom, state.bottom);
    EXPECT_EQ(after.attribute, state.attribute);
    EXPECT_EQ(after.cursor_x, 17);
    EXPECT_EQ(after.cursor_y, 9);
}

TEST_F(screen_view, restore_puts_the_cursor_back_inside_a_window_of_its_own)
{
    start_lines({"x"});
    con_set_window(5, 3, 60, 20);
    con_set_attr(0x2a);
    // Column 4 counts from the window's corner; on the whole screen it would lie left of the
    // window, which begins at column 5. The test above has its window at 1, 1, where both ways of
    // counting agree, and could not tell them apart.
    con_goto(4, 6);
    save_screen();
    con_set_window(1, 1, 80, 25);
    con_set_attr(0x07);
    restore_screen();
    const con_state s = con_query();
    EXPECT_EQ(s.left, 5);
    EXPECT_EQ(s.top, 3);
    EXPECT_EQ(s.right, 60);
    EXPECT_EQ(s.bottom, 20);
    EXPECT_EQ(s.attribute, 0x2a);
    EXPECT_EQ(s.cursor_x, 4);
    EXPECT_EQ(s.cursor_y, 6);
}

namespace {

// Sets the shape through the video BIOS, function 1, going round set_cursor_shape(), so the editor
// finds it as a shape that was there before it started.
void set_hardware_shape(uint8_t start, uint8_t end)
{
    video_registers r{};
    r.ah = 0x01;
    r.ch = start;
    r.cl = end;
    video_interrupt(r);
}

std::pair<int, int> hardware_shape()
{
    const con_cursor c = con_hardware_cursor();
    return {c.start_line, c.end_line};
}

}  // namespace

TEST_F(screen_view, cursor_shapes_end_on_the_bottom_line_learnt_before_hiding)
{
    // All three shapes follow from the bottom line alone: the underline is the last two lines, the
    // block starts at 0 and the half block at bottom / 2 rounded down, so 7 gives 3 and 13 gives
    // 6. The 0-13 case shows that the underline does not reuse the old start line.
    const struct {
        const char* what;
        uint8_t dos_start, dos_end;
        std::pair<int, int> underline, block, half;
    } cases[] = {
        {"the colour card's 6-7", 6, 7, {6, 7}, {0, 7}, {3, 7}},
        {"a monochrome 11-12", 11, 12, {11, 12}, {0, 12}, {6, 12}},
        {"a block 0-13", 0, 13, {12, 13}, {0, 13}, {6, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the new shape is set, so that a bottom line learnt in the previous case
        // is not carried over.
        reset_editor_state();
        set_hardware_shape(c.dos_start, c.dos_end);
        set_cursor_shape(1);
        // A start line below the end line is what hides the cursor. It also means that the hidden
        // shape's end line, 0, says nothing about the real bottom.
        EXPECT_EQ(hardware_shape(), std::make_pair(20, 0));
        EXPECT_FALSE(con_hardware_cursor().visible);
        set_cursor_shape(3);
        EXPECT_EQ(hardware_shape(), c.half);
        EXPECT_TRUE(con_hardware_cursor().visible);
        set_cursor_shape(1);
        set_cursor_shape(0);
        EXPECT_EQ(hardware_shape(), c.underline);
        set_cursor_shape(1);
        set_cursor_shape(2);
        EXPECT_EQ(hardware_shape(), c.block);
        // The second hide finds 20-0 in the hardware. Taking its end line as the bottom would turn
        // the half block into 0-0.
        set_cursor_shape(1);
        set_cursor_shape(1);
        set_cursor_shape(3);
        EXPECT_EQ(hardware_shape(), c.half) << "hiding twice learns nothing from the hidden shape";
        EXPECT_EQ(cursor_bottom_scanline, c.dos_end);
    }
}

TEST_F(screen_view, sync_cursor_derives_line_and_column_from_the_view)
{
    start_lines(numbered(50, 100));
    view.top_line = 10;
    view.left_column = 7;
    view.cursor_x = 5;
    view.cursor_y = 3;
    sync_cursor();
    EXPECT_EQ(view.current_line, 12);
    EXPECT_EQ(view.current_column, 11);
    EXPECT_EQ(con_where_x(), 5);
    EXPECT_EQ(con_where_y(), 3);
}

TEST_F(screen_view, print_at_shows_the_console_codes_as_glyphs)
{
    // A file name from the command line can hold any byte.
    start_lines({"first", "second"});
    con_set_window(1, 1, 80, 25);
    print_at(1, 25, "%s|", "a\nb\rc\bd\a");
    // Nine characters fill nine cells, codes included, which leaves the cursor in column 10 of the
    // same row. Obeyed as codes, they would have moved the cursor, scrolled the window or rung the
    // bell.
    EXPECT_EQ(screen_text(25, 1, 9), "a\nb\rc\bd\a|");
    EXPECT_EQ(con_where_x(), 10);
    EXPECT_EQ(con_where_y(), 25);
    EXPECT_EQ(backend.bells, 0);
    EXPECT_EQ(screen_text(1, 1, 6), "first ") << "nothing scrolled";
    EXPECT_EQ(screen_text(2, 1, 6), "second");
    // The last column wraps to the first of the same row, as every write does.
    print_at(80, 24, "\n%s", "x");
    // The line feed stays in column 80 as a glyph, and the "x" after it goes to column 1 of row 24
    // without a scroll.
    EXPECT_EQ(screen_char(80, 24), '\n');
    EXPECT_EQ(screen_char(1, 24), 'x');
    // So does a text that runs past it, codes and all, in the window's
    // attribute.
    con_set_attr(0x1e);
    print_at(75, 23, "%s", "abcdefg\rhij");
    // Eleven characters from column 75: six fill columns 75 to 80 and five go on in columns 1 to
    // 5, so the cursor ends in column 6.
    EXPECT_EQ(screen_text(23, 75, 80), "abcdef");
    EXPECT_EQ(screen_text(23, 1, 5), "g\rhij");
    EXPECT_EQ(con_where_x(), 6);
    EXPECT_EQ(con_where_y(), 23);
    EXPECT_EQ(screen_attr(1, 23), 0x1e);
    EXPECT_EQ(screen_attr(80, 23), 0x1e);
}
