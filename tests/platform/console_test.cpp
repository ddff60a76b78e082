// The console's rules, operation by operation, against the headless backend.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"

namespace {

// Drives the console through its free con_ functions and checks the result in three places: the
// character and attribute cells of video memory, the cursor and window the console reports, and
// what the headless backend recorded. The console's state lives outside the fixture, so each test
// begins with a reset and a freshly attached backend and ends by detaching it. The usual path is
// to fill the screen with a pattern, take a snapshot, run an operation and compare a second
// snapshot cell by cell. Cursor positions count from the window's top left, while the screen
// helpers, the rectangle copies and the hardware cursor count from the screen's, both starting at
// 1. Keyboard tests must queue their keys before reading, because a read from an empty queue
// throws instead of waiting.
class console_rules : public ::testing::Test {
protected:
    headless_backend backend;

    void SetUp() override
    {
        con_reset();
        con_attach(&backend);
    }
    // The backend is a member of the fixture and dies with it, so the console must let go of the
    // pointer before that.
    void TearDown() override { con_attach(nullptr); }

    // Fills the whole screen with a pattern, so that a change anywhere shows.
    static void fill_pattern()
    {
        // Two bytes a cell, character first and then attribute. The letters repeat every 26 cells
        // and the attributes every 7, so a cell always differs from the one below it (80 cells on,
        // the letter moves by 2 and the attribute by 3) and a scroll shows. No cell holds a space,
        // so blanking any cell shows as well.
        std::vector<uint8_t> cells(screen_cells * 2);
        for (int i = 0; i < screen_cells; ++i) {
            cells[i * 2] = static_cast<uint8_t>('A' + i % 26);
            cells[i * 2 + 1] = static_cast<uint8_t>(0x10 + i % 7);
        }
        // A failed ASSERT returns from this helper only; the calling test runs on. The rectangle
        // is in screen coordinates, so the pattern covers the whole screen whatever window is set.
        ASSERT_TRUE(con_write_cells(1, 1, 80, 25, cells.data()));
    }
    static std::vector<uint8_t> snapshot()
    {
        // A copy, not a view: the console goes on writing to the same memory, and a later
        // comparison needs the bytes as they stood.
        return std::vector<uint8_t>(con_video_memory(), con_video_memory() + screen_cells * 2);
    }
    // The screen cells that differ between two snapshots, as (x, y).
    static std::vector<std::pair<int, int>> changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Cell i lies at column i % 80 + 1 of row i / 80 + 1, so cell 165 gives (6, 3). A cell
        // rewritten with the value it already had does not count as changed, which is why callers
        // choose attributes the pattern lacks.
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < screen_cells; ++i)
            if (a[i * 2] != b[i * 2] || a[i * 2 + 1] != b[i * 2 + 1])
                r.push_back({i % 80 + 1, i / 80 + 1});
        return r;
    }
};

// --- power-on state and the start attribute ------------------------------------

TEST_F(console_rules, starts_blank_grey_on_black_at_the_top_left)
{
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            ASSERT_EQ(screen_char(x, y), ' ');
            ASSERT_EQ(screen_attr(x, y), 0x07);
        }
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
    EXPECT_EQ(con_attr(), 0x07);
    EXPECT_EQ(con_start_attr(), 0x07);
    const con_state s = con_query();
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.right, 80);
    EXPECT_EQ(s.bottom, 25);
    const con_cursor c = con_hardware_cursor();
    EXPECT_EQ(c.start_line, 6);
    EXPECT_EQ(c.end_line, 7);
    EXPECT_TRUE(c.visible);
}

TEST_F(console_rules, the_start_attribute_has_blink_cleared_and_survives_attribute_changes)
{
    con_reset(0x9e);
    // Bit 7 is blink: 0x9e without it is 0x1e. Only the remembered start attribute loses the bit;
    // the blank cells on the screen keep the full 0x9e.
    EXPECT_EQ(con_start_attr(), 0x1e);
    EXPECT_EQ(screen_attr(1, 1), 0x9e);
    con_set_attr(0x70);
    con_put_string("x");
    EXPECT_EQ(con_start_attr(), 0x1e);
}

// --- window and cursor ----------------------------------------------------------

TEST_F(console_rules, setting_the_window_puts_the_cursor_on_its_top_left)
{
    // Position (40, 20) lies outside the window set next, so a cursor that merely stayed where it
    // was would show in the checks.
    con_goto(40, 20);
    con_set_window(10, 5, 30, 15);
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
    const con_cursor c = con_hardware_cursor();
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 5);
    const con_state s = con_query();
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.top, 5);
    EXPECT_EQ(s.right, 30);
    EXPECT_EQ(s.bottom, 15);
    EXPECT_EQ(s.cursor_x, 1);
    EXPECT_EQ(s.cursor_y, 1);
}

