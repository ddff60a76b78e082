// The editor in a pseudo-terminal: saving under a typed name, the .BAK
// backup, a save that fails, and leaving with Alt-X.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {

const std::string backspace = "\x7f";  // what terminals send for Backspace
const std::string alt_s = "\x1bs", alt_x = "\x1bx";

class editor_save : public scratch_folder {
protected:
    pty_options options(const std::string& document) { return orv_in(dir, {document}); }

    // In the name box: erase what it offers, type the name, Enter.
    static void enter_name(pty_session& s, size_t offered, const std::string& name)
    {
        std::string keys;
        for (size_t i = 0; i < offered; ++i)
            keys += backspace;
        s.send(keys);
        s.send(name + "\r");
    }

    static void expect_left_with_banner(pty_session& s)
    {
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        EXPECT_TRUE(s.cursor().visible);
        // The banner stands on the user's normal screen: two lines, each
        // from the left edge.
        const std::string screen = s.dump();
        const size_t maker = screen.find("ORV, the text editor of the ZANTIR package\n");
        ASSERT_NE(maker, std::string::npos) << screen;
        EXPECT_TRUE(maker == 0 || screen[maker - 1] == '\n') << screen;
        EXPECT_NE(screen.find("\nFree software under the MIT License.", maker), std::string::npos)
            << screen;
    }

    // Alt-X, and the answer to "Save Document?" that leaves unsaved.
    static void leave_unsaved(pty_session& s, const std::string& answer = "n")
    {
        s.send(alt_x);
        ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
        s.send(answer);
        expect_left_with_banner(s);
    }

    // Alt-S under the name offered, then leave unsaved.
    static void save_as_offered_and_leave(pty_session& s)
    {
        s.send(alt_s);
        ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
        s.send("\r");
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ FILENAME ]"); })) << s.dump();
        leave_unsaved(s);
    }
};

TEST_F(editor_save, typed_text_saved_under_a_typed_name_then_alt_x_n_leaves)
{
    pty_session s(options("first.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "FIRST.TXT     ROW:1  COL:1")) << s.dump();
    s.send("hello");
    s.send("\r");
    s.send("world");
    ASSERT_TRUE(s.wait_for_row(25, "ROW:2  COL:6")) << s.dump();

    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
    ASSERT_TRUE(s.wait_for_row(12, "FIRST.TXT")) << s.dump();
    // The box in the dialog colours: dark grey on light grey border, black
    // on light grey inside.
    s.with_screen([](const vt_screen& v) {
        EXPECT_EQ(v.cell(8, 11).ch, U'╔');
        EXPECT_EQ(v.cell(8, 11).fg, dos_to_ansi(8));
        EXPECT_EQ(v.cell(8, 11).bg, dos_to_ansi(7));
        EXPECT_EQ(v.cell(10, 12).fg, dos_to_ansi(0));
        EXPECT_EQ(v.cell(10, 12).bg, dos_to_ansi(7));
    });
    enter_name(s, 9, "notes.txt");
    ASSERT_TRUE(s.wait_for_row(25, "NOTES.TXT     ROW:2  COL:6")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(1, "hello"));
    EXPECT_EQ(s.text(11, 8, 20), "             ") << "the box is gone";
    EXPECT_EQ(read_file("notes.txt"), "hello\r\nworld\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt"}));

    leave_unsaved(s);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(editor_save, alt_x_y_saves_over_the_file_with_a_backup_and_leaves)
{
    write_file("memo.txt", "old\r\n");
    pty_session s(options("memo.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "old")) << s.dump();
    s.send("new ");
    ASSERT_TRUE(s.wait_for_row(1, "new old")) << s.dump();
    s.send(alt_x);
    ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_row(12, "MEMO.TXT")) << s.dump();
    s.send("\r");
    expect_left_with_banner(s);
    EXPECT_EQ(read_file("memo.txt"), "new old\r\n");
    EXPECT_EQ(read_file("memo.bak"), "old\r\n");
}

TEST_F(editor_save, another_existing_name_asks_first)
{
    write_file("doc.txt", "doc\r\n");
    write_file("other.txt", "other\r\n");
    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
    enter_name(s, 7, "other.txt");
    ASSERT_TRUE(s.wait_for_row(12, "Overwrite(Y/N):")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_row(25, "OTHER.TXT     ROW:1  COL:1")) << s.dump();
    EXPECT_EQ(read_file("other.txt"), "doc\r\n");
    EXPECT_EQ(read_file("other.bak"), "other\r\n");
    EXPECT_EQ(read_file("doc.txt"), "doc\r\n");
    leave_unsaved(s, "N");
}

TEST_F(editor_save, a_save_that_fails_says_why_and_the_editor_goes_on)
{
    write_file("doc.txt", "doc\r\n");
    write_file("doc.bak", "older\r\n");
    std::filesystem::create_directory(dir / "folder");
    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    s.send("x");
    ASSERT_TRUE(s.wait_for_row(1, "xdoc")) << s.dump();

    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
    enter_name(s, 7, "folder");
    ASSERT_TRUE(s.wait_for_text("[ ERROR ]")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(12, "Is a directory")) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:2")) << s.dump();
    EXPECT_TRUE(s.wait_for(
        [](const vt_screen& v) { return !v.contains("[ ERROR ]") && v.text(1, 1, 4) == "xdoc"; }))
        << s.dump();

    // Alt-X, Y onto the same name: back in the editor, nothing lost.
    s.send(alt_x);
    ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
    enter_name(s, 7, "folder");
    ASSERT_TRUE(s.wait_for_text("[ ERROR ]")) << s.dump();
    s.send("\x1b[A");  // an arrow closes the box
    ASSERT_TRUE(s.wait_for([](const vt_screen& v) {
        return !v.contains("[ ERROR ]") && !v.contains("Save Document?") && v.text(1, 1, 4) == "xdoc";
    })) << s.dump();
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(read_file("doc.txt"), "doc\r\n");
    EXPECT_EQ(read_file("doc.bak"), "older\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.bak", "doc.txt", "folder"}));

    leave_unsaved(s);
    EXPECT_EQ(read_file("doc.txt"), "doc\r\n");
}

