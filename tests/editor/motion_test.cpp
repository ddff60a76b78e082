// Cursor motion and paging through the main loop: where the view and the
// cursor end up, and what is repainted. Every key is preceded by the checks
// of the view, the storage and the screen (command_checks.h).
#include <algorithm>
#include <string>
#include <vector>

#include "command_checks.h"

using namespace cmd;

namespace {

struct motion_case {
    const char* what;
    std::vector<std::string> doc;
    view_pos from;
    keys k;
    view_pos to;
    // none means that no row is painted, even if the cursor moved. all goes with a moved view, and
    // with Ctrl-PgUp and Ctrl-PgDn also where the view stays.
    paint repaint;
};

}  // namespace

using motion = command_test;

// Each group of cases has a test of its own.
class motion_table : public command_test {
protected:
    // Each case starts afresh. HasFailure stays true for the rest of the test, so the first
    // failing case ends the run and the cases behind it are not tried.
    void run(const std::vector<motion_case>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            start(c.doc, c.from);
            press(c.k);
            EXPECT_EQ(current_view(), c.to);
            EXPECT_EQ(document(), c.doc) << "motion never changes the text";
            EXPECT_EQ(repainted_rows(), rows_for(c.repaint, c.to.y));
            if (HasFailure())
                return;
        }
    }
};

// Up and Down keep the screen column if the new line reaches it; otherwise the cursor goes just
// behind the last character, to column length. If that column lies left of the view, the left
// column becomes length - 79, but not below 0: a line of 80 gives left 1 and screen column 80, a
// line of 50 gives left 0 and screen column 51.
TEST_F(motion_table, up_and_down)
{
    // Up on row 1 and Down on row 24 scroll the view by one line and keep the row, so everything
    // is repainted. Inside the screen only the cursor moves, unless the left column has to change.
    run({
        {"Up on line 0", lines_of({10, 10}), {0, 0, 5, 1}, ext(up), {0, 0, 5, 1}, paint::none},
        {"Down on the last line", lines_of({10, 10}), {0, 0, 5, 2}, ext(down), {0, 0, 5, 2}, paint::none},
        {"Down on the last line on row 24", many_lines(24, 10), {0, 0, 3, 24}, ext(down), {0, 0, 3, 24},
         paint::none},
        {"Down on the last line, view lower", many_lines(30, 10), {6, 0, 3, 24}, ext(down), {6, 0, 3, 24},
         paint::none},
        {"Up within the screen", many_lines(30, 10), {0, 0, 3, 5}, ext(up), {0, 0, 3, 4}, paint::none},
        {"Down within the screen", many_lines(30, 10), {0, 0, 3, 5}, ext(down), {0, 0, 3, 6}, paint::none},
        {"Up from row 24", many_lines(30, 10), {0, 0, 3, 24}, ext(up), {0, 0, 3, 23}, paint::none},
        {"Down from row 1 of a lower view", many_lines(50, 10), {10, 0, 3, 1}, ext(down), {10, 0, 3, 2},
         paint::none},
        {"Up on row 1 with lines above", many_lines(50, 10), {10, 0, 3, 1}, ext(up), {9, 0, 3, 1}, paint::all},
        {"Up on row 1 to line 0", many_lines(50, 10), {1, 0, 3, 1}, ext(up), {0, 0, 3, 1}, paint::all},
        {"Down on row 24 with lines below", many_lines(50, 10), {0, 0, 3, 24}, ext(down), {1, 0, 3, 24},
         paint::all},
        {"Down on row 24 onto the last line", many_lines(50, 10), {25, 0, 3, 24}, ext(down), {26, 0, 3, 24},
         paint::all},
        {"Down onto a longer line keeps the screen column", lines_of({10, 20}), {0, 0, 6, 1}, ext(down),
         {0, 0, 6, 2}, paint::none},
        {"Down onto a shorter line goes behind its end", lines_of({20, 5}), {0, 0, 11, 1}, ext(down),
         {0, 0, 6, 2}, paint::none},
        {"Down onto a line as long as the column", lines_of({20, 10}), {0, 0, 11, 1}, ext(down),
         {0, 0, 11, 2}, paint::none},
        {"Down onto an empty line", lines_of({20, 0}), {0, 0, 11, 1}, ext(down), {0, 0, 1, 2}, paint::none},
        {"Up onto a shorter line", lines_of({5, 20}), {0, 0, 15, 2}, ext(up), {0, 0, 6, 1}, paint::none},
        {"Up from the end of 200 onto 50: the view returns to column 0", lines_of({50, 200}),
         {0, 121, 80, 2}, ext(up), {0, 0, 51, 1}, paint::all},
        {"Down from the end of 200 onto 79", lines_of({200, 79}), {0, 121, 80, 1}, ext(down),
         {0, 0, 80, 2}, paint::all},
        {"Down from the end of 200 onto 80", lines_of({200, 80}), {0, 121, 80, 1}, ext(down),
         {0, 1, 80, 2}, paint::all},
        {"Down from the end of 200 onto 253 keeps the column", lines_of({200, 253}), {0, 121, 80, 1},
         ext(down), {0, 121, 80, 2}, paint::none},
        {"Down from the end of 255 onto 254", lines_of({255, 254}), {0, 176, 80, 1}, ext(down),
         {0, 176, 79, 2}, paint::none},
        {"Down from the end of 255 onto 255", lines_of({255, 255}), {0, 176, 80, 1}, ext(down),
         {0, 176, 80, 2}, paint::none},
        {"Down onto a line that ends left of the view", lines_of({200, 30}), {0, 60, 41, 1}, ext(down),
         {0, 0, 31, 2}, paint::all},
        {"Down onto a line that ends inside the shifted view", lines_of({200, 70}), {0, 60, 41, 1},
         ext(down), {0, 60, 11, 2}, paint::none},
        {"Down on row 24 onto a short line, view shifted", [] {
             // Down moves the top line from 0 to 1 and arrives on the last line, 10 characters
             // long. Its end is left of column 121, so the view also returns to left column 0,
             // with the cursor on screen column 11.
             auto d = many_lines(24, 200);
             d.push_back("short line");
             return d;
         }(),
         {0, 121, 80, 24}, ext(down), {1, 0, 11, 24}, paint::all},
        {"Up on row 1 onto a long line, view shifted", lines_of({100, 100}), {1, 30, 10, 1}, ext(up),
         {0, 30, 10, 1}, paint::all},
        // The view moves first; the line it arrives on decides the column.
        {"Up on row 1 onto a shorter line", lines_of({5, 20}), {1, 0, 15, 1}, ext(up), {0, 0, 6, 1},
         paint::all},
        {"Up on row 1 onto a line that ends left of the view", lines_of({30, 200}), {1, 121, 80, 1}, ext(up),
         {0, 0, 31, 1}, paint::all},
        {"Up and Down back keep the screen column", many_lines(5, 30), {0, 0, 12, 3}, ext(up) + ext(down),
         {0, 0, 12, 3}, paint::none},
    });
}