TEST_F(console_rules, a_window_off_the_screen_or_inside_out_is_ignored)
{
    con_set_window(10, 5, 30, 15);
    con_goto(4, 3);
    // The first four each pass one edge of the screen by one, the next two have left beyond right
    // or top beyond bottom, and the last begins at negative coordinates. Such a call is dropped
    // whole: the window is not clipped to fit, and the cursor is not sent to the top left as a
    // valid call would do.
    const int bad[][4] = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {31, 5, 30, 15}, {10, 16, 30, 15}, {-5, -5, 3, 3},
    };
    for (const auto& w : bad) {
        con_set_window(w[0], w[1], w[2], w[3]);
        const con_state s = con_query();
        EXPECT_EQ(s.left, 10) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
        EXPECT_EQ(s.bottom, 15);
        EXPECT_EQ(con_where_x(), 4);
        EXPECT_EQ(con_where_y(), 3);
    }
    // A window of one cell is a window.
    con_set_window(80, 25, 80, 25);
    EXPECT_EQ(con_query().left, 80);
}

TEST_F(console_rules, positions_are_relative_to_the_window)
{
    con_set_window(10, 5, 30, 15);
    con_goto(3, 2);
    EXPECT_EQ(con_where_x(), 3);
    EXPECT_EQ(con_where_y(), 2);
    // Window origin plus position minus one: 10 + 3 - 1 = 12 across and 5 + 2 - 1 = 6 down. By the
    // same sum the last cell of this window, 21 columns by 11 rows, is screen cell (30, 15).
    EXPECT_EQ(con_hardware_cursor().x, 12);
    EXPECT_EQ(con_hardware_cursor().y, 6);
    con_put_string("ab");
    EXPECT_EQ(screen_text(6, 12, 13), "ab");
    EXPECT_EQ(con_where_x(), 5);

    con_goto(21, 11);  // the window's bottom-right cell
    EXPECT_EQ(con_hardware_cursor().x, 30);
    EXPECT_EQ(con_hardware_cursor().y, 15);
}

TEST_F(console_rules, a_position_outside_the_window_is_ignored)
{
    con_set_window(10, 5, 30, 15);
    con_goto(5, 6);
    // The window has 21 columns and 11 rows, so 22 and 12 are the first values past it. (80, 25)
    // exists on the screen but not in the window, and is ignored too; nothing is clamped to the
    // nearest edge.
    const int bad[][2] = {{0, 1}, {1, 0}, {22, 1}, {1, 12}, {-1, 3}, {80, 25}, {22, 12}};
    for (const auto& p : bad) {
        con_goto(p[0], p[1]);
        EXPECT_EQ(con_where_x(), 5) << p[0] << "," << p[1];
        EXPECT_EQ(con_where_y(), 6) << p[0] << "," << p[1];
    }
    // The whole screen again: every screen position is fine.
    con_set_window(1, 1, 80, 25);
    con_goto(80, 25);
    EXPECT_EQ(con_where_x(), 80);
    EXPECT_EQ(con_where_y(), 25);
}

// --- attribute ------------------------------------------------------------------

TEST_F(console_rules, foreground_and_background_are_set_apart)
{
    // The low four bits are the foreground, bits 4 to 6 the background and bit 7 blink. The
    // foreground call sets the low bits and blink together: 15 + 128 is 0x8f, which over
    // background 1 gives 0x9f. The background call replaces its three bits alone: 0x9f with
    // background 2 becomes 0xaf.
    con_set_attr(0x1e);
    EXPECT_EQ(con_attr(), 0x1e);
    con_set_foreground(4);
    EXPECT_EQ(con_attr(), 0x14);
    con_set_foreground(15 + 128);  // blink
    EXPECT_EQ(con_attr(), 0x9f);
    con_set_background(2);
    EXPECT_EQ(con_attr(), 0xaf);  // foreground and blink kept
    con_set_foreground(0);        // no +128: blink off
    EXPECT_EQ(con_attr(), 0x20);
    con_set_background(7);
    EXPECT_EQ(con_attr(), 0x70);
    con_set_background(0);
    EXPECT_EQ(con_attr(), 0x00);
    // Out-of-range values keep to their own bits.
    con_set_attr(0x07);
    con_set_background(9);
    // The mask leaves out the background, so this line asks only that 9 spills into neither blink
    // nor foreground. The last check then settles both calls: the background is 9 & 7 = 1, and the
    // 0x40 passed as a foreground did not reach it.
    EXPECT_EQ(con_attr() & 0x8f, 0x07);
    con_set_foreground(0x40 | 3);
    EXPECT_EQ(con_attr() & 0x70, 0x10);
}

TEST_F(console_rules, writes_use_the_attribute_in_force)
{
    con_set_attr(0x4f);
    con_put_char('x');
    con_set_attr(0x9e);
    con_put_char('y');
    EXPECT_EQ(screen_attr(1, 1), 0x4f);
    EXPECT_EQ(screen_attr(2, 1), 0x9e);
    EXPECT_EQ(screen_char(1, 1), 'x');
    EXPECT_EQ(screen_char(2, 1), 'y');
}

// --- writing: control codes -----------------------------------------------------------