// What the editor saves, it opens again: a Ctrl-Z with text behind it is
// not saved (reading would stop at it), and a line feed that would give
// the saved file a 14001st line is not typed.
TEST_F(editor_save, a_typed_ctrl_z_with_text_behind_it_is_not_saved)
{
    write_file("doc.txt", "doc\r\n");
    {
        pty_session s(options("doc.txt"));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
        s.send("\x1a");  // Ctrl-Z: the terminal's raw mode passes it as a key
        ASSERT_TRUE(s.wait_for_row(1, "\u2192doc")) << s.dump();
        s.send(alt_s);
        ASSERT_TRUE(s.wait_for_text("[ ERROR ]")) << s.dump();
        EXPECT_TRUE(s.wait_for_row(11, "Cannot write DOC.TXT")) << s.dump();
        EXPECT_TRUE(s.wait_for_row(12, "Line 1 has text after a Ctrl-Z: it could not be reopened")) << s.dump();
        EXPECT_FALSE(s.dump().find("[ FILENAME ]") != std::string::npos) << "no name asked for";
        s.send("q");
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ ERROR ]"); })) << s.dump();
        EXPECT_EQ(read_file("doc.txt"), "doc\r\n");

        // At the end of the text a Ctrl-Z is saved as it stands.
        s.send(backspace + "\x1b[F\x1a");
        ASSERT_TRUE(s.wait_for_row(1, "doc\u2192")) << s.dump();
        save_as_offered_and_leave(s);
    }
    EXPECT_EQ(read_file("doc.txt"), "doc\x1a\r\n");
    pty_session again(options("doc.txt"));
    ASSERT_TRUE(again.wait_for_screen()) << again.output();
    EXPECT_TRUE(again.wait_for_row(1, "doc ")) << again.dump();
}

TEST_F(editor_save, a_line_feed_the_saved_file_could_not_hold_is_not_typed)
{
    std::string lines;
    for (int i = 0; i < 13999; ++i)
        lines += "x\r\n";
    write_file("doc.txt", lines);
    {
        pty_session s(options("doc.txt"));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:1")) << s.dump();
        s.send("\n");  // Ctrl-J: the 14000th line of the saved file
        ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:2")) << s.dump();
        // A 14001st: neither Ctrl-J nor Enter does anything, so the line is
        // still a line feed and "x", whose end Right reaches.
        s.send("\n\r\x1b[C\x1b[C");
        ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:3")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_EQ(s.text(25, 1, 24), "DOC.TXT     ROW:1  COL:3");
        save_as_offered_and_leave(s);
    }
    EXPECT_EQ(read_file("doc.txt"), "\r\n" + lines);
    pty_session again(options("doc.txt"));
    ASSERT_TRUE(again.wait_for_screen()) << again.output();
    EXPECT_TRUE(again.wait_for_row(25, "DOC.TXT     ROW:1  COL:1")) << again.dump();
}

TEST_F(editor_save, escape_at_the_exit_question_goes_back_to_editing)
{
    write_file("doc.txt", "doc\r\n");
    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    s.send("\x1b[C\x1b[C");
    ASSERT_TRUE(s.wait_for_row(25, "COL:3")) << s.dump();
    const std::string before = s.dump();
    s.send(alt_x);
    ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("Save Document?"); })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.dump(), before);
    EXPECT_EQ(s.cursor().x, 3);
    EXPECT_EQ(s.cursor().y, 1);
    s.send("!");
    ASSERT_TRUE(s.wait_for_row(1, "do!c")) << s.dump();
    leave_unsaved(s);
    EXPECT_EQ(read_file("doc.txt"), "doc\r\n");
}

}  // namespace
