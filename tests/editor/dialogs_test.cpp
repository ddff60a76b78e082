// The framed box and the input field the dialogs are built from.
#include <string>
#include <vector>

#include "editor/dialogs.h"
#include "editor_fixture.h"

namespace {

// Covers all 80 by 25 cells with a known letter pattern in attribute 0x1e before a test runs. A
// test can then tell a cell the dialog code wrote from one it left alone, by the character as well
// as by the attribute.
class dialogs_test : public editor_test {
protected:
    void SetUp() override
    {
        editor_test::SetUp();
        con_set_wrap(con_wrap::same_row);
        // Something under the box, so that the box's own cells can be told apart.
        con_set_attr(0x1e);
        // Columns and rows count from 1, and the fill includes the last cell, column 80 of row 25.
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                // The cursor is set for each cell, so the pattern doesn't depend on where it goes
                // after a character, for instance after one in column 80.
                con_goto(x, y);
                con_put_char(static_cast<uint8_t>('a' + (x + y) % 26));
            }
    }

    // Must stay the same formula as the fill in SetUp, or checks of untouched cells fail. For
    // example (10, 13) gives 23 % 26, the letter 'x', and (1, 25) gives 0, the letter 'a'.
    static char under(int x, int y) { return static_cast<char>('a' + (x + y) % 26); }
};

// --- draw_box ---------------------------------------------------------------------

struct box_case {
    // Both corners belong to the box, and the numbers are screen positions, not positions in the
    // current window.
    int left, top, right, bottom;
    const char* title;
    // Given without the intensity bit where the test is to show that draw_box adds it.
    int attr;
};

class box_test : public dialogs_test, public ::testing::WithParamInterface<box_case> {};

TEST_P(box_test, paints_border_title_and_interior_in_attr_with_intensity_and_nothing_else)
{
    const box_case c = GetParam();
    // The window is smaller than some of the boxes, so a box drawn relative to it or clipped by it
    // would fail. The window, attribute and cursor all get values of their own here, so that the
    // checks at the end can see what draw_box leaves behind.
    con_set_window(3, 2, 70, 24);
    con_set_attr(0x1e);
    con_goto(7, 9);

    draw_box(c.left, c.top, c.right, c.bottom, c.title, c.attr);

    const std::string title = c.title;
    // Bit 3 is the intensity: 0x70 becomes 0x78 and 0xF1 becomes 0xF9, while 0x69 has the bit
    // already and stays as it is.
    const uint8_t box_attr = static_cast<uint8_t>(c.attr | 8);
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
            if (!inside) {
                // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them for
                // one misplaced box.
                ASSERT_EQ(screen_char(x, y), static_cast<uint8_t>(under(x, y))) << x << "," << y;
                ASSERT_EQ(screen_attr(x, y), 0x1e) << x << "," << y;
                continue;
            }
            uint8_t expected = ' ';
            const bool edge_x = x == c.left || x == c.right, edge_y = y == c.top || y == c.bottom;
            // Corners lie on both edges, so they have to be tested before the single edges.
            if (edge_x && edge_y)
                expected = x == c.left ? (y == c.top ? 0xC9 : 0xC8) : (y == c.top ? 0xBB : 0xBC);
            else if (edge_y)
                expected = 0xCD;
            else if (edge_x)
                expected = 0xBA;
            // The title replaces part of the top edge from the third column of the box on. With
            // left at 4, "[ EXIT ]" takes columns 6 to 13. An empty title matches no column and
            // leaves the edge whole.
            if (y == c.top && x >= c.left + 2 && x < c.left + 2 + static_cast<int>(title.size()))
                expected = static_cast<uint8_t>(title[x - c.left - 2]);
            ASSERT_EQ(screen_char(x, y), expected) << x << "," << y;
            ASSERT_EQ(screen_attr(x, y), box_attr) << x << "," << y;
        }
    }

    // The window and the attribute of before; the cursor on the window's top left.
    const con_state after = con_query();
    EXPECT_EQ(after.left, 3);
    EXPECT_EQ(after.top, 2);
    EXPECT_EQ(after.right, 70);
    EXPECT_EQ(after.bottom, 24);
    EXPECT_EQ(after.attribute, 0x1e);
    // Cursor positions are relative to the window, so 1,1 here is screen cell 3,2.
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
}

INSTANTIATE_TEST_SUITE_P(boxes, box_test,
                         ::testing::Values(box_case{29, 11, 51, 13, "", 0x70},           // the overwrite question
                                           box_case{8, 11, 72, 13, "[ FILENAME ]", 0x70},  // the name box
                                           box_case{4, 2, 25, 4, "[ EXIT ]", 0x69},
                                           box_case{1, 1, 80, 25, "[ ALL ]", 0x70},   // the last cell too, no scroll
                                           box_case{10, 5, 11, 6, "", 0xF1}));        // no interior; blink kept

