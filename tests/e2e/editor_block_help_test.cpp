// The editor in a pseudo-terminal: a marked block in inverse colours, and
// the help page of Alt-H coming and going.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {

// Ctrl-K is only a prefix: the tests append B or K, in either case, to mark a block's begin or
// end.
const std::string ctrl_k = "\x0b", right = "\x1b[C", down = "\x1b[B", alt_h = "\x1bh", alt_x = "\x1bx";

bool inverse(const vt_cell& c) { return c.fg == dos_to_ansi(0) && c.bg == dos_to_ansi(7); }
bool normal(const vt_cell& c) { return c.fg == dos_to_ansi(7) && c.bg == dos_to_ansi(0); }

// Gives each test a fresh file of 30 lines, more than the 24 text rows, so moving down a few lines
// never scrolls and screen row y shows lines[y - 1].
class editor_block_help : public scratch_folder {
protected:
    std::vector<std::string> lines;

    void SetUp() override
    {
        std::string doc;
        for (int i = 0; i < 30; ++i) {
            lines.push_back("row " + std::to_string(i) + " " + std::string(40, static_cast<char>('a' + i % 26)));
            doc += lines.back() + "\r\n";
        }
        write_file("doc.txt", doc);
    }

    pty_options options() { return orv_in(dir, {"doc.txt"}); }

    // Answers the save question with n, so the file must stay as SetUp wrote it. A failed ASSERT
    // here returns from leave only; the calling test goes on.
    static void leave(pty_session& s)
    {
        s.send(alt_x);
        ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
        s.send("n");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
    }

    static std::string repeat(const std::string& key, int n)
    {
        std::string keys;
        for (int i = 0; i < n; ++i)
            keys += key;
        return keys;
    }
};

TEST_F(editor_block_help, block_on_one_line_shows_in_inverse_colours)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:1")) << s.dump();
    s.send(repeat(down, 2) + repeat(right, 4));
    s.send(ctrl_k + "B");
    // From column 5 to column 11: the end mark is exclusive, so column 10 is the last inverse
    // cell.
    s.send(repeat(right, 6));
    s.send(ctrl_k + "K");
    // Line 2, text columns 4 to 9: screen columns 5 to 10 of row 3.
    ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return inverse(v.cell(5, 3)) && inverse(v.cell(10, 3)); }))
        << s.dump();
    // The status row must have caught up too before the whole screen is judged.
    ASSERT_TRUE(s.wait_for_row(25, "ROW:3  COL:11")) << s.dump();
    s.with_screen([&](const vt_screen& v) {
        for (int y = 1; y <= 24; ++y)
            for (int x = 1; x <= 80; ++x) {
                const bool in_block = y == 3 && x >= 5 && x <= 10;
                EXPECT_TRUE(in_block ? inverse(v.cell(x, y)) : normal(v.cell(x, y))) << x << "," << y;
            }
        EXPECT_EQ(v.text(3, 1, static_cast<int>(lines[2].size())), lines[2]);
    });
    leave(s);
}

TEST_F(editor_block_help, block_across_lines_fills_the_rows_between_its_marks)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "ROW:1  COL:1")) << s.dump();
    // The begin mark lands on row 2, column 4, and four rows down the end mark on row 6, column 4.
    // Only rows 3 to 5 turn inverse, over all 80 columns; the rows holding the marks stay normal.
    s.send(down + repeat(right, 3) + ctrl_k + "b");
    s.send(repeat(down, 4) + ctrl_k + "k");
    ASSERT_TRUE(s.wait_for([](const vt_screen& v) {
        for (int y = 3; y <= 5; ++y)
            if (!inverse(v.cell(1, y)) || !inverse(v.cell(80, y)))
                return false;
        return true;
    })) << s.dump();
    ASSERT_TRUE(s.wait_for_row(25, "ROW:6  COL:4")) << s.dump();
    s.with_screen([&](const vt_screen& v) {
        for (int y = 1; y <= 24; ++y)
            for (int x = 1; x <= 80; ++x)
                EXPECT_TRUE(y >= 3 && y <= 5 ? inverse(v.cell(x, y)) : normal(v.cell(x, y))) << x << "," << y;
        for (int y = 3; y <= 5; ++y)
            EXPECT_EQ(v.text(y, 1, static_cast<int>(lines[y - 1].size())), lines[y - 1]);
    });
    leave(s);
}

TEST_F(editor_block_help, help_page_comes_with_alt_h_and_any_key_takes_it_away)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    // Only an end mark is set, on row 4; row 3 is still expected inverse and row 4 normal.
    s.send(repeat(down, 3) + repeat(right, 5) + ctrl_k + "K");
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:4  COL:6")) << s.dump();
    // The dump is the reference for every round below, so the screen must have settled first.
    ASSERT_TRUE(s.wait_quiet());
    const std::string before = s.dump();
    const vt_cursor cursor = s.cursor();

    // Each key would show if it got through to the editor: a typed letter, a cursor move, a line
    // break.
    for (const std::string& key : {std::string("x"), std::string("\x1b[A"), std::string("\r")}) {
        SCOPED_TRACE("closed by " + key.substr(key[0] == 0x1b ? 1 : 0));
        s.send(alt_h);
        ASSERT_TRUE(s.wait_for_row(1, "F1 HELP MENU")) << s.dump();
        ASSERT_TRUE(s.wait_for_row(19, "Scroll to EOF..CTL-<PAGE DOWN>")) << s.dump();
        // The whole row is compared, blanks included: 33 + 12 + 35 = 80 columns.
        EXPECT_EQ(s.text(1), std::string(33, ' ') + "F1 HELP MENU" + std::string(35, ' '));
        EXPECT_EQ(s.text(5), "  Backspace..........<BACKSPACE>" + std::string(9, ' ') +
                                 "Mark block begin.......CTL-K B" + std::string(9, ' '));
        EXPECT_EQ(s.text(25, 1, 24), "DOC.TXT     ROW:4  COL:6");
        // Document text stood on this row, so blanks show that the page covers it.
        EXPECT_EQ(s.text(22), std::string(80, ' '));

        s.send(key);
        // The title goes before the repaint need be complete, hence the second wait.
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("HELP MENU"); })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_EQ(s.dump(), before) << "the key reached the editor or the screen differs";
        EXPECT_EQ(s.cursor().x, cursor.x);
        EXPECT_EQ(s.cursor().y, cursor.y);
        s.with_screen([](const vt_screen& v) {
            EXPECT_TRUE(inverse(v.cell(1, 3)));
            EXPECT_TRUE(normal(v.cell(1, 4)));
        });
    }
    leave(s);
    std::ifstream in(dir / "doc.txt", std::ios::binary);
    std::string first;
    // getline strips only the line feed, and binary mode keeps the carriage return.
    std::getline(in, first);
    EXPECT_EQ(first, lines[0] + "\r");
}

}  // namespace
