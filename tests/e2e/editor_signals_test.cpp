// The editor ended or interrupted from outside, in a pseudo-terminal: a
// hang-up or SIGTERM after an edit leaves the document in a .save file
// beside it (never over a file), an unchanged document leaves nothing, and
// stopping, continuing and resizing bring the same screen back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const orv_path = ORV_BUILD_DIR "/orv";
const std::string alt_s = "\x1bs", alt_x = "\x1bx";

// Everything the terminal shows of one moment.
struct screen_copy {
    std::vector<vt_cell> cells;
    vt_cursor cursor;
};

bool same_cells(const screen_copy& a, const screen_copy& b, std::string& where)
{
    for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i) {
        const vt_cell &p = a.cells[i], &q = b.cells[i];
        if (p.ch != q.ch || p.fg != q.fg || p.bg != q.bg || p.blink != q.blink || p.reverse != q.reverse) {
            where = "cell " + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1);
            return false;
        }
    }
    if (a.cells.size() != b.cells.size()) {
        where = "screen size";
        return false;
    }
    if (a.cursor.x != b.cursor.x || a.cursor.y != b.cursor.y || a.cursor.visible != b.cursor.visible ||
        a.cursor.shape != b.cursor.shape) {
        where = "cursor";
        return false;
    }
    return true;
}

class editor_signals : public scratch_folder {
protected:
    // The editor on a document; standard error goes to the file "err" in
    // dir when asked, so that it can be read after a hang-up.
    pty_options options(const std::vector<std::string>& args, bool stderr_to_file = false)
    {
        pty_options o;
        if (stderr_to_file) {
            o.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ORV_TEST_ERR\"", orv_path};
            o.env.push_back({"ORV_TEST_ERR", (dir / "err").string()});
        } else {
            o.argv = {orv_path};
        }
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env.push_back({"DOS_DRIVE_C", dir.string()});
        o.cwd = dir.string();
        return o;
    }

    static screen_copy copy_of(pty_session& s)
    {
        screen_copy c;
        s.with_screen([&](const vt_screen& vt) {
            for (int y = 1; y <= 25; ++y)
                for (int x = 1; x <= 80; ++x)
                    c.cells.push_back(vt.cell(x, y));
            c.cursor = vt.cursor();
        });
        return c;
    }

    static void expect_restored(pty_session& s)
    {
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        EXPECT_TRUE(s.cursor().visible);
    }
};

TEST_F(editor_signals, hangup_after_an_edit_leaves_the_document_in_a_save_file)
{
    write_file("doc.txt", "hello\r\nworld\r\n");
    pty_session s(options({"DOC.TXT"}, true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("X\x1b[B\x1b[F!");  // X at the start, then ! at the end of line 2
    ASSERT_TRUE(s.wait_for_row(2, "world!"));
    ASSERT_TRUE(s.wait_quiet(100));
    const size_t before = s.output_size();
    s.signal(SIGHUP);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGHUP);
    // The terminal is gone: nothing more is written to it.
    EXPECT_EQ(s.output().substr(before), "");

    EXPECT_EQ(read_file("doc.txt.save"), "Xhello\r\nworld!\r\n");
    EXPECT_EQ(read_file("doc.txt"), "hello\r\nworld\r\n");
    EXPECT_EQ(read_file("err"), "orv: the changed document was saved as " + (dir / "doc.txt.save").string() + "\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.save", "err"}));
}