TEST_F(console_rules, every_code_but_7_8_10_13_shows_as_its_glyph)
{
    con_set_window(1, 1, 80, 25);
    for (int c = 0; c < 256; ++c) {
        if (c == 7 || c == 8 || c == 10 || c == 13)
            continue;
        // Back to the same cell each time, so that one position serves all the codes and the
        // cursor must advance by exactly one column from a known place.
        con_goto(1, 1);
        con_put_char(static_cast<uint8_t>(c));
        ASSERT_EQ(screen_char(1, 1), c);
        ASSERT_EQ(con_where_x(), 2) << c;
        ASSERT_EQ(con_where_y(), 1) << c;
    }
}

TEST_F(console_rules, code_7_rings_the_bell_and_writes_no_cell)
{
    fill_pattern();
    con_goto(5, 5);
    const auto before = snapshot();
    con_put_char(7);
    con_put_string("\a\a");
    // One ring from the single character and two from the string: both ways of writing act on the
    // code.
    EXPECT_EQ(backend.bells, 3);
    EXPECT_TRUE(changed(before, snapshot()).empty());
    EXPECT_EQ(con_where_x(), 5);
    EXPECT_EQ(con_where_y(), 5);
}

TEST_F(console_rules, code_8_moves_left_but_not_past_the_windows_left_edge)
{
    fill_pattern();
    con_set_window(10, 5, 30, 15);
    con_goto(3, 2);
    const auto before = snapshot();
    con_put_char(8);
    EXPECT_EQ(con_where_x(), 2);
    // From column 2 the first of the three reaches column 1 and the other two do nothing. The
    // cursor does not climb to the end of the row above either.
    con_put_string("\b\b\b");
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 2);
    EXPECT_TRUE(changed(before, snapshot()).empty());  // nothing erased
}

TEST_F(console_rules, code_13_returns_to_the_windows_left_edge)
{
    con_set_window(10, 5, 30, 15);
    con_goto(7, 4);
    con_put_char(13);
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 4);
    EXPECT_EQ(con_hardware_cursor().x, 10);
}

TEST_F(console_rules, code_10_moves_down_a_row_in_the_same_column)
{
    con_set_window(10, 5, 30, 15);
    con_goto(7, 4);
    con_put_char(10);
    EXPECT_EQ(con_where_x(), 7);
    EXPECT_EQ(con_where_y(), 5);
    // The cursor goes from (7, 5) to column 1 and then down to window row 6, which is screen row 5
    // + 6 - 1 = 10.
    con_put_string("\r\nab");
    EXPECT_EQ(screen_text(10, 10, 11), "ab");
}

TEST_F(console_rules, code_10_at_the_bottom_scrolls_only_the_window)
{
    // The wrap mode governs only the right edge. A line feed on the bottom row scrolls the window
    // in both modes, so the same checks run for each.
    for (con_wrap mode : {con_wrap::next_row, con_wrap::same_row}) {
        con_reset();
        fill_pattern();
        con_set_wrap(mode);
        con_set_window(10, 5, 30, 15);
        // An attribute the pattern never uses, so the blank row that scrolls in can be told from
        // old cells.
        con_set_attr(0x2e);
        const auto before = snapshot();
        con_goto(4, 11);
        con_put_char(10);
        EXPECT_EQ(con_where_x(), 4);
        EXPECT_EQ(con_where_y(), 11);
        const auto after = snapshot();
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                // Byte offset of cell (x, y) in a snapshot; the window's first cell (10, 5) is at
                // (4 * 80 + 9) * 2 = 658. Adding 80 * 2 gives the cell one row lower.
                const int i = ((y - 1) * 80 + x - 1) * 2;
                if (x < 10 || x > 30 || y < 5 || y > 15) {
                    ASSERT_EQ(after[i], before[i]) << x << "," << y;  // outside: untouched
                    ASSERT_EQ(after[i + 1], before[i + 1]);
                } else if (y < 15) {
                    const int below = i + 80 * 2;  // moved up one row
                    ASSERT_EQ(after[i], before[below]) << x << "," << y;
                    ASSERT_EQ(after[i + 1], before[below + 1]);
                } else {
                    ASSERT_EQ(after[i], ' ') << x << "," << y;  // new bottom row, in the attribute
                    ASSERT_EQ(after[i + 1], 0x2e);
                }
            }
    }
}

// --- writing: wrap at the right edge -------------------------------------------------------

TEST_F(console_rules, next_row_wrap_continues_on_the_next_row)
{
    con_set_wrap(con_wrap::next_row);
    con_set_window(10, 5, 19, 8);  // ten columns
    // Window column 8 is screen column 17, so a, b and c fill 17 to 19 and the last two letters
    // start the next row, leaving the cursor in column 3.
    con_goto(8, 1);
    con_put_string("abcde");
    EXPECT_EQ(screen_text(5, 17, 19), "abc");
    EXPECT_EQ(screen_text(6, 10, 11), "de");
    EXPECT_EQ(con_where_x(), 3);
    EXPECT_EQ(con_where_y(), 2);
}

