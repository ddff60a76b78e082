// The editor program started in an 80x25 pseudo-terminal: the first screen,
// the documents it opens with, the files it refuses, and the terminal given
// back each time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const orv_path = ORV_BUILD_DIR "/orv";

std::string blanks(size_t n) { return std::string(n, ' '); }

class editor_start : public scratch_folder {
protected:
    // orv with the arguments, drive C: the test's directory and current.
    pty_options options(std::vector<std::string> args)
    {
        pty_options o;
        o.argv = {orv_path};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = {{"DOS_DRIVE_C", dir.string()}};
        o.cwd = dir.string();
        return o;
    }

    // Leaves with Alt-X and "N" (no save) and checks the terminal was given
    // back: the normal screen, cooked modes, status 0.
    static void leave(pty_session& s)
    {
        s.send("\x1bx");
        ASSERT_TRUE(s.wait_for_text("Save Document?")) << s.dump();
        s.send("n");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
        expect_terminal_restored(s);
    }

    static void expect_terminal_restored(pty_session& s)
    {
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        EXPECT_TRUE(s.cursor().visible);
    }

    static std::string status_row(const std::string& name) { return name + "     ROW:1  COL:1"; }
};

TEST_F(editor_start, shows_the_first_24_lines_and_the_status_row_in_light_grey_on_black)
{
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
        lines.push_back("line " + std::to_string(i) + " " + std::string(i * 2, '='));
        bytes += lines.back() + "\r\n";
    }
    write_file("doc.txt", bytes);
    pty_session s(options({"doc.txt"}));
    ASSERT_TRUE(s.wait_for_screen());
    const std::string status = status_row("DOC.TXT");
    ASSERT_TRUE(s.wait_for_row(25, status)) << s.dump();
    for (int y = 1; y <= 24; ++y)
        EXPECT_EQ(s.text(y), lines[y - 1] + blanks(80 - lines[y - 1].size())) << "row " << y;
    EXPECT_EQ(s.text(25), status + blanks(80 - status.size()));
    s.with_screen([](const vt_screen& v) {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                const vt_cell c = v.cell(x, y);
                ASSERT_EQ(c.fg, dos_to_ansi(7)) << x << "," << y;
                ASSERT_EQ(c.bg, dos_to_ansi(0)) << x << "," << y;
                ASSERT_FALSE(c.blink);
            }
    });
    const vt_cursor cur = s.cursor();
    EXPECT_EQ(cur.x, 1);
    EXPECT_EQ(cur.y, 1);
    leave(s);
    EXPECT_EQ(read_file("doc.txt"), bytes) << "leaving without a save writes nothing";
}

TEST_F(editor_start, opens_an_empty_document_for_a_name_that_gives_no_text)
{
    write_file("empty.txt", "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {"no argument", {}, ""},
        {"a missing file", {"missing.txt"}, "MISSING.TXT"},
        {"an empty file", {"empty.txt"}, "EMPTY.TXT"},
        {"a directory", {"sub"}, "SUB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pty_session s(options(c.args));
        ASSERT_TRUE(s.wait_for_screen());
        const std::string status = status_row(c.shown);
        ASSERT_TRUE(s.wait_for_row(25, status)) << s.dump();
        EXPECT_EQ(s.text(25), status + blanks(80 - status.size()));
        for (int y = 1; y <= 24; ++y)
            EXPECT_EQ(s.text(y), blanks(80)) << "row " << y;
        leave(s);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
    EXPECT_EQ(read_file("empty.txt"), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

TEST_F(editor_start, refuses_a_file_of_more_than_14000_lines)
{
    std::string bytes;
    for (int i = 0; i < 14001; ++i)
        bytes += "x\r\n";
    write_file("big.txt", bytes);
    pty_session s(options({"big.txt"}));
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 1);
    expect_terminal_restored(s);
    const std::string out = s.output();
    // The word ends its line: the message that follows stands on its own.
    const size_t error = out.find("ERROR\a\r\n");
    ASSERT_NE(error, std::string::npos) << out;
    const size_t message = out.find("BIG.TXT");
    ASSERT_NE(message, std::string::npos) << out;
    EXPECT_NE(out.find("14000", message), std::string::npos) << out;
    EXPECT_NE(s.dump().find("ERROR\norv: "), std::string::npos) << s.dump();
    // The program ends before its first frame: the set-up, which goes out
    // with that frame, never does, and the shell's screen is as it was.
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[?1049l"), std::string::npos) << out;
    EXPECT_EQ(read_file("big.txt"), bytes);
}

TEST_F(editor_start, refuses_a_name_longer_than_127_characters_without_taking_the_terminal)
{
    const std::string name(128, 'n');
    pty_session s(options({name}));
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 2);
    const std::string out = s.output();
    EXPECT_NE(out.find("127"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "the screen was never taken over";
    EXPECT_EQ(out.find(name), std::string::npos) << "one short line, not the name";
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

TEST_F(editor_start, takes_a_name_of_exactly_127_characters)
{
    const std::string name(127, 'n');
    pty_session s(options({name}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, std::string(79, 'N'))) << s.dump();
    EXPECT_EQ(s.text(25, 80, 80), " ");
    leave(s);
}

}  // namespace
