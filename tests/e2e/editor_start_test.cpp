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
#include <map>
#include <string>
#include <vector>

#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {


// Runs the real orv program in a pseudo-terminal and judges it by the screen, its raw output, its
// exit status and the files left in the scratch folder. The tests that expect a document wait for
// the first screen and then for row 25 before comparing rows, and end through leave(), which
// answers the save prompt and checks the terminal. The tests that expect a refusal send no keys:
// they wait for the exit and then look at the output and the terminal modes. Every run gets its
// arguments and drive C: from options(), so file names on the command line refer to the test's own
// folder.
std::string blanks(size_t n) { return std::string(n, ' '); }

class editor_start : public scratch_folder {
protected:
    // orv with the arguments, drive C: the test's directory and current.
    pty_options options(const std::vector<std::string>& args) { return orv_in(dir, args); }

    // Leaves with Alt-X and "N" (no save) and checks the terminal was given
    // back: the normal screen, cooked modes, status 0.
    static void leave(pty_session& s)
    {
        // A terminal sends Alt-X as ESC followed by x. The hex escape ends before the x, which is
        // no hex digit.
        s.send("\x1bx");
        // A failed ASSERT returns from leave() only; the calling test goes on, so in a loop the
        // next case still runs. The answer is sent only once the prompt shows.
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

    // With an empty name the row begins with the five blanks.
    static std::string status_row(const std::string& name) { return name + "     ROW:1  COL:1"; }
};

TEST_F(editor_start, shows_the_first_24_lines_and_the_status_row_in_light_grey_on_black)
{
    std::string bytes;
    std::vector<std::string> lines;
    // Thirty lines are more than the 24 text rows, so the last six must stay off the screen.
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
                // These ASSERTs leave the lambda at the first wrong cell, which avoids a failure
                // for each of the 2000 cells.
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
    // The folder has to exist so that in the last case only the file is missing.
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {"no argument", {}, ""},
        {"a missing file", {"missing.txt"}, "MISSING.TXT"},
        {"an empty file", {"empty.txt"}, "EMPTY.TXT"},
        {"a missing file in a folder", {"sub\\new.txt"}, "SUB\\NEW.TXT"},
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
    // An empty listing shows that opening and leaving made no file in the folder, whatever its
    // name.
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{});
}

// A file the editor cannot hold whole is refused before the terminal is
// touched: one line on standard error, status 1, not one byte of set-up,
// and the file as it was.
TEST_F(editor_start, refuses_a_file_it_cannot_hold_whole_without_taking_the_terminal)
{
    using namespace std::string_literals;
    // Each line takes 3 bytes, so 14000 of them fill offsets 0 to 41999 and the next line begins
    // at 42000, the offset the message must name.
    std::string lines_14000;
    for (int i = 0; i < 14000; ++i)
        lines_14000 += "x\r\n";
    // The s suffix keeps the bytes after the NUL, where a plain C string would end. The NUL
    // follows "abc", CR, LF and "de", hence offset 7.
    write_file("nul.txt", "abc\r\nde\0f\r\n"s);
    // The Ctrl-Z is at offset 5; its own CR LF takes 6 and 7, so the text that would be lost
    // starts at 8.
    write_file("after.txt", "abc\r\n\x1a\r\nmore\r\n");
    write_file("big.txt", lines_14000 + "the 14001st\r\n");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // Nothing ever writes to this pipe. A blocking open for reading would wait forever, so the
    // exit also shows that the editor does not hang on it.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string arg;
        std::string line;  // on standard error
    } cases[] = {
        {"a NUL byte", "nul.txt",
         "orv: NUL.TXT: a NUL byte at offset 7; the editor holds text without NUL bytes and will not open it"},
        {"text after a Ctrl-Z", "after.txt",
         "orv: AFTER.TXT: text at offset 8 after the Ctrl-Z at offset 5 that ends the text; the editor would drop "
         "that text and will not open it"},
        {"a 14001st line", "big.txt",
         "orv: BIG.TXT: more than 14000 lines (line 14001 begins at offset 42000); the editor holds at most 14000 "
         "lines and will not open it"},
        {"a directory", "sub", "orv: SUB: a directory, not a file; the editor edits text files and will not open it"},
        {"a FIFO", "pipe",
         "orv: PIPE: a FIFO, not a regular file; the editor reads a document whole from a regular file and will not "
         "open it"},
        {"a device", "d:\\null",
         "orv: D:\\NULL: a character device, not a regular file; the editor reads a document whole from a regular "
         "file and will not open it"},
        {"a read error", "p:\\mem",
         "orv: P:\\MEM: a read error at offset 0 (Input/output error); the editor opens only a file it can read "
         "whole and will not open it"},
    };
    std::map<std::string, std::string> before;
    // Only regular files are read back: reading the pipe here would block the test itself.
    for (const auto& name : names())
        if (std::filesystem::is_regular_file(dir / name))
            before[name] = read_file(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pty_options o = options({c.arg});
        o.env.push_back({"DOS_DRIVE_D", "/dev"});
        // /proc/self is resolved by the process that opens it, so P:\MEM is the editor's own
        // memory. Offset 0 is not mapped there, and the read fails with an I/O error.
        o.env.push_back({"DOS_DRIVE_P", "/proc/self"});
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 1);
        // Standard error is the terminal too; its line end comes out as CR LF.
        EXPECT_EQ(s.output(), c.line + "\r\n") << "nothing but the one line";
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    }
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(read_file(name), bytes) << name;
    // The full listing also catches any file a refused start might leave behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"after.txt", "big.txt", "nul.txt", "pipe", "sub"}));
}