// Both keys stay on their line: Left stops at column 0 and Right just behind the last character,
// without going on to a neighbouring line.
TEST_F(motion_table, left_and_right)
{
    // At the screen's edge the left column changes by one and the screen column stays. The view
    // shows columns left to left + 79, so on an 80-character line the place behind the text,
    // column 80, needs left 1.
    run({
        {"Left at column 0 of line 0", lines_of({10}), {0, 0, 1, 1}, ext(left), {0, 0, 1, 1}, paint::none},
        {"Left at column 0 of a later line", lines_of({10, 10}), {0, 0, 1, 2}, ext(left), {0, 0, 1, 2},
         paint::none},
        {"Left within the screen", lines_of({10}), {0, 0, 5, 1}, ext(left), {0, 0, 4, 1}, paint::none},
        {"Left on screen column 1 of a shifted view", lines_of({100}), {0, 30, 1, 1}, ext(left),
         {0, 29, 1, 1}, paint::all},
        {"Left on screen column 1 at left_column 1", lines_of({100}), {0, 1, 1, 1}, ext(left), {0, 0, 1, 1},
         paint::all},
        {"Left on row 24", many_lines(30, 10), {3, 0, 4, 24}, ext(left), {3, 0, 3, 24}, paint::none},
        {"Right behind the last character stays on the line", lines_of({10, 10}), {0, 0, 11, 1},
         ext(right), {0, 0, 11, 1}, paint::none},
        {"Right on an empty line", lines_of({0, 10}), {0, 0, 1, 1}, ext(right), {0, 0, 1, 1}, paint::none},
        {"Right within the screen", lines_of({10}), {0, 0, 5, 1}, ext(right), {0, 0, 6, 1}, paint::none},
        {"Right on screen column 80 of a longer line", lines_of({100}), {0, 0, 80, 1}, ext(right),
         {0, 1, 80, 1}, paint::all},
        {"Right behind the end of a 79-character line", lines_of({79}), {0, 0, 80, 1}, ext(right),
         {0, 0, 80, 1}, paint::none},
        {"Right from the last character of an 80-character line", lines_of({80}), {0, 0, 80, 1},
         ext(right), {0, 1, 80, 1}, paint::all},
        {"Right from column 254 of a 255-character line", lines_of({255}), {0, 175, 80, 1}, ext(right),
         {0, 176, 80, 1}, paint::all},
        {"Right at the end of a 255-character line", lines_of({255}), {0, 176, 80, 1}, ext(right),
         {0, 176, 80, 1}, paint::none},
        {"Right inside a shifted view", lines_of({200}), {0, 50, 30, 1}, ext(right), {0, 50, 31, 1},
         paint::none},
    });
}