TEST_F(dialogs_test, box_in_the_editor_window_leaves_the_status_row_alone_below_it)
{
    con_set_window(1, 1, 80, 24);
    con_set_attr(0x07);
    draw_box(4, 2, 25, 4, "[ EXIT ]", 0x70);
    // The box is 22 columns wide: a corner, one edge character, 8 of title, 11 more edge
    // characters and the other corner.
    EXPECT_EQ(screen_text(2, 4, 25), "\xC9\xCD[ EXIT ]" + std::string(11, '\xCD') + "\xBB");
    EXPECT_EQ(screen_text(3, 4, 25), "\xBA" + std::string(20, ' ') + "\xBA");
    EXPECT_EQ(screen_attr(6, 3), 0x78);
    EXPECT_EQ(screen_char(1, 25), static_cast<uint8_t>(under(1, 25)));
    EXPECT_EQ(con_query().bottom, 24);
}

// --- edit_field --------------------------------------------------------------------

enum : int { home = 0x147, end_key = 0x14F, left = 0x14B, right = 0x14D, del = 0x153 };

struct field_case {
    const char* name;
    std::string offered;
    // Without the closing Enter, which run_field adds itself.
    std::vector<int> keys;  // 0x1nn is the extended key nn
    // Limits what typing may add. An offered text that is longer is not cut to it.
    int max_len;
    std::string expected;
    int cursor_index;       // where the cursor stood when Enter came
};

// GoogleTest finds these by argument-dependent lookup when it prints a parameter, so they must
// stay in the namespace of the case types.
void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const box_case& c, std::ostream* os)
{
    *os << "(" << c.left << "," << c.top << ")-(" << c.right << "," << c.bottom << ") \"" << c.title << "\"";
}

class field_test : public dialogs_test, public ::testing::WithParamInterface<field_case> {
protected:
    // Queues the whole input first and then calls edit_field, which returns only when it has read
    // Enter. The result is the text up to its first zero byte.
    std::string run_field(const std::string& offered, const std::vector<int>& keys, int max_len)
    {
        for (int k : keys) {
            if (k >= 0x100)
                backend.push_extended(static_cast<uint8_t>(k & 0xff));
            else
                backend.push_key(static_cast<uint8_t>(k));
        }
        backend.push_key(13);
        char text[256] = {};
        std::snprintf(text, sizeof text, "%s", offered.c_str());
        edit_field(10, 12, text, static_cast<int16_t>(max_len));
        // A key left in the queue means that one before Enter, such as Esc, ended the field.
        EXPECT_TRUE(backend.keys.empty()) << "the field stopped before Enter";
        return text;
    }
};

TEST_P(field_test, edits_the_text_and_shows_it)
{
    const field_case c = GetParam();
    con_set_window(1, 1, 80, 24);
    con_set_attr(0x70);
    // The field's row starts blank, as inside the name box.
    con_goto(1, 12);
    con_clear_eol();

    const std::string result = run_field(c.offered, c.keys, c.max_len);

    EXPECT_EQ(result, c.expected);
    // The field starts in column 10, so index 0 is column 10 and index 4 is column 14.
    EXPECT_EQ(con_where_x(), 10 + c.cursor_index);
    EXPECT_EQ(con_where_y(), 12);
    // The row shows the text and, behind it, blanks where deleted characters stood.
    EXPECT_EQ(screen_text(12, 10, 9 + static_cast<int>(result.size())), result);
    // Columns 10 to 80 are 71 cells; a result of 4 characters leaves 67 blanks. A character
    // deleted from the text but not from the screen shows up here.
    EXPECT_EQ(screen_text(12, 10 + static_cast<int>(result.size()), 80),
              std::string(71 - result.size(), ' '));
    for (int x = 10; x < 10 + static_cast<int>(result.size()); ++x)
        EXPECT_EQ(screen_attr(x, 12), 0x70);
    // Holds for the refused keys too: a full text drops typing without a beep.
    EXPECT_EQ(backend.bells, 0);
}

