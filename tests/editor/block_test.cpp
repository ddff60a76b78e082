// Ctrl-K and its second key: the block marks and their highlight.
#include "editor/block.h"
#include "editor_fixture.h"

namespace {

// Plays scripted keys through the editor and checks where the block marks land and which screen
// cells take the highlight colour. The fixture's move_to() and mark() only queue keys; nothing
// happens until run_keys() plays them, so marks, view and screen are read after it. Marks are held
// as document lines and columns counted from 0, with -1 for a mark not set, while screen rows and
// columns count from 1. Document line n therefore stands on row n - top_line + 1, which is how the
// expected runs are worked out.
constexpr uint8_t ctrl_k = 11;
constexpr uint8_t down = 0x50, right_arrow = 0x4D, up = 0x48, pg_dn = 0x51, pg_up = 0x49, end_key = 0x4F;

class block_test : public editor_test {
protected:
    // Forty lines "line 00 ....." of 60 characters.
    void start_document()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 40; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "line %02d ", i);
            lines.push_back(head + std::string(52, static_cast<char>('a' + i % 26)));
        }
        start_lines(lines);
    }

    // Puts the cursor on a line and column of the first screen of text.
    void move_to(int line, int column)
    {
        for (int i = 0; i < line; ++i)
            backend.push_extended(down);
        for (int i = 0; i < column; ++i)
            backend.push_extended(right_arrow);
    }
    void mark(uint8_t second)
    {
        backend.push_key(ctrl_k);
        backend.push_key(second);
    }

    // Highlighted cells of the text area, as "row:from-to" runs.
    static std::string highlighted_runs()
    {
        std::string runs;
        for (int y = 1; y <= 24; ++y) {
            for (int x = 1; x <= 80; ++x) {
                if (screen_attr(x, y) != highlight_attr)
                    continue;
                int to = x;
                // Testing to < 80 first keeps the look-ahead from reading a column 81.
                while (to < 80 && screen_attr(to + 1, y) == highlight_attr)
                    ++to;
                runs += std::to_string(y) + ":" + std::to_string(x) + "-" + std::to_string(to) + " ";
                // Resumes after the run, so a run is reported once and not again from each of its
                // cells.
                x = to;
            }
        }
        return runs;
    }

    // The characters the text area must show for the view.
    static void expect_text_unchanged()
    {
        for (int y = 1; y <= 24; ++y) {
            // Row 1 shows top_line; rows past last_line are expected to be blank.
            const int line = view.top_line + y - 1;
            std::string expected(80, ' ');
            if (line <= last_line) {
                const std::string text = line_table[line];
                // Replaces exactly as many blanks as characters are put in, so the row stays 80
                // wide: a 60-character line at left_column 0 gives 60 characters and 20 blanks. A
                // line that ends left of the view leaves the row blank, and substr() is not called
                // with a start past its end.
                if (static_cast<int>(text.size()) > view.left_column)
                    expected.replace(0, std::min<size_t>(80, text.size() - view.left_column),
                                     text.substr(view.left_column, 80));
            }
            ASSERT_EQ(screen_text(y), expected) << "row " << y;
        }
    }
};

TEST_F(block_test, marks_on_one_line_highlight_the_columns_between_them)
{
    start_document();
    move_to(3, 5);
    mark('B');
    for (int i = 0; i < 5; ++i)
        backend.push_extended(right_arrow);
    mark('K');
    run_keys();

    EXPECT_EQ(block_begin_line, 3);
    EXPECT_EQ(block_begin_column, 5);
    EXPECT_EQ(block_end_line, 3);
    EXPECT_EQ(block_end_column, 10);
    // The end column is exclusive: columns 5 to 9 are highlighted, which are screen columns 6 to
    // 10 of row 4.
    EXPECT_EQ(highlighted_runs(), "4:6-10 ");
    EXPECT_EQ(highlight_attr, 0x70);
    expect_text_unchanged();
}

TEST_F(block_test, marks_across_lines_highlight_the_whole_rows_between_them)
{
    start_document();
    move_to(3, 5);
    mark('b');
    for (int i = 0; i < 4; ++i)
        backend.push_extended(down);
    mark('k');
    run_keys();

    EXPECT_EQ(block_begin_line, 3);
    EXPECT_EQ(block_end_line, 7);
    EXPECT_EQ(highlighted_runs(), "5:1-80 6:1-80 7:1-80 ");
    expect_text_unchanged();
}

// One way of ending Ctrl-K. The keys are single codes as the keyboard delivers them, so an
// extended key takes two entries, 0 and then its scan code.
struct second_key_case {
    const char* name;
    std::vector<int> keys;  // after Ctrl-K
    bool begin;             // which mark it sets
};

class second_key_test : public block_test, public ::testing::WithParamInterface<second_key_case> {};