// End goes to column length and moves the view only if that column is not visible. With 100
// characters and left 30 it is on screen column 100 - 30 + 1 = 71, so nothing is painted; with 200
// characters and left 10 it would be 191, so left becomes 200 - 79 = 121.
TEST_F(motion_table, home_and_end)
{
    run({
        {"Home with the view at column 0", lines_of({50}), {0, 0, 20, 1}, ext(home), {0, 0, 1, 1},
         paint::none},
        {"Home at column 0", lines_of({50}), {0, 0, 1, 1}, ext(home), {0, 0, 1, 1}, paint::none},
        {"Home with the view shifted", lines_of({100}), {0, 30, 10, 1}, ext(home), {0, 0, 1, 1},
         paint::all},
        {"Home on row 24 with the view shifted", many_lines(30, 100), {2, 30, 10, 24}, ext(home),
         {2, 0, 1, 24}, paint::all},
        {"End on a short line", lines_of({50}), {0, 0, 1, 1}, ext(end), {0, 0, 51, 1}, paint::none},
        {"End on an empty line", lines_of({0}), {0, 0, 1, 1}, ext(end), {0, 0, 1, 1}, paint::none},
        {"End on a 79-character line", lines_of({79}), {0, 0, 1, 1}, ext(end), {0, 0, 80, 1}, paint::none},
        {"End on an 80-character line", lines_of({80}), {0, 0, 1, 1}, ext(end), {0, 1, 80, 1}, paint::all},
        {"End on a 200-character line", lines_of({200}), {0, 0, 1, 1}, ext(end), {0, 121, 80, 1},
         paint::all},
        {"End on a 253-character line", lines_of({253}), {0, 0, 1, 1}, ext(end), {0, 174, 80, 1},
         paint::all},
        {"End on a 254-character line", lines_of({254}), {0, 0, 1, 1}, ext(end), {0, 175, 80, 1},
         paint::all},
        {"End on a 255-character line", lines_of({255}), {0, 0, 1, 1}, ext(end), {0, 176, 80, 1},
         paint::all},
        {"End already at the end", lines_of({200}), {0, 121, 80, 1}, ext(end), {0, 121, 80, 1},
         paint::none},
        {"End visible in a shifted view", lines_of({100}), {0, 30, 1, 1}, ext(end), {0, 30, 71, 1},
         paint::none},
        {"End left of a shifted view's reach", lines_of({200}), {0, 10, 1, 1}, ext(end), {0, 121, 80, 1},
         paint::all},
    });
}