TEST_F(console_rules, next_row_wrap_at_the_bottom_right_cell_scrolls_the_window)
{
    fill_pattern();
    con_set_wrap(con_wrap::next_row);
    con_set_window(10, 5, 19, 8);
    con_set_attr(0x1f);
    const auto before = snapshot();
    // Window cell (10, 4) is screen cell (19, 8). The scroll comes with the write itself, not with
    // the next character, so z is already one row higher, in row 7, when the call returns.
    con_goto(10, 4);
    con_put_char('z');
    // The write passed the bottom: the window moved up a row, the cursor
    // stands at the left of the new, blank bottom row.
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 4);
    EXPECT_EQ(screen_char(19, 7), 'z');
    EXPECT_EQ(screen_text(8, 10, 19), std::string(10, ' '));
    EXPECT_EQ(screen_attr(10, 8), 0x1f);
    EXPECT_EQ(screen_char(10, 5), before[((6 - 1) * 80 + 9) * 2]);
    for (auto [x, y] : changed(before, snapshot()))
        EXPECT_TRUE(x >= 10 && x <= 19 && y >= 5 && y <= 8) << x << "," << y;

    // The whole screen scrolls the same way when its last cell is written.
    con_set_window(1, 1, 80, 25);
    con_goto(80, 25);
    con_put_char('q');
    EXPECT_EQ(screen_char(80, 24), 'q');
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 25);
}

// A run of text lands as its characters put one at a time would: across
// the edge, past the bottom, with the codes the console acts on inside it,
// beside glyphs of every other value (those below 14 too), in a narrow
// window and across the whole screen.
TEST_F(console_rules, text_in_one_call_lands_as_its_characters_one_by_one)
{
    std::string text;
    for (int i = 0; i < 230; ++i)
        text += static_cast<char>('!' + i % 90);
    // Each position counts the insertions before it, so changing the length of one moves the codes
    // that follow.
    text.insert(7, "\r");
    text.insert(31, "\n\b\b");
    text.insert(60, "\a");
    // 37 is odd, so i * 37 % 256 runs through all 256 byte values before repeating, and three
    // rounds hold each value three times. Zero is among them, which is why the text is passed with
    // its size and not as a string ending in zero.
    for (int i = 0; i < 3 * 256; ++i)
        text += static_cast<char>(i * 37 % 256);
    text += "\r\nend";
    struct window {
        int left, top, right, bottom;
    };
    for (window w : {window{10, 5, 19, 8}, window{1, 1, 80, 25}})
        for (con_wrap mode : {con_wrap::next_row, con_wrap::same_row})
            for (int start_x : {1, 5, 10}) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " from column " << start_x << ", window from "
                                                << w.left << "," << w.top);
                // Everything is set up anew in each run, so the two differ only in how the text is
                // handed over. The comparison covers the whole video memory and the cursor; the
                // bells are not compared.
                auto put = [&](bool whole) {
                    con_reset();
                    fill_pattern();
                    con_set_wrap(mode);
                    con_set_window(w.left, w.top, w.right, w.bottom);
                    con_set_attr(0x4e);
                    con_goto(start_x, 3);
                    if (whole)
                        con_put_text(text.data(), text.size());
                    else
                        for (char c : text)
                            con_put_char(static_cast<uint8_t>(c));
                    return std::make_tuple(snapshot(), con_where_x(), con_where_y());
                };
                EXPECT_EQ(put(true), put(false));
            }
}

// The backend repaints only the rows the console says it wrote: a row that
// changed and is not among them would stay stale on the user's screen.
TEST_F(console_rules, every_row_an_operation_changes_is_reported_written)
{
    // The fixed seed repeats the same steps from run to run, so the step number in a failure
    // message can be reached again. Adding or removing a pick changes every step after it.
    std::mt19937 rng(19);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const texts[] = {"x", "abc\rde", "a\nb", "\b\bq", "long enough to wrap past a window's edge", "\n\n\n"};
    for (con_wrap mode : {con_wrap::next_row, con_wrap::same_row}) {
        con_reset();
        EXPECT_EQ(con_take_written_rows(), con_every_row) << "after a reset every row counts";
        fill_pattern();
        // Taking the rows also clears them. Without this call the first step would find all the
        // rows of the pattern still marked, and a row it failed to report would go unnoticed.
        con_take_written_rows();
        con_set_wrap(mode);
        for (int step = 0; step < 400; ++step) {
            const auto before = snapshot();
            const int op = pick(8);
            switch (op) {
            case 0: {
                const int left = 1 + pick(80), top = 1 + pick(25);
                // The widths are chosen so that the window is always valid: left 80 leaves
                // pick(1), which is 0, and so right 80; left 1 allows up to 80. An invalid window
                // would be ignored and the step wasted.
                con_set_window(left, top, left + pick(81 - left), top + pick(26 - top));
                break;
            }
            case 1:
                // The position may lie outside the current window; the move is then ignored and
                // the character lands where the cursor already was.
                con_goto(1 + pick(80), 1 + pick(25));
                con_put_char(static_cast<uint8_t>(pick(256)));
                break;
            case 2: {
                const char* t = texts[pick(6)];
                con_put_text(t, std::strlen(t));
                break;
            }
            case 3:
                con_clear_eol();
                break;
            case 4:
                if (pick(10) == 0)
                    con_clear_window();
                break;
            case 5: {
                const int top = 1 + pick(25), bottom = top + pick(26 - top);
                // Ten columns, 31 to 40, at two bytes a cell. Character and attribute both take
                // the low byte of the step number, so the fill varies from step to step. The
                // rectangle ignores the window, so rows outside it must be reported as well.
                std::vector<uint8_t> cells(static_cast<size_t>(bottom - top + 1) * 10 * 2, static_cast<uint8_t>(step));
                con_write_cells(31, top, 40, bottom, cells.data());
                break;
            }
            case 6:
                // Two characters are typed and erased, two more typed and one erased, so echo and
                // erasure both write to the screen. The closing Enter ends the read and leaves no
                // key behind for a later step.
                backend.push_text("ab\b\bcd\b\r");
                {
                    // Room for the six characters allowed and the closing zero.
                    char buf[8];
                    con_read_line(buf, 6);
                }
                break;
            default:
                // Reached only for 7, since pick(8) gives 0 to 7 and the cases take the rest. On
                // the window's bottom row this scrolls, which changes every row of the window in
                // one operation.
                con_set_attr(static_cast<uint8_t>(pick(256)));
                con_put_char('\n');
                break;
            }
            // Bit y - 1 stands for row y, so row 25 is bit 24. The check goes one way: a changed
            // row must be reported, but a reported row need not have changed.
            const uint32_t rows = con_take_written_rows();
            for (const auto& [x, y] : changed(before, snapshot()))
                ASSERT_TRUE(rows >> (y - 1) & 1) << "step " << step << ", operation " << op << ": row " << y
                                                 << " changed at column " << x << " but was not reported";
        }
    }
    // The last step took its own rows and nothing has been written since, so the set must be
    // empty.
    EXPECT_EQ(con_take_written_rows(), 0u) << "taken rows are not reported again";
}