TEST_F(editor_signals, sigterm_after_an_edit_saves_restores_and_names_the_file_on_the_normal_screen)
{
    write_file("doc.txt", "hello\r\n");
    pty_session s(options({"DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("\x1b[F\r");  // End, Enter: a new empty line
    ASSERT_TRUE(s.wait_for_row(25, "ROW:2"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    expect_restored(s);
    EXPECT_NE(s.dump().find("orv: the changed document was saved as " + (dir / "doc.txt.save").string()),
              std::string::npos)
        << s.dump();
    EXPECT_EQ(read_file("doc.txt.save"), "hello\r\n\r\n");
    EXPECT_EQ(read_file("doc.txt"), "hello\r\n");
}

// Every other signal whose default action ends the editor does what
// SIGTERM does. (From outside: raw mode has no signal keys.)
TEST_F(editor_signals, every_ending_signal_rescues_restores_and_ends_with_128_plus_the_signal)
{
    const struct {
        const char* name;
        int number;
    } endings[] = {
        {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},     {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},     {"SIGXCPU", SIGXCPU},     {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},     {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT},
        {"SIGIO", SIGIO},         {"SIGRTMIN", SIGRTMIN},   {"SIGRTMAX", SIGRTMAX},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        write_file("doc.txt", "hello\r\n");
        pty_session s(options({"DOC.TXT"}));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(1, "hello"));
        s.send("\x1b[F!");
        ASSERT_TRUE(s.wait_for_row(1, "hello!"));
        s.signal(e.number);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 128 + e.number);
        expect_restored(s);
        EXPECT_NE(s.dump().find("orv: the changed document was saved as " + (dir / "doc.txt.save").string()),
                  std::string::npos)
            << s.dump();
        EXPECT_EQ(read_file("doc.txt.save"), "hello!\r\n");
        EXPECT_EQ(read_file("doc.txt"), "hello\r\n");
        std::filesystem::remove(dir / "doc.txt.save");
    }
}

// A terminal that takes no more bytes (it hangs): the editor waits for it,
// yet a SIGTERM or SIGHUP rescues the document and ends it.
TEST_F(editor_signals, a_terminal_that_takes_nothing_does_not_stop_the_rescue)
{
    // Full rows of mixed letters, so that each repaint is large.
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "hello ";
        for (int j = 0; j < 70; ++j)
            text += static_cast<char>('a' + (i * 7 + j * j) % 26);
        text += "\r\n";
    }
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        write_file("doc.txt", text);
        pty_session s(options({"DOC.TXT"}, true));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(1, "hello"));
        s.send("X");
        ASSERT_TRUE(s.wait_for_row(1, "Xhello"));
        ASSERT_TRUE(s.wait_quiet(100));
        s.stop_draining();
        for (int i = 0; i < 30; ++i) {  // a repaint each, until the pty holds no more
            s.resize(i % 2 ? 25 : 26, 80);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.send("Y");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_GT(s.unread_input(), 0) << "the editor does not wait for the terminal";
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 128 + sig);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        s.resume_draining();
        // Y, typed while the editor waited for the terminal, is read before
        // the signal is handled, as keys always are.
        EXPECT_EQ(read_file("doc.txt.save"), "XY" + text);
        EXPECT_EQ(read_file("err"), "orv: the changed document was saved as " + (dir / "doc.txt.save").string() + "\n");
        EXPECT_EQ(read_file("doc.txt"), text);
        std::filesystem::remove(dir / "doc.txt.save");
    }
}

// As a session's end sends them: SIGTERM and SIGHUP together, and the
// shell's SIGHUP again. One rescue.
TEST_F(editor_signals, ending_signals_close_together_rescue_once)
{
    write_file("doc.txt", "hello\r\n");
    pty_session s(options({"DOC.TXT"}, true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("\x1b[3~");  // Del
    ASSERT_TRUE(s.wait_for_row(1, "ello"));
    ASSERT_TRUE(s.wait_quiet(100));
    s.signal(SIGTERM);
    s.signal(SIGHUP);
    s.signal(SIGHUP);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(s.exit_code() == 128 + SIGTERM || s.exit_code() == 128 + SIGHUP) << s.exit_code();
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    EXPECT_EQ(read_file("doc.txt.save"), "ello\r\n");
    EXPECT_EQ(read_file("err"), "orv: the changed document was saved as " + (dir / "doc.txt.save").string() + "\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.save", "err"}));
}

// SIGXFSZ does not end the editor: a save past the file size limit fails
// with its reason in the failure box, and the editor goes on. SIGPIPE is
// ignored as well.
TEST_F(editor_signals, a_save_past_the_file_size_limit_fails_with_its_reason)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + " of a document larger than the limit\r\n";
    write_file("doc.txt", text);
    pty_options o = options({});
    // The shell's ulimit -f counts blocks of 512 bytes.
    o.argv = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" DOC.TXT", orv_path};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "line 0"));
    s.signal(SIGPIPE);
    s.send("!");
    ASSERT_TRUE(s.wait_for_row(1, "!line 0"));
    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_text("[ FILENAME ]"));
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("[ ERROR ]")) << s.dump();
    EXPECT_TRUE(s.wait_for_text(std::strerror(EFBIG))) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.contains("[ ERROR ]"); }));
    EXPECT_EQ(read_file("doc.txt"), text);
    s.send(alt_x + "n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s);
}

TEST_F(editor_signals, an_unchanged_document_leaves_no_save_file)
{
    write_file("doc.txt", "hello\r\n");
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        pty_session s(options({"DOC.TXT"}));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(1, "hello"));
        s.send("\x1b[C\x1b[B");  // moving is no change
        ASSERT_TRUE(s.wait_for_row(25, "COL:2"));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 128 + sig);
        EXPECT_EQ(s.dump().find("orv:"), std::string::npos) << s.dump();
        EXPECT_EQ(names(), std::vector<std::string>{"doc.txt"});
    }
}