// PgDn raises the top line by 23, but not above line count - 24, and puts the cursor on row 24;
// with 25 lines the limit is 1. If the last line is already on screen, only the cursor goes there.
// PgUp lowers the top line by 23, not below 0, and puts the cursor on row 1.
TEST_F(motion_table, paging)
{
    // The paging keys also return to column 0, so PgDn and PgUp repaint a shifted view even if the
    // top line stays. Ctrl-PgDn and Ctrl-PgUp are expected to repaint whether or not the view
    // moves.
    run({
        {"PgDn on 10 lines goes to the last line", many_lines(10, 5), {0, 0, 3, 2}, ext(pgdn),
         {0, 0, 1, 10}, paint::none},
        {"PgDn on 24 lines", many_lines(24, 5), {0, 0, 1, 1}, ext(pgdn), {0, 0, 1, 24}, paint::none},
        {"PgDn on 25 lines pages by one", many_lines(25, 5), {0, 0, 1, 1}, ext(pgdn), {1, 0, 1, 24},
         paint::all},
        {"PgDn on one line", lines_of({5}), {0, 0, 4, 1}, ext(pgdn), {0, 0, 1, 1}, paint::none},
        {"PgDn with the last line on screen, view shifted", many_lines(10, 100), {0, 30, 5, 1}, ext(pgdn),
         {0, 0, 1, 10}, paint::all},
        {"PgDn with the view shifted", many_lines(100, 100), {0, 30, 5, 3}, ext(pgdn), {23, 0, 1, 24},
         paint::all},
        {"PgDn at the bottom screen", many_lines(100, 5), {76, 0, 3, 4}, ext(pgdn), {76, 0, 1, 24},
         paint::none},
        {"PgUp at the top", many_lines(100, 5), {0, 0, 5, 7}, ext(pgup), {0, 0, 1, 1}, paint::none},
        {"PgUp at the top, view shifted", many_lines(100, 100), {0, 30, 5, 7}, ext(pgup), {0, 0, 1, 1},
         paint::all},
        {"PgUp from 30", many_lines(100, 5), {30, 0, 5, 9}, ext(pgup), {7, 0, 1, 1}, paint::all},
        {"PgUp from 7", many_lines(100, 5), {7, 0, 5, 9}, ext(pgup), {0, 0, 1, 1}, paint::all},
        {"PgUp from 23", many_lines(100, 5), {23, 0, 5, 24}, ext(pgup), {0, 0, 1, 1}, paint::all},
        {"PgUp from 30 with the view shifted", many_lines(100, 100), {30, 30, 5, 9}, ext(pgup), {7, 0, 1, 1},
         paint::all},
        {"Ctrl-PgDn on 100 lines", many_lines(100, 5), {0, 0, 5, 5}, ext(ctrl_pgdn), {76, 0, 1, 1},
         paint::all},
        {"Ctrl-PgDn on 10 lines", many_lines(10, 5), {0, 0, 3, 4}, ext(ctrl_pgdn), {0, 0, 1, 1}, paint::all},
        {"Ctrl-PgDn on 24 lines", many_lines(24, 5), {0, 0, 3, 4}, ext(ctrl_pgdn), {0, 0, 1, 1}, paint::all},
        {"Ctrl-PgDn on 25 lines", many_lines(25, 5), {0, 0, 3, 4}, ext(ctrl_pgdn), {1, 0, 1, 1}, paint::all},
        {"Ctrl-PgUp from anywhere", many_lines(100, 100), {50, 30, 40, 12}, ext(ctrl_pgup), {0, 0, 1, 1},
         paint::all},
        {"Ctrl-PgUp at the start", many_lines(100, 5), {0, 0, 1, 1}, ext(ctrl_pgup), {0, 0, 1, 1},
         paint::all},
        {"Ins", lines_of({10}), {0, 0, 5, 1}, ext(ins), {0, 0, 5, 1}, paint::none},
    });
}

TEST_F(motion, page_down_through_a_100_line_document_and_back_to_the_top)
{
    // In this file the tests that check repainted_rows leave out the third argument, and those
    // that read the screen text pass false.
    start(many_lines(100, 20), {0, 0, 1, 1}, false);
    // Steps of 23 give 23, 46 and 69. The next would be 92, but 100 lines allow a top line of at
    // most 100 - 24 = 76.
    const int tops[] = {23, 46, 69, 76};
    for (int top : tops) {
        press(ext(pgdn));
        EXPECT_EQ(current_view(), (view_pos{top, 0, 1, 24}));
        EXPECT_EQ(screen_text(1, 1, 20), line_text(top, 20));
    }
    EXPECT_EQ(screen_text(24, 1, 20), line_text(99, 20));
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:100  COL:1" + std::string(54, ' '));
    // From the last screen the cursor only goes to the last line.
    press(ext(up) + ext(up) + ext(pgdn));
    // The two Ups left the cursor on row 22 with the last line still on screen, so PgDn moved the
    // cursor and not the view.
    EXPECT_EQ(current_view(), (view_pos{76, 0, 1, 24}));

    press(ext(ctrl_pgup));
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 1}));
    EXPECT_EQ(screen_text(1, 1, 20), line_text(0, 20));
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:1  COL:1" + std::string(56, ' '));
}

