// The editor in a pseudo-terminal with names that are not ASCII: the name
// is CP437 on the screen and UTF-8 on the disk, and a name holding a control
// code is refused with the failure box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {

// Runs the editor on a name given as an argument, on one typed into the Alt-S name box, and on one
// the editor refuses. The tests wait for a screen state after sending keys, so that the next keys
// or the look at the folder come only once the editor has caught up. Screen checks expect ASCII
// letters in upper case, while disk checks expect the name in the case it was given. Sessions end
// through leave_without_saving, so what a test finds saved came from Alt-S alone.
const std::string backspace = "\x7f";
const std::string alt_s = "\x1bs", alt_x = "\x1bx";

class editor_names : public scratch_folder {
protected:
    editor_names() : scratch_folder("orv-names") {}

    pty_options options(const std::vector<std::string>& args) { return orv_in(dir, args); }

    // The question is expected even right after a save, and "n" ends the editor without writing
    // again. A failed ASSERT returns from this helper only, not from the test that called it.
    static void leave_without_saving(pty_session& s)
    {
        s.send(alt_x);
        ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
        s.send("n");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
    }
};

TEST_F(editor_names, a_name_with_an_accent_shows_in_cp437_and_is_saved_under_the_same_host_name)
{
    struct {
        const char* old_text;  // nullptr: no such file yet
        // Compared as a whole and in order, so a stray file fails the test too; the .bak is
        // expected only where there was an old file to keep.
        std::vector<std::string> names_after;
    } cases[] = {
        {"old\r\n", {"naïve.bak", "naïve.txt"}},
        {nullptr, {"naïve.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_text ? "existing" : "new");
        // Both cases share one folder: without this the "new" case would open the first case's
        // file and find its backup.
        std::filesystem::remove_all(dir / "naïve.txt");
        std::filesystem::remove_all(dir / "naïve.bak");
        if (c.old_text)
            write_file("naïve.txt", c.old_text);
        pty_session s(options({"naïve.txt"}));
        ASSERT_TRUE(s.wait_for_screen());
        // Upper case for the ASCII letters only; ï is CP437's 8Bh, shown as itself.
        ASSERT_TRUE(s.wait_for_row(25, "NAïVE.TXT     ROW:1  COL:1")) << s.dump();
        // Columns count from 1: N, A, ï, V. The V in column 4 proves that ï takes one cell, though
        // it is two bytes in UTF-8.
        EXPECT_EQ(s.cell(3, 25).ch, U'ï');
        EXPECT_EQ(s.cell(4, 25).ch, U'V');
        if (c.old_text) {
            EXPECT_TRUE(s.wait_for_row(1, "old")) << s.dump();
        }
        s.send("new ");
        ASSERT_TRUE(s.wait_for_row(25, "COL:5")) << s.dump();
        s.send(alt_s);
        ASSERT_TRUE(s.wait_for_row(12, "NAïVE.TXT")) << s.dump();
        s.send("\r");
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ FILENAME ]"); })) << s.dump();
        EXPECT_EQ(s.dump().find("[ ERROR ]"), std::string::npos) << s.dump();
        EXPECT_EQ(names(), c.names_after);
        // The typed text goes in front of the old line; with no old file the single line still
        // gets its CR LF, though Enter was never typed into the text.
        EXPECT_EQ(read_file("naïve.txt"), c.old_text ? "new old\r\n" : "new \r\n");
        if (c.old_text) {
            EXPECT_EQ(read_file("naïve.bak"), c.old_text);
        }
        leave_without_saving(s);
    }
}

TEST_F(editor_names, a_name_typed_with_an_accent_makes_a_utf8_host_name)
{
    // Started without a name, so the one typed into the box also becomes the document's name on
    // the status row.
    pty_session s(options({}));
    ASSERT_TRUE(s.wait_for_screen());
    s.send("text");
    ASSERT_TRUE(s.wait_for_row(1, "text")) << s.dump();
    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
    s.send("café.txt");
    ASSERT_TRUE(s.wait_for_row(12, "café.txt")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_row(25, "CAFé.TXT     ROW:1  COL:5")) << s.dump();
    EXPECT_EQ(names(), (std::vector<std::string>{"café.txt"}));
    EXPECT_EQ(read_file("café.txt"), "text\r\n");
    leave_without_saving(s);
}

TEST_F(editor_names, esc_in_the_name_box_gives_the_failure_box_and_no_file)
{
    write_file("doc.txt", "doc\r\n");
    pty_session s(options({"doc.txt"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    s.send("x");
    ASSERT_TRUE(s.wait_for_row(1, "xdoc")) << s.dump();
    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_row(12, "DOC.TXT")) << s.dump();
    // Seven erase characters clear the seven letters of the offered DOC.TXT.
    s.send(std::string(7, '\x7f') + "esc.txt");
    ASSERT_TRUE(s.wait_for_row(12, "esc.txt")) << s.dump();
    // Esc is typed into the field (its glyph is the arrow of 1Bh); the second
    // one only once the first has been taken alone.
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_row(12, "esc.txt←")) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_row(12, "esc.txt←←")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("[ ERROR ]")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(11, "Cannot write ESC.TXT←←")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(12, "Invalid name: it holds a control character")) << s.dump();
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt"}));
    s.send("q");
    // COL:2 is where the typed "x" left the cursor, so the "q" only closed the box, and the
    // document keeps its old name.
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:2")) << s.dump();
    EXPECT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ ERROR ]"); })) << s.dump();
    leave_without_saving(s);
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt"}));
    // The "x" was never saved, so the bytes are those the test wrote.
    EXPECT_EQ(read_file("doc.txt"), "doc\r\n");
}

}  // namespace
