// Shadows, the key choice with its beeps, and the beep itself.
#include "sandbox.h"

namespace {

class helpers : public ::testing::Test {
protected:
    headless_backend keyboard;
    void SetUp() override
    {
        con_reset();
        con_attach(&keyboard);
        con_set_wrap(con_wrap::next_row);
    }
    // Every cell a letter in yellow on blue, so a shadow shows.
    void fill_screen()
    {
        for (int y = 1; y <= screen_rows; ++y)
            for (int x = 1; x <= screen_columns; ++x) {
                const uint8_t cell[2] = {static_cast<uint8_t>('A' + (x + y) % 26), 0x1e};
                con_write_cells(x, y, x, y, cell);
            }
    }
    bool shaded(int x, int y) { return screen_attr(x, y) == 0x07; }
};

TEST_F(helpers, shadow_lies_right_of_and_below_the_box_and_keeps_the_text)
{
    fill_screen();
    draw_shadow(18, 9, 60, 16);
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const bool in_shadow = (x == 61 && y >= 10 && y <= 17) || (y == 17 && x >= 19 && x <= 61);
            EXPECT_EQ(shaded(x, y), in_shadow) << x << "," << y;
            EXPECT_EQ(screen_char(x, y), 'A' + (x + y) % 26) << x << "," << y;
        }
    EXPECT_EQ(con_attr(), 0x07);
    const con_state s = con_query();
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.right, 80);
    EXPECT_EQ(s.bottom, 25);
}

TEST_F(helpers, shadow_at_the_screen_edges)
{
    struct edge_case {
        int left, top, right, bottom;
        bool right_shadow, bottom_shadow;
        int column, row;  // where the shadows lie
    } cases[] = {
        {10, 5, 80, 10, false, true, 80, 11},
        {10, 20, 40, 25, true, false, 41, 25},
        {10, 5, 79, 10, true, true, 80, 11},
        {1, 20, 79, 24, true, true, 80, 25},
        {1, 1, 80, 25, false, false, 80, 25},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "-" << c.right << "," << c.bottom);
        fill_screen();
        draw_shadow(c.left, c.top, c.right, c.bottom);
        int shaded_cells = 0;
        for (int y = 1; y <= screen_rows; ++y)
            for (int x = 1; x <= screen_columns; ++x)
                shaded_cells += shaded(x, y);
        const int expected = (c.right_shadow ? c.row - c.top : 0) + (c.bottom_shadow ? c.column - c.left : 0) -
                             (c.right_shadow && c.bottom_shadow ? 1 : 0);
        EXPECT_EQ(shaded_cells, expected);
        if (c.right_shadow) {
            EXPECT_TRUE(shaded(c.column, c.top + 1));
        }
        if (c.bottom_shadow) {
            EXPECT_TRUE(shaded(c.left + 1, c.row));
        }
    }
}

TEST_F(helpers, shadow_over_an_earlier_box_shows_its_text_in_grey)
{
    open_box(10, 5, 40, 10, colours(white, red));
    write_text(31, 7, "x", colours(white, red));
    open_box(5, 3, 30, 9, colours(white, blue));
    EXPECT_EQ(screen_char(31, 7), 'x');
    EXPECT_EQ(screen_attr(31, 7), 0x07);
    EXPECT_EQ(screen_attr(31, 6), 0x07);
    EXPECT_EQ(screen_attr(32, 7), colours(white, red));  // beside the shadow the red box is as it was
    EXPECT_EQ(screen_attr(20, 10), 0x07);  // the bottom shadow on the red box
    EXPECT_EQ(screen_attr(20, 11), 0x07);  // the red box's own shadow
}

TEST_F(helpers, choose_key_answers_with_the_position_in_the_set)
{
    struct key_case {
        const char* set;
        std::vector<int> keys;
        int answer;
    } cases[] = {
        {"yn", {'y'}, 1},
        {"yn", {'n'}, 2},
        {"yn", {'Y', 'N', 'n'}, 2},  // upper case never matches
        {"YN", {'Y', 'y'}, 1},       // the set is taken in lower case
        {"12", {'1'}, 1},
        {"12", {'2'}, 2},
        {"yny", {'y'}, 1},
        {"aba", {'a'}, 1},
        {"yn", {0, 'y'}, 1},          // an extended key's 0 is skipped...
        {"yn", {0, 0x15, 'n'}, 2},    // ...and its scan code judged: Alt-Y is 15h, not "y"
        {"12", {0, '2'}, 2},          // a scan code equal to a character of the set chooses it
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " " << testing::PrintToString(c.keys));
        keyboard.keys.assign(c.keys.begin(), c.keys.end());
        con_goto(30, 12);
        EXPECT_EQ(choose_key(c.set), c.answer);
        EXPECT_TRUE(keyboard.keys.empty());
        EXPECT_EQ(con_where_x(), 1);
        EXPECT_EQ(con_where_y(), 1);
    }
}

TEST_F(helpers, choose_key_beeps_for_each_refused_key_but_the_first)
{
    struct beep_case {
        std::vector<int> keys;
        size_t beeps;
    } cases[] = {
        {{'y'}, 0},
        {{'q', 'y'}, 0},
        {{'q', 'q', 'y'}, 1},
        {{'q', 'Y', 'x', 'n'}, 2},
        {{0, 0, 0, 'y'}, 0},           // the 0 of an extended key is silent wherever it comes
        {{'q', 0, 0x48, 'y'}, 1},      // Up: its scan code is refused like a character
        {{0, 0x3b, 'y'}, 1},           // F1's scan code 3Bh is refused with a beep
    };
    for (const beep_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        keyboard.tones.clear();
        keyboard.keys.assign(c.keys.begin(), c.keys.end());
        choose_key("yn");
        ASSERT_EQ(keyboard.tones.size(), c.beeps);
        for (const auto& t : keyboard.tones) {
            EXPECT_EQ(t.hertz, 900);
            EXPECT_EQ(t.duration_ms, 470);
        }
    }
}

TEST_F(helpers, beep_sounds_900_hz_for_the_time_given)
{
    keyboard.clock_ms = 1000;
    beep(470);
    ASSERT_EQ(keyboard.tones.size(), 1u);
    EXPECT_EQ(keyboard.tones[0].hertz, 900);
    EXPECT_EQ(keyboard.tones[0].start_ms, 1000);
    EXPECT_EQ(keyboard.tones[0].duration_ms, 470);
    EXPECT_EQ(keyboard.clock_ms, 1470);
}

TEST_F(helpers, texts_are_cut_at_the_column_given_and_never_wrap)
{
    con_goto(1, 24);
    const int next = write_text(70, 25, "0123456789ABCDEF", colours(black, green), 75);
    EXPECT_EQ(next, 76);
    EXPECT_EQ(screen_text(25, 70, 80), "012345     ");
    EXPECT_EQ(con_where_x(), 76);
    EXPECT_EQ(con_where_y(), 25);
    // Nothing scrolled: row 1 is still blank and row 24 untouched.
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
    write_text(60, 25, std::string(40, 'z'), colours(black, green), 80);
    EXPECT_EQ(screen_char(79, 25), 'z');
    EXPECT_EQ(screen_char(80, 25), ' ');  // column 80 is never written
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
}

}  // namespace