TEST_F(motion, page_up_steps_23_lines_and_keeps_one_line_of_the_old_screen)
{
    start(many_lines(100, 20), {30, 0, 9, 5}, false);
    press(ext(pgup));
    EXPECT_EQ(current_view(), (view_pos{7, 0, 1, 1}));
    // The old row 1 (line 30) is now row 24.
    EXPECT_EQ(screen_text(24, 1, 20), line_text(30, 20));
    press(ext(pgup));
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 1}));
}

TEST_F(motion, page_down_keeps_the_old_row_24_as_row_1)
{
    start(many_lines(60, 20), {0, 0, 1, 1}, false);
    press(ext(pgdn));
    EXPECT_EQ(screen_text(1, 1, 20), line_text(23, 20));
}

TEST_F(motion, ctrl_pgdn_puts_the_cursor_on_row_1_of_the_last_screen)
{
    start(many_lines(100, 20), {0, 0, 5, 5}, false);
    press(ext(ctrl_pgdn));
    EXPECT_EQ(screen_text(1, 1, 20), line_text(76, 20));
    EXPECT_EQ(screen_text(24, 1, 20), line_text(99, 20));
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:77  COL:1" + std::string(55, ' '));
}

TEST_F(motion, end_on_a_long_line_then_up_onto_a_shorter_one)
{
    start(lines_of({50, 200}), {0, 0, 1, 2}, false);
    press(ext(end));
    EXPECT_EQ(current_view(), (view_pos{0, 121, 80, 2}));
    // The view shows columns 121 to 200. The text ends at column 199, which gives 79 characters,
    // and the cursor stands on the blank behind them.
    EXPECT_EQ(screen_text(2), line_text(1, 200).substr(121) + std::string(1, ' '));
    EXPECT_EQ(screen_text(1), std::string(80, ' ')) << "the 50-character line lies left of the view";
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:2  COL:201" + std::string(54, ' '));
    press(ext(up));
    EXPECT_EQ(current_view(), (view_pos{0, 0, 51, 1}));
    EXPECT_EQ(screen_text(1), line_text(0, 50) + std::string(30, ' '));
}

// The position is checked after each key, so a wrong jump on the way fails even if the end is
// right. ASSERT stops at the first wrong step instead of reporting the ones that follow from it.
TEST_F(motion, right_along_a_whole_line_shifts_the_view_one_column_at_a_time)
{
    start(lines_of({255}), {0, 0, 1, 1}, false);
    for (int column = 1; column <= 255; ++column) {
        press(ext(right));
        ASSERT_EQ(view.current_column, column);
        // Column 79 is screen column 80 at left 0, the last one that fits. From column 80 on, left
        // is column - 79, up to 255 - 79 = 176.
        ASSERT_EQ(view.left_column, column <= 79 ? 0 : column - 79);
    }
    press(ext(right));
    EXPECT_EQ(current_view(), (view_pos{0, 176, 80, 1})) << "no step behind the last character";
    for (int column = 254; column >= 0; --column) {
        press(ext(left));
        ASSERT_EQ(view.current_column, column);
        // On the way back the view holds at 176 while the cursor crosses the screen from column
        // 254 to column 176, which is screen column 1. From 175 on, left equals the column.
        ASSERT_EQ(view.left_column, std::min(column, 176));
    }
}

TEST_F(motion, ins_switches_the_typing_mode_and_the_cursor_shape)
{
    start(lines_of({10}), {0, 0, 5, 1});
    EXPECT_EQ(insert_mode, typing_mode::insert);
    press(ext(ins));
    EXPECT_EQ(insert_mode, typing_mode::overwrite);
    // Waiting for the next key: an underline on the bottom scan lines.
    con_cursor c = con_hardware_cursor();
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.start_line, 6);
    EXPECT_EQ(c.end_line, 7);
    press(ext(ins));
    EXPECT_EQ(insert_mode, typing_mode::insert);
    // c holds the state read before the second Ins, so the cursor has to be read again.
    c = con_hardware_cursor();
    EXPECT_EQ(c.start_line, 3) << "the lower half block";
    EXPECT_EQ(c.end_line, 7);
    EXPECT_EQ(document(), lines_of({10}));
    EXPECT_EQ(repainted_rows(), std::vector<int>{});
}

TEST_F(motion, unbound_extended_keys_do_nothing)
{
    start(lines_of({10, 10}), {0, 0, 5, 2});
    press(ext(0x3B) + ext(0x10) + ext(0x85) + ext(0xFF));
    EXPECT_EQ(current_view(), (view_pos{0, 0, 5, 2}));
    EXPECT_EQ(repainted_rows(), std::vector<int>{});
}