TEST_F(editor_signals, a_signal_while_a_dialog_is_open_rescues_the_document_itself)
{
    write_file("doc.txt", "hello\r\n");
    pty_session s(options({"DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("\x1b[Fthere");
    ASSERT_TRUE(s.wait_for_row(1, "hellothere"));
    // The name box edits its text in the editor's scratch line.
    s.send(alt_s + "\x7f\x7f\x7fXYZ");
    ASSERT_TRUE(s.wait_for_text("DOC.XYZ"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    expect_restored(s);
    EXPECT_EQ(read_file("doc.txt.save"), "hellothere\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.save"}));
}

TEST_F(editor_signals, existing_save_files_are_never_replaced)
{
    write_file("doc.txt", "hello\r\n");
    write_file("doc.txt.save", "an older rescue\r\n");
    write_file("doc.txt.save.1", "another\r\n");
    pty_session s(options({"DOC.TXT"}, true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("\x1b[3~");  // Del
    ASSERT_TRUE(s.wait_for_row(1, "ello"));
    s.signal(SIGHUP);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(read_file("doc.txt.save"), "an older rescue\r\n");
    EXPECT_EQ(read_file("doc.txt.save.1"), "another\r\n");
    EXPECT_EQ(read_file("doc.txt.save.2"), "ello\r\n");
    EXPECT_EQ(read_file("err"), "orv: the changed document was saved as " + (dir / "doc.txt.save.2").string() + "\n");
}

TEST_F(editor_signals, an_unnamed_document_is_saved_as_orv_save_in_the_current_directory)
{
    pty_session s(options({}));
    ASSERT_TRUE(s.wait_for_screen());
    s.send("typed\n");  // Ctrl-J is typed into the line, and saved as a line end
    ASSERT_TRUE(s.wait_for_row(25, "COL:7"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    EXPECT_EQ(read_file("orv.save"), "typed\r\n\r\n");
    expect_restored(s);
}

TEST_F(editor_signals, a_document_whose_directory_is_gone_is_saved_in_the_current_directory)
{
    std::filesystem::create_directory(dir / "sub");
    write_file("sub/doc.txt", "hello\r\n");
    pty_session s(options({"SUB\\DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("!");
    ASSERT_TRUE(s.wait_for_row(1, "!hello"));
    std::filesystem::remove_all(dir / "sub");
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(read_file("orv.save"), "!hello\r\n");
    EXPECT_NE(s.dump().find("saved as " + (dir / "orv.save").string()), std::string::npos) << s.dump();
}

TEST_F(editor_signals, a_saved_document_needs_no_rescue_and_alt_x_still_asks)
{
    write_file("doc.txt", "hello\r\n");
    pty_session s(options({"DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("ab");
    ASSERT_TRUE(s.wait_for_row(1, "abhello"));
    s.send(alt_s);
    ASSERT_TRUE(s.wait_for_text("[ FILENAME ]"));
    s.send("\r");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.contains("[ FILENAME ]"); }));
    ASSERT_TRUE(s.wait_quiet(100));
    EXPECT_EQ(read_file("doc.txt"), "abhello\r\n");
    // Nothing changed since the save: the exit question comes all the same.
    s.send(alt_x);
    ASSERT_TRUE(s.wait_for_text("Save Document?"));
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.contains("Save Document?"); }));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.bak", "doc.txt"}));
}

TEST_F(editor_signals, stop_and_continue_bring_the_same_screen_back)
{
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "line " + std::to_string(i) + " of the document\r\n";
    write_file("doc.txt", text);
    pty_session s(options({"DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "line 1 of"));
    // An edit, a marked block and the cursor away from the corner.
    s.send("\x1b[B\x1b[BNEW \x0b" "b\x1b[B\x1b[B\x1b[C\x0bk\x1b[2~");
    ASSERT_TRUE(s.wait_for_row(3, "NEW line 3"));
    ASSERT_TRUE(s.wait_quiet(200));
    const screen_copy before = copy_of(s);

    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_stopped());
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.alt_screen(); }));
    expect_restored(s);

    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(3, "NEW line 3"));
    ASSERT_TRUE(s.wait_quiet(200));
    EXPECT_TRUE(tty_is_raw(s.tty_modes()));
    std::string where;
    EXPECT_TRUE(same_cells(before, copy_of(s), where)) << where << "\n" << s.dump();

    // And the editor goes on where it was.
    s.send("Z");
    ASSERT_TRUE(s.wait_for_row(5, "Z"));
    s.send(alt_x + "n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s);
}

TEST_F(editor_signals, resizing_repaints_and_the_old_size_shows_the_same_screen)
{
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += std::string(static_cast<size_t>(i * 3), static_cast<char>('a' + i % 26)) + "\r\n";
    write_file("doc.txt", text);
    pty_session s(options({"DOC.TXT"}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "ROW:1"));
    s.send("\x1b[B\x1b[B\x1b[C");
    ASSERT_TRUE(s.wait_for_row(25, "COL:2"));
    ASSERT_TRUE(s.wait_quiet(200));
    const screen_copy before = copy_of(s);

    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) {
        if (vt.rows() != 30 || vt.cols() != 100 || vt.text(25).find("ROW:3") == std::string::npos)
            return false;
        for (int y = 1; y <= 30; ++y)
            for (int x = 1; x <= 100; ++x)
                if ((x > 80 || y > 25) && vt.cell(x, y).ch != U' ')
                    return false;
        return true;
    })) << s.dump();

    s.resize(20, 60);  // too small: what fits, and the notice
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return vt.rows() == 20 && vt.text(1, 1, 3) == "bbb"; }))
        << s.dump();

    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_row(25, "ROW:3"));
    ASSERT_TRUE(s.wait_quiet(200));
    std::string where;
    EXPECT_TRUE(same_cells(before, copy_of(s), where)) << where << "\n" << s.dump();

    s.send(alt_x + "n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