TEST_F(console_rules, same_row_wrap_stays_on_the_row_and_never_scrolls)
{
    fill_pattern();
    con_set_wrap(con_wrap::same_row);
    con_set_window(10, 5, 19, 8);
    const auto before = snapshot();
    con_goto(8, 4);  // the bottom row of the window
    // The letters fill screen columns 17 to 19 and the cursor returns to column 1 of the same row,
    // so the next text overwrites that row from its left edge.
    con_put_string("abc");
    EXPECT_EQ(screen_text(8, 17, 19), "abc");
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 4);
    con_put_string("de");
    EXPECT_EQ(screen_text(8, 10, 11), "de");
    EXPECT_EQ(con_where_y(), 4);
    for (auto [x, y] : changed(before, snapshot()))
        EXPECT_EQ(y, 8) << x << "," << y;  // only the written row changed
}

TEST_F(console_rules, same_row_wrap_an_80_character_row_keeps_the_rows_below_in_place)
{
    con_set_wrap(con_wrap::same_row);
    con_goto(1, 25);
    con_put_string("status");
    const std::string row(80, 'x');
    con_goto(1, 24);
    // The eightieth character fills the row exactly, and the cursor goes back to column 1 of row
    // 24 instead of down onto the status line.
    con_put_string(row.c_str());
    EXPECT_EQ(screen_text(24), row);
    EXPECT_EQ(screen_text(25, 1, 6), "status");
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 24);

    // The bottom-right cell of the screen: written, nothing moves.
    con_goto(80, 25);
    // With next_row this same write would scroll the whole screen and carry the character up to
    // row 24.
    con_put_char('!');
    EXPECT_EQ(screen_char(80, 25), '!');
    EXPECT_EQ(screen_text(24), row);
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 25);
}

// --- clearing ---------------------------------------------------------------------------------

TEST_F(console_rules, clearing_the_window_fills_it_in_the_attribute_and_homes_the_cursor)
{
    fill_pattern();
    con_set_window(10, 5, 30, 15);
    con_goto(6, 7);
    con_set_attr(0x47);
    const auto before = snapshot();
    con_clear_window();
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
    const auto after = changed(before, snapshot());
    // The window is 21 by 11, and each of its 231 cells must count as changed. The exact number
    // holds because the pattern contains no space.
    EXPECT_EQ(after.size(), 21u * 11u);
    for (auto [x, y] : after) {
        EXPECT_TRUE(x >= 10 && x <= 30 && y >= 5 && y <= 15) << x << "," << y;
        EXPECT_EQ(screen_char(x, y), ' ');
        EXPECT_EQ(screen_attr(x, y), 0x47);
    }
}

TEST_F(console_rules, clearing_to_the_end_of_the_row_stops_at_the_windows_right_edge)
{
    fill_pattern();
    con_set_window(10, 5, 30, 15);
    con_goto(6, 3);
    con_set_attr(0x5a);
    const auto before = snapshot();
    // The cursor is at window column 6, screen column 15, so 30 - 15 + 1 = 16 cells are blanked.
    // The call leaves the cursor where it is.
    con_clear_eol();
    EXPECT_EQ(con_where_x(), 6);
    EXPECT_EQ(con_where_y(), 3);
    const auto after = changed(before, snapshot());
    ASSERT_EQ(after.size(), 16u);  // columns 15..30 of row 7
    for (auto [x, y] : after) {
        EXPECT_EQ(y, 7);
        EXPECT_TRUE(x >= 15 && x <= 30) << x;
        EXPECT_EQ(screen_char(x, y), ' ');
        EXPECT_EQ(screen_attr(x, y), 0x5a);
    }
    // At the right edge itself: one cell.
    con_goto(21, 1);
    const auto edge = snapshot();
    con_clear_eol();
    EXPECT_EQ(changed(edge, snapshot()), (std::vector<std::pair<int, int>>{{30, 5}}));
}