TEST_P(second_key_test, sets_the_mark_at_the_cursor)
{
    start_document();
    move_to(2, 7);
    backend.push_key(ctrl_k);
    for (int k : GetParam().keys)
        backend.push_key(static_cast<uint8_t>(k));
    EXPECT_EQ(run_keys(), std::nullopt);
    // An empty queue shows that the command read on up to the B or K and that no key was left
    // over.
    EXPECT_TRUE(backend.keys.empty());

    const int16_t expect_line = 2, expect_column = 7;
    if (GetParam().begin) {
        EXPECT_EQ(block_begin_line, expect_line);
        EXPECT_EQ(block_begin_column, expect_column);
        // The other mark must still be unset, so a key that set both would fail here.
        EXPECT_EQ(block_end_line, -1);
        EXPECT_EQ(block_end_column, -1);
    } else {
        EXPECT_EQ(block_begin_line, -1);
        EXPECT_EQ(block_begin_column, -1);
        EXPECT_EQ(block_end_line, expect_line);
        EXPECT_EQ(block_end_column, expect_column);
    }
    // The Left arrow after Ctrl-K marks; it does not move the cursor.
    EXPECT_EQ(view.cursor_x, 8);
    EXPECT_EQ(view.cursor_y, 3);
    expect_text_unchanged();
}

// The extended keys in the first rows have scan codes equal to the letters: 0x42 is 'B', 0x62 'b',
// 0x4B 'K' and 0x6B 'k', so they mark just as the letters do. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    keys, second_key_test,
    ::testing::Values(second_key_case{"B", {'B'}, true}, second_key_case{"b", {'b'}, true},
                      second_key_case{"ctrl_b", {2}, true}, second_key_case{"f8", {0, 0x42}, true},
                      second_key_case{"ctrl_f5", {0, 0x62}, true}, second_key_case{"K", {'K'}, false},
                      second_key_case{"k", {'k'}, false}, second_key_case{"ctrl_k", {11}, false},
                      second_key_case{"left", {0, 0x4B}, false}, second_key_case{"alt_f4", {0, 0x6B}, false},
                      // Dropped keys first: the command waits on for B or K.
                      second_key_case{"after_w_r_esc_letters", {'W', 'r', 27, 'a', 'x', 13, 8, 'B'}, true},
                      second_key_case{"after_extended_keys", {0, 0x48, 0, 0x11, 0, 0x13, 0, 0x01, 'K'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(block_test, while_waiting_for_its_second_key_nothing_changes_and_the_cursor_stays_hidden)
{
    start_document();
    move_to(2, 7);
    // Plays the cursor moves before the snapshot is taken and the hook set, so neither sees them.
    run_keys();
    const std::vector<std::string> text = document();
    // Two bytes a cell, character and attribute, so a change of colour alone is noticed as well.
    std::vector<uint8_t> screen(con_video_memory(), con_video_memory() + screen_cells * 2);

    int waits = 0;
    backend.before_key = [&] {
        if (waits++ == 0)
            return;  // the main loop's read of Ctrl-K
        EXPECT_EQ(block_begin_line, -1);
        EXPECT_EQ(block_end_line, -1);
        EXPECT_FALSE(con_hardware_cursor().visible);
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), con_video_memory())) << "wait " << waits;
    };
    backend.push_key(ctrl_k);
    backend.push_text("WR\x1bqz");
    backend.push_extended(0x48);
    EXPECT_EQ(run_keys(), std::nullopt);
    // Ctrl-K is one read, the five text characters are five, and the extended key is two, its 0
    // and its scan code: eight reads, then one on the empty queue.
    EXPECT_EQ(waits, 9);  // the ninth finds the script used up
    EXPECT_EQ(document(), text);
    EXPECT_EQ(view.cursor_x, 8);
    EXPECT_EQ(view.cursor_y, 3);

    // Still inside the command: B ends it.
    backend.before_key = nullptr;
    backend.push_key('B');
    // Enters the command directly, since run_keys() would have the main loop read the B instead of
    // taking it as the second key.
    block_command();
    EXPECT_EQ(block_begin_line, 2);
    EXPECT_EQ(block_begin_column, 7);
}

TEST_F(block_test, marking_the_begin_again_moves_it)
{
    start_document();
    move_to(2, 0);
    mark('B');
    backend.push_extended(down);
    backend.push_extended(down);
    backend.push_extended(down);
    mark('B');
    backend.push_extended(down);
    backend.push_extended(down);
    backend.push_extended(down);
    mark('K');
    run_keys();
    EXPECT_EQ(block_begin_line, 5);
    EXPECT_EQ(block_end_line, 8);
    EXPECT_EQ(highlighted_runs(), "7:1-80 8:1-80 ");

    // The end moves too, above the begin: nothing is highlighted then.
    for (int i = 0; i < 6; ++i)
        backend.push_extended(up);
    mark('K');
    run_keys();
    EXPECT_EQ(block_end_line, 2);
    EXPECT_EQ(highlighted_runs(), "");
}

