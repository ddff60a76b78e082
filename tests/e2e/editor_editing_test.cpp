// The editor in a pseudo-terminal, driven by the bytes a terminal sends:
// typing, Enter, Backspace joining two lines, the other editing keys, and
// paging through a 100-line file with PgDn and back with Ctrl-PgUp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {

// As xterm sends them (Backspace as the pty's erase character, 7Fh).
const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
const std::string home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~", f6 = "\x1b[17~";
const std::string pgdn = "\x1b[6~", pgup = "\x1b[5~", ctrl_pgup = "\x1b[5;5~", ctrl_pgdn = "\x1b[6;5~";
const std::string backspace = "\x7f", ctrl_backspace = "\x08", enter = "\r", tab = "\t", ctrl_y = "\x19";
const std::string alt_x = "\x1bx";

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

std::string status(int row, int column)
{
    return "DOC.TXT     ROW:" + std::to_string(row) + "  COL:" + std::to_string(column);
}

class editor_editing : public scratch_folder {
protected:
    void write_doc(const std::vector<std::string>& lines)
    {
        std::ofstream out(dir / "doc.txt", std::ios::binary);
        for (const auto& l : lines)
            out << l << "\r\n";
    }

    pty_options options() { return orv_in(dir, {"doc.txt"}); }

    // Waits until the text area shows these rows (from row 1) and the status row reads `state`.
    static bool shows(pty_session& s, const std::vector<std::string>& rows, const std::string& state)
    {
        return s.wait_for([&](const vt_screen& v) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (v.text(static_cast<int>(i) + 1) != padded(rows[i]))
                    return false;
            return v.text(25) == padded(state);
        });
    }

    static void leave(pty_session& s)
    {
        s.send(alt_x);
        ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
        s.send("n");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
    }
};

}  // namespace

TEST_F(editor_editing, typing_enter_and_backspace_across_a_join)
{
    write_doc({"alpha beta", "gamma"});
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(shows(s, {"alpha beta", "gamma", ""}, status(1, 1))) << s.dump();

    s.send("Oh, ");
    ASSERT_TRUE(shows(s, {"Oh, alpha beta", "gamma"}, status(1, 5))) << s.dump();

    // Enter in the middle splits the line; the tail starts row 2 at column 1.
    s.send(right + right + right + right + right + enter);
    ASSERT_TRUE(shows(s, {"Oh, alpha", " beta", "gamma", ""}, status(2, 1))) << s.dump();

    // Backspace at column 1 joins the line to the one above, the cursor
    // behind the old end.
    s.send(backspace);
    ASSERT_TRUE(shows(s, {"Oh, alpha beta", "gamma", ""}, status(1, 10))) << s.dump();
    EXPECT_EQ(s.cursor().x, 10);
    EXPECT_EQ(s.cursor().y, 1);

    // An ordinary Backspace deletes the character left of the cursor.
    s.send(backspace + backspace);
    ASSERT_TRUE(shows(s, {"Oh, alp beta", "gamma"}, status(1, 8))) << s.dump();

    // Down, End and a join of the last line.
    s.send(down + home + backspace);
    ASSERT_TRUE(shows(s, {"Oh, alp betagamma", ""}, status(1, 13))) << s.dump();
    leave(s);
}

TEST_F(editor_editing, the_other_editing_keys)
{
    write_doc({"one two three", "second line", "third"});
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(shows(s, {"one two three"}, status(1, 1))) << s.dump();

    s.send(end);
    ASSERT_TRUE(shows(s, {"one two three"}, status(1, 14))) << s.dump();
    s.send(home + del + del + del + del);
    ASSERT_TRUE(shows(s, {"two three"}, status(1, 1))) << s.dump();
    s.send(tab);
    ASSERT_TRUE(shows(s, {"        two three"}, status(1, 9))) << s.dump();
    // Ctrl-Backspace deletes to the start of the line.
    s.send(right + right + right + right + ctrl_backspace);
    ASSERT_TRUE(shows(s, {"three"}, status(1, 1))) << s.dump();
    // F6 cuts the rest of the line.
    s.send(down + right + right + right + right + right + right + f6);
    ASSERT_TRUE(shows(s, {"three", "second", "third"}, status(2, 7))) << s.dump();
    // Ctrl-Y removes the line.
    s.send(ctrl_y);
    ASSERT_TRUE(shows(s, {"three", "third", ""}, status(2, 1))) << s.dump();
    // Overwrite mode after Ins.
    s.send("\x1b[2~XY");
    ASSERT_TRUE(shows(s, {"three", "XYird"}, status(2, 3))) << s.dump();
    leave(s);
}

TEST_F(editor_editing, page_down_through_100_lines_and_ctrl_pgup_back)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back("line " + std::to_string(i));
    write_doc(lines);
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(shows(s, {"line 0"}, status(1, 1))) << s.dump();

    // Each page keeps the old row 24 as row 1; the cursor stays on row 24.
    for (int top : {23, 46, 69, 76}) {
        s.send(pgdn);
        ASSERT_TRUE(shows(s, {"line " + std::to_string(top)}, status(top + 24, 1))) << s.dump();
        ASSERT_TRUE(s.wait_for_row(24, "line " + std::to_string(top + 23))) << s.dump();
        EXPECT_EQ(s.cursor().y, 24);
    }
    // At the last screen PgDn only puts the cursor on the last line.
    s.send(up + up + pgdn);
    ASSERT_TRUE(shows(s, {"line 76"}, status(100, 1))) << s.dump();

    s.send(pgup);
    ASSERT_TRUE(shows(s, {"line 53"}, status(54, 1))) << s.dump();

    s.send(ctrl_pgup);
    ASSERT_TRUE(shows(s, {"line 0", "line 1"}, status(1, 1))) << s.dump();
    ASSERT_TRUE(s.wait_for_row(24, "line 23")) << s.dump();

    s.send(ctrl_pgdn);
    ASSERT_TRUE(shows(s, {"line 76"}, status(77, 1))) << s.dump();
    leave(s);
}

TEST_F(editor_editing, a_long_line_scrolls_sideways)
{
    std::string long_line;
    for (int i = 0; i < 200; ++i)
        long_line += static_cast<char>('a' + i % 26);
    write_doc({long_line, "short"});
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(shows(s, {long_line.substr(0, 80), "short"}, status(1, 1))) << s.dump();

    s.send(end);
    ASSERT_TRUE(shows(s, {long_line.substr(121), ""}, status(1, 201))) << s.dump();
    EXPECT_EQ(s.cursor().x, 80);
    s.send(down);
    ASSERT_TRUE(shows(s, {long_line.substr(0, 80), "short"}, status(2, 6))) << s.dump();
    leave(s);
}