// --- rectangle copies ------------------------------------------------------------------------------

TEST_F(console_rules, rectangles_are_copied_in_screen_coordinates_whatever_the_window)
{
    fill_pattern();
    con_set_window(40, 10, 60, 20);
    // Three columns by two rows, two bytes a cell.
    std::vector<uint8_t> cells(3 * 2 * 2);
    ASSERT_TRUE(con_read_cells(2, 3, 4, 4, cells.data()));
    for (int y = 3; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) {
            const int i = ((y - 3) * 3 + (x - 2)) * 2;  // row by row
            EXPECT_EQ(cells[i], screen_char(x, y));
            EXPECT_EQ(cells[i + 1], screen_attr(x, y));
        }
    // Back somewhere else, far outside the window.
    const auto before = snapshot();
    ASSERT_TRUE(con_write_cells(70, 22, 72, 23, cells.data()));
    const auto after = changed(before, snapshot());
    for (auto [x, y] : after)
        EXPECT_TRUE(x >= 70 && x <= 72 && y >= 22 && y <= 23) << x << "," << y;
    // The copy keeps its layout: the second cell of the second row came from (3, 4) and lands at
    // (71, 23).
    EXPECT_EQ(screen_char(71, 23), screen_char(3, 4));
    EXPECT_EQ(screen_attr(72, 22), screen_attr(4, 3));
    // The cursor and window are not touched.
    EXPECT_EQ(con_query().left, 40);
    EXPECT_EQ(con_where_x(), 1);
}

TEST_F(console_rules, the_whole_screen_round_trips)
{
    fill_pattern();
    std::vector<uint8_t> saved(screen_cells * 2);
    ASSERT_TRUE(con_read_cells(1, 1, 80, 25, saved.data()));
    // The clear wipes the pattern from every cell, so the final match can only come from writing
    // the saved cells back. For the full screen the copied layout is the same as that of video
    // memory.
    con_set_attr(0x07);
    con_clear_window();
    ASSERT_TRUE(con_write_cells(1, 1, 80, 25, saved.data()));
    EXPECT_EQ(snapshot(), saved);
}

TEST_F(console_rules, rectangles_off_the_screen_are_refused_and_touch_nothing)
{
    fill_pattern();
    const auto before = snapshot();
    // A filler value that shows whether a refused read wrote into the buffer. Rectangles are
    // refused whole, not clipped: columns 78 to 81 fail although three of the four are on the
    // screen.
    std::vector<uint8_t> buf(200, 0xee);
    const int bad[][4] = {{0, 1, 3, 3}, {1, 0, 3, 3}, {78, 1, 81, 1}, {1, 24, 1, 26}, {5, 5, 4, 5}, {5, 5, 5, 4}};
    for (const auto& r : bad) {
        EXPECT_FALSE(con_read_cells(r[0], r[1], r[2], r[3], buf.data()));
        EXPECT_FALSE(con_write_cells(r[0], r[1], r[2], r[3], buf.data()));
    }
    EXPECT_EQ(buf, std::vector<uint8_t>(200, 0xee));
    EXPECT_EQ(snapshot(), before);
}

// --- the video BIOS cursor shape -------------------------------------------------------------------

video_registers call(uint8_t ah, uint8_t ch = 0, uint8_t cl = 0)
{
    // All registers start at zero and the interrupt answers in the same structure, so a shape read
    // by function 03h cannot be a leftover of the input.
    video_registers r{};
    r.ah = ah;
    r.ch = ch;
    r.cl = cl;
    video_interrupt(r);
    return r;
}

TEST_F(console_rules, function_03h_reads_the_shape_and_the_position_on_the_screen)
{
    con_set_window(10, 5, 30, 15);
    con_goto(3, 2);
    const video_registers r = call(0x03);
    EXPECT_EQ(r.ch, 6);
    EXPECT_EQ(r.cl, 7);
    EXPECT_EQ(r.dh, 5);   // row 6, 0-based
    EXPECT_EQ(r.dl, 11);  // column 12, 0-based
}