// A file the user may write but not read. The editor runs as a user other
// than root when the tests run as root, who may read anything.
TEST_F(editor_start, refuses_a_file_it_may_not_read)
{
    write_file("secret.txt", "the text\r\n");
    ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0200), 0);
    pty_options o = options({"secret.txt"});
    // Root passes the permission check whatever the mode bits say, so the refusal can only be seen
    // from another user.
    if (geteuid() == 0) {
        // The other user needs search permission on the folder to reach the file at all.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        // As owner of the file, user 65534 falls under the owner bits of 0200: write, but no read.
        ASSERT_EQ(chown((dir / "secret.txt").c_str(), 65534, 65534), 0);
        // Put in front, setpriv changes the user and group, drops the extra groups and then runs
        // the original command line.
        o.argv.insert(o.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    pty_session s(o);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(s.output(), "orv: SECRET.TXT: the file cannot be read (Permission denied); the editor opens only a "
                          "file it can read whole and will not open it\r\n");
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    // The read permission must come back before the test, when not run as root, can read the file.
    chmod((dir / "secret.txt").c_str(), 0600);
    EXPECT_EQ(read_file("secret.txt"), "the text\r\n");
}

TEST_F(editor_start, refuses_a_name_longer_than_127_characters_without_taking_the_terminal)
{
    const std::string name(128, 'n');
    pty_session s(options({name}));
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    // A name that is too long ends with status 2, unlike the refused files above, which end with
    // 1.
    EXPECT_EQ(s.exit_code(), 2);
    const std::string out = s.output();
    EXPECT_NE(out.find("127"), std::string::npos) << out;
    // This sequence switches to the alternate screen, so its absence shows that set-up never
    // began.
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "the screen was never taken over";
    EXPECT_EQ(out.find(name), std::string::npos) << "one short line, not the name";
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

TEST_F(editor_start, takes_a_name_of_exactly_127_characters)
{
    const std::string name(127, 'n');
    pty_session s(options({name}));
    ASSERT_TRUE(s.wait_for_screen());
    // The name alone is wider than the screen: 79 of its 127 characters show, in upper case, and
    // column 80 stays blank.
    ASSERT_TRUE(s.wait_for_row(25, std::string(79, 'N'))) << s.dump();
    EXPECT_EQ(s.text(25, 80, 80), " ");
    leave(s);
}

}  // namespace