TEST_F(block_test, only_an_end_mark_highlights_every_line_above_it)
{
    start_document();
    move_to(4, 3);
    mark('K');
    run_keys();
    EXPECT_EQ(highlighted_runs(), "1:1-80 2:1-80 3:1-80 4:1-80 ");
}

TEST_F(block_test, only_a_begin_mark_highlights_nothing)
{
    start_document();
    move_to(4, 3);
    mark('B');
    run_keys();
    // The unset end of -1 lies above the begin, so there is no line between them.
    EXPECT_EQ(highlighted_runs(), "");
}

TEST_F(block_test, marks_stay_on_their_line_numbers_when_lines_are_inserted_above)
{
    start_document();
    move_to(3, 0);
    mark('B');
    for (int i = 0; i < 4; ++i)
        backend.push_extended(down);
    mark('K');
    // Back to line 1, two new lines there.
    for (int i = 0; i < 6; ++i)
        backend.push_extended(up);
    backend.push_key(13);
    backend.push_key(13);
    run_keys();

    EXPECT_EQ(last_line, 41);
    EXPECT_EQ(block_begin_line, 3);
    EXPECT_EQ(block_end_line, 7);
    // The same rows, now over other text: lines 4 to 6 are "line 02" to "line 04".
    EXPECT_EQ(highlighted_runs(), "5:1-80 6:1-80 7:1-80 ");
    EXPECT_EQ(screen_text(5, 1, 7), "line 02");
    expect_text_unchanged();
}

TEST_F(block_test, the_highlight_follows_its_lines_through_scrolls)
{
    start_document();
    move_to(23, 0);
    mark('B');  // line 23, the last row
    for (int i = 0; i < 4; ++i)
        backend.push_extended(down);  // scrolls the view by 4
    mark('K');  // line 27
    run_keys();
    ASSERT_EQ(view.top_line, 4);
    // Lines 24 to 26 stand on rows 21 to 23.
    EXPECT_EQ(highlighted_runs(), "21:1-80 22:1-80 23:1-80 ");
    expect_text_unchanged();

    // Inner lines 24 to 26 wherever the view puts them.
    auto expected_rows = [] {
        std::string runs;
        for (int line = 24; line <= 26; ++line)
            if (line >= view.top_line && line < view.top_line + 24)
                runs += std::to_string(line - view.top_line + 1) + ":1-80 ";
        return runs;
    };
    for (uint8_t scroll : {pg_dn, pg_up, pg_dn, down, up, up}) {
        backend.push_extended(scroll);
        const int16_t top_before = view.top_line;
        run_keys();
        SCOPED_TRACE("top line " + std::to_string(top_before) + " to " + std::to_string(view.top_line));
        EXPECT_EQ(highlighted_runs(), expected_rows());
        expect_text_unchanged();
    }
}

TEST_F(block_test, a_one_line_highlight_follows_the_horizontal_scroll)
{
    std::string long_line(200, '-');
    long_line.replace(90, 10, "0123456789");
    start_lines({long_line});
    for (int i = 0; i < 90; ++i)
        backend.push_extended(right_arrow);
    mark('B');
    for (int i = 0; i < 10; ++i)
        backend.push_extended(right_arrow);
    mark('K');
    run_keys();
    // Without a sideways scroll the test would prove nothing, so it stops here.
    ASSERT_GT(view.left_column, 0);
    // Turns column 90 into a screen column; the ten marked columns then end at from + 9, as the
    // mark at column 100 is exclusive.
    const int from = 90 - view.left_column + 1;
    EXPECT_EQ(highlighted_runs(), "1:" + std::to_string(from) + "-" + std::to_string(from + 9) + " ");
    EXPECT_EQ(screen_text(1, from, from + 9), "0123456789");

    backend.push_extended(0x47);  // Home: the view goes back to column 0
    run_keys();
    EXPECT_EQ(view.left_column, 0);
    EXPECT_EQ(highlighted_runs(), "");  // columns 90-99 lie right of the view
}

TEST_F(block_test, the_highlight_is_in_the_inverse_of_the_start_colours)
{
    con_reset(0x1e);
    start_document();
    move_to(1, 0);
    mark('B');
    backend.push_extended(down);
    backend.push_extended(down);
    backend.push_extended(end_key);
    mark('K');
    run_keys();
    // Swaps the two colours and keeps the bright bit with the foreground: 0x1e is bright 6 on 1,
    // so the inverse is bright 1 (9) on 6.
    EXPECT_EQ(highlight_attr, 0x69);
    EXPECT_EQ(screen_attr(1, 3), 0x69);
    EXPECT_EQ(screen_attr(80, 3), 0x69);
    EXPECT_EQ(screen_attr(1, 2), 0x1e);
    // Row 4 holds the end mark at the end of its text, yet its first cell keeps the start colours
    // because marked lines are not inner lines.
    EXPECT_EQ(screen_attr(1, 4), 0x1e);
}

}  // namespace