TEST_F(console_rules, function_01h_sets_the_shape_and_03h_reads_it_back)
{
    struct shape {
        uint8_t ch, cl;
        bool visible;
    };
    // The cursor shows when its start line is below 16 and not greater than its end line. So 15-15
    // is visible, 8-7 is not, and any start with bit 5 set is at least 32 and hides it. A hidden
    // shape is still stored as given: function 03h returns 0x26 unchanged.
    const shape shapes[] = {
        {0, 7, true},       // block
        {6, 7, true},       // underline
        {7, 7, true},       // one line
        {3, 7, true},       // lower half
        {0, 15, true},
        {8, 7, false},      // start above end
        {16, 17, false},    // start of 16 or more
        {0x20, 0x07, false}, // bit 5: the usual way to hide it
        {0x26, 0x07, false},
        {15, 15, true},
    };
    for (const shape& s : shapes) {
        call(0x01, s.ch, s.cl);
        const video_registers r = call(0x03);
        EXPECT_EQ(r.ch, s.ch);
        EXPECT_EQ(r.cl, s.cl);
        const con_cursor c = con_hardware_cursor();
        EXPECT_EQ(c.start_line, s.ch);
        EXPECT_EQ(c.end_line, s.cl);
        EXPECT_EQ(c.visible, s.visible) << int(s.ch) << "-" << int(s.cl);
    }
}

TEST_F(console_rules, other_video_functions_change_nothing)
{
    call(0x01, 2, 5);
    con_goto(4, 4);
    call(0x02, 9, 9);
    call(0x00, 9, 9);
    const con_cursor c = con_hardware_cursor();
    EXPECT_EQ(c.start_line, 2);
    EXPECT_EQ(c.end_line, 5);
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.y, 4);
}

TEST_F(console_rules, reset_brings_back_the_power_on_shape)
{
    call(0x01, 0x20, 0);
    con_reset();
    EXPECT_EQ(call(0x03).ch, 6);
    EXPECT_TRUE(con_hardware_cursor().visible);
}

// --- keyboard ---------------------------------------------------------------------------------------

TEST_F(console_rules, keys_come_as_dos_codes_with_extended_pairs)
{
    backend.push_key('a');
    // An extended key takes two reads, a zero and then the scan code, so a reader that sees zero
    // must fetch the next code before treating anything as a character.
    backend.push_extended(0x48);
    backend.push_key(3);  // Ctrl-C is an ordinary code
    EXPECT_EQ(con_read_key(), 'a');
    EXPECT_EQ(con_read_key(), 0);
    EXPECT_EQ(con_read_key(), 0x48);
    EXPECT_EQ(con_read_key(), 3);
    EXPECT_THROW(con_read_key(), keys_exhausted);
}

TEST_F(console_rules, reading_a_key_does_not_echo)
{
    backend.push_text("xyz");
    const auto before = snapshot();
    con_read_key();
    con_read_key();
    EXPECT_EQ(snapshot(), before);
}

// --- reading a line -------------------------------------------------------------------------------

struct line_result {
    std::string text;
    int length;
};

// The buffer has one byte more than the limit, for the closing zero, so a limit of 0 still gives a
// valid buffer. The text is cut at the zero the console writes over the filler, and the returned
// length is kept beside it so that tests can check the two separately.
line_result read_line(int max_len)
{
    std::vector<char> buf(max_len + 1, '#');
    const int n = con_read_line(buf.data(), max_len);
    return {std::string(buf.data()), n};
}

TEST_F(console_rules, a_line_is_echoed_at_the_cursor_in_the_attribute)
{
    // One row of 41 columns: 40 characters and the cursor after them fit, so the line never
    // reaches the wrap.
    con_set_window(19, 15, 59, 15);
    con_set_attr(0x0f);
    backend.push_text("C:\\ZANTIR\r");
    const line_result r = read_line(40);
    EXPECT_EQ(r.text, "C:\\ZANTIR");
    EXPECT_EQ(r.length, 9);
    EXPECT_EQ(screen_text(15, 19, 27), "C:\\ZANTIR");
    EXPECT_EQ(screen_attr(19, 15), 0x0f);
    EXPECT_EQ(screen_char(28, 15), ' ');  // Enter is not shown
    EXPECT_EQ(con_where_x(), 10);
}

TEST_F(console_rules, backspace_erases_the_last_character)
{
    con_set_attr(0x1e);
    con_goto(5, 3);
    // The two backspaces take c and then b, and x goes where b was. Unlike code 8 written to the
    // screen, which only moves the cursor, erasing in a line writes a blank in the attribute in
    // force.
    backend.push_text("abc\b\bx\r");
    const line_result r = read_line(20);
    EXPECT_EQ(r.text, "ax");
    EXPECT_EQ(screen_text(3, 5, 8), "ax  ");
    EXPECT_EQ(screen_attr(7, 3), 0x1e);
    EXPECT_EQ(con_where_x(), 7);
}