// Two cases need tracing. With "ABCDEFGH" and a limit of 5, four Backspaces leave 4 characters,
// 'x' makes the fifth and 'y' is dropped. In the case of the ignored extended keys, 0x10D and
// 0x108 have the low bytes of Enter and Backspace but must do neither; the last entry, 0x153 -
// 0x100, is the plain letter 'S' and is the only one that changes the text.
INSTANTIATE_TEST_SUITE_P(
    keys, field_test,
    ::testing::Values(
        field_case{"typing_at_the_end", "PQR", {'S'}, 60, "PQRS", 4},
        field_case{"cursor_starts_behind_the_text", "PQR", {}, 60, "PQR", 3},
        field_case{"backspace_inside", "PQR", {left, left, 8}, 60, "QR", 0},
        field_case{"backspace_at_the_end", "PQR", {8, 8}, 60, "P", 1},
        field_case{"backspace_at_index_0", "PQR", {home, 8}, 60, "PQR", 0},
        field_case{"del_inside", "PQR", {home, right, del}, 60, "PR", 1},
        field_case{"del_at_the_end", "PQR", {del}, 60, "PQR", 3},
        field_case{"left_at_index_0", "PQR", {home, left, left}, 60, "PQR", 0},
        field_case{"right_at_the_end", "PQR", {right}, 60, "PQR", 3},
        field_case{"home_then_end", "PQR", {home, end_key}, 60, "PQR", 3},
        field_case{"insert_in_the_middle", "PQR", {left, 'x', 'y'}, 60, "PQxyR", 4},
        field_case{"insert_at_the_front", "PQR", {home, 'a'}, 60, "aPQR", 1},
        field_case{"always_inserts_whatever_the_typing_mode", "AB", {home, 'z'}, 60, "zAB", 1},
        field_case{"empty_offered", "", {'a', 'b'}, 60, "ab", 2},
        field_case{"erased_to_nothing", "AB", {8, 8, 8}, 60, "", 0},
        field_case{"full_text_drops_typing", "ABC", {'D', home, 'E'}, 3, "ABC", 0},
        field_case{"typing_again_after_shortening", "ABC", {'D', 8, 'X', 'Y'}, 3, "ABX", 3},
        field_case{"del_makes_room", "ABC", {home, del, 'Z'}, 3, "ZBC", 1},
        field_case{"offered_longer_than_max_len_stays_whole", "ABCDEFGH", {'x', home, del, 'y'}, 5, "BCDEFGH", 0},
        field_case{"offered_longer_editable_down_to_max_len", "ABCDEFGH", {8, 8, 8, 8, 'x', 'y'}, 5, "ABCDx", 5},
        field_case{"escape_is_inserted", "AB", {27}, 60, "AB\x1b", 3},
        field_case{"tab_and_control_codes_inserted", "", {9, 1, 26}, 60, "\t\x01\x1a", 3},
        field_case{"other_extended_keys_ignored_whole", "PQR", {0x148, 0x13B, 0x10D, 0x108, 0x153 - 0x100}, 60,
                   "PQRS", 4},
        field_case{"max_len_zero_takes_nothing", "", {'a'}, 0, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(dialogs_test, field_scenario_from_pqr_shows_columns_10_to_12_and_cursor_in_13)
{
    con_set_window(1, 1, 80, 24);
    con_set_attr(0x70);
    con_goto(1, 12);
    con_clear_eol();
    char text[61] = "PQR";
    std::vector<std::string> shown;
    std::vector<int> cursor;
    backend.push_key('S');
    backend.push_key(13);
    // Runs before each key is taken, so it records what the user sees at that moment: first the
    // offered text, then the text after 'S'. It refers to locals of this test and must not run
    // after the body has ended.
    backend.before_key = [&] {
        shown.push_back(screen_text(12, 10, 14));
        cursor.push_back(con_where_x());
    };
    edit_field(10, 12, text, 60);
    // An ASSERT, because the lines below index into both vectors.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "PQR  ");
    EXPECT_EQ(cursor[0], 13);
    EXPECT_EQ(shown[1], "PQRS ");
    EXPECT_EQ(cursor[1], 14);
    EXPECT_STREQ(text, "PQRS");
}

TEST_F(dialogs_test, field_shows_typed_control_codes_as_glyphs_in_place)
{
    // A bell and a line feed are shown, not acted on: the text stays where
    // its positions say, nothing moves to the next row, nothing beeps.
    con_set_window(1, 1, 80, 24);
    con_set_attr(0x70);
    char text[61] = "A";
    backend.push_text("\x07\x0a");
    // Takes the cursor from behind the third character, column 13, back onto it in column 12.
    backend.push_extended(0x4B);  // Left
    backend.push_key(13);
    edit_field(10, 12, text, 60);
    EXPECT_STREQ(text, "A\x07\x0a");
    EXPECT_EQ(screen_text(12, 10, 12), "A\x07\x0a");
    EXPECT_EQ(screen_char(10, 13), static_cast<uint8_t>(under(10, 13)));
    EXPECT_EQ(backend.bells, 0);
    EXPECT_EQ(con_where_x(), 12);
    EXPECT_EQ(con_where_y(), 12);
}

TEST_F(dialogs_test, field_text_past_column_80_goes_on_in_column_1_of_the_next_row)
{
    con_set_window(1, 1, 80, 24);
    con_set_attr(0x70);
    const std::string offered(75, 'n');
    char text[128];
    // Longer than the limit of 60 on purpose, as an offered text stays whole. Row 12 holds 71
    // characters from column 10 on, which leaves 7 for row 13.
    std::snprintf(text, sizeof text, "%sEND", offered.c_str());  // 78 characters
    backend.push_key(8);  // the blank for the old last character falls on row 13
    backend.push_key(13);
    edit_field(10, 12, text, 60);
    EXPECT_EQ(std::string(text), offered + "EN");
    EXPECT_EQ(screen_text(12, 10, 80), std::string(71, 'n'));
    EXPECT_EQ(screen_text(13, 1, 7), "nnnnEN ");
    // Row 12 left of the field is untouched.
    EXPECT_EQ(screen_char(9, 12), static_cast<uint8_t>(under(9, 12)));
    // After the Backspace 77 characters remain, 6 of them on row 13, so the cursor behind them is
    // in column 7.
    EXPECT_EQ(con_where_x(), 7);
    EXPECT_EQ(con_where_y(), 13);
}

}  // namespace