TEST_F(console_rules, backspace_on_an_empty_line_does_nothing)
{
    fill_pattern();
    con_goto(5, 3);
    const auto before = snapshot();
    // There is nothing of the line to erase, so the pattern cell to the left of the starting
    // column must survive.
    backend.push_text("\b\b\r");
    EXPECT_EQ(read_line(10).length, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(con_where_x(), 5);
}

TEST_F(console_rules, characters_beyond_the_limit_are_refused)
{
    con_goto(1, 10);
    // The limit of four refuses e and f without a trace, so the backspace removes d, not f. That
    // frees one place, x takes it, and y and z are refused again.
    backend.push_text("abcdef\bxyz\r");
    const line_result r = read_line(4);
    EXPECT_EQ(r.text, "abcx");
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(screen_text(10, 1, 6), "abcx  ");  // e, f, y, z never shown
    EXPECT_EQ(con_where_x(), 5);
}

TEST_F(console_rules, a_limit_of_zero_takes_nothing)
{
    // Both letters are dropped, yet Enter is still read and ends the line.
    backend.push_text("ab\r");
    const line_result r = read_line(0);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(screen_char(1, 1), ' ');
}

TEST_F(console_rules, extended_keys_and_control_codes_have_no_place_in_a_line)
{
    // 0,48h is Up; its scan code is the letter H and must not be taken as one.
    backend.push_key('a');
    backend.push_extended(0x48);
    // This scan code is the letter K, as the one before is H; both halves of each pair have to be
    // consumed together.
    backend.push_extended(0x4b);
    backend.push_key(0x1b);  // Esc
    backend.push_key(0x09);  // Tab
    backend.push_key(0x7f);  // Ctrl-Backspace
    // Code 10 does not end the line; the b typed after it still belongs to the text. Only code 13
    // finishes the read.
    backend.push_key(0x0a);  // Ctrl-J
    backend.push_key('b');
    backend.push_key(0x82);  // é, a character like any other
    backend.push_key('\r');
    const line_result r = read_line(20);
    EXPECT_EQ(r.text, "ab\x82");
    EXPECT_EQ(screen_text(1, 1, 4), "ab\x82 ");
}

TEST_F(console_rules, a_line_that_wrapped_is_erased_back_across_the_wrap)
{
    con_set_wrap(con_wrap::next_row);
    con_set_window(10, 5, 14, 8);  // five columns
    con_goto(4, 1);
    // The letters a and b fill screen columns 13 and 14, and c lands at (10, 6). Erasing b has to
    // take the cursor from the left edge back to column 5 of the row above, a step that a plain
    // code 8 never makes.
    backend.push_text("abc\b\b\r");  // c went to the next row
    const line_result r = read_line(10);
    EXPECT_EQ(r.text, "a");
    EXPECT_EQ(screen_text(5, 13, 14), "a ");
    EXPECT_EQ(screen_char(10, 6), ' ');
    EXPECT_EQ(con_where_x(), 5);
    EXPECT_EQ(con_where_y(), 1);
}

TEST_F(console_rules, a_line_ends_when_the_keys_run_out_only_by_the_scripts_exception)
{
    // No Enter is queued, so the exception passes out of the read and no partial line is returned.
    backend.push_text("abc");
    std::vector<char> buf(11);
    EXPECT_THROW(con_read_line(buf.data(), 10), keys_exhausted);
}

// --- standard streams, time and sound --------------------------------------------------------------

TEST_F(console_rules, standard_output_and_error_are_kept_by_the_backend)
{
    con_write_stdout("ERROR");
    con_write_stdout("\a");
    con_write_stderr("oops\n");
    EXPECT_EQ(backend.standard_output, "ERROR\a");
    EXPECT_EQ(backend.standard_error, "oops\n");
    EXPECT_EQ(screen_char(1, 1), ' ');  // not on the emulated screen
}

TEST_F(console_rules, standard_output_without_a_backend_is_written_out)
{
    con_attach(nullptr);
    testing::internal::CaptureStdout();
    con_write_stdout("before the screen");
    // Text may still sit in the C library's buffer, and it has to reach the captured stream before
    // that is read back.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before the screen");
}

TEST_F(console_rules, delays_and_tones_run_on_the_backends_clock)
{
    // The clock moves by the requested delays alone: the tone starts at 200, ends at 200 + 470 =
    // 670, and the last 30 bring it to 700. No real time needs to pass.
    con_delay(200);
    con_sound(900);
    con_delay(470);
    con_nosound();
    con_delay(30);
    EXPECT_EQ(backend.clock_ms, 700);
    ASSERT_EQ(backend.tones.size(), 1u);
    EXPECT_EQ(backend.tones[0].hertz, 900);
    EXPECT_EQ(backend.tones[0].start_ms, 200);
    EXPECT_EQ(backend.tones[0].duration_ms, 470);
}

TEST_F(console_rules, a_negative_delay_waits_nothing)
{
    con_delay(100);
    // The clock must stay at 100 and not run back to 50.
    con_delay(-50);
    EXPECT_EQ(backend.clock_ms, 100);
}

TEST_F(console_rules, a_new_tone_ends_the_one_sounding)
{
    con_sound(440);
    con_delay(10);
    // This call closes the first tone at 10 and opens the next at the same moment, so 440 gets 10
    // ms and 880 the 20 that follow.
    con_sound(880);
    con_delay(20);
    con_nosound();
    ASSERT_EQ(backend.tones.size(), 2u);
    EXPECT_EQ(backend.tones[0].duration_ms, 10);
    EXPECT_EQ(backend.tones[1].duration_ms, 20);
    con_nosound();  // silence twice is still silence
    EXPECT_EQ(backend.tones.size(), 2u);
}

}  // namespace
