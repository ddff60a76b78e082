// The kitty keyboard protocol end to end: the pseudo-terminal answers the
// query as a terminal with the protocol does and keeps the flags pushed on
// each screen. The flag goes on once the answer came and off on every way
// out; with it on, Ctrl-Backspace, Backspace, a lone Esc and Alt keys are
// exact in the editor whatever the erase character. A terminal without the
// protocol gets no push and no pop, and a slow or mute one does not hold
// up the start.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";
const char* const orv_path = ORV_BUILD_DIR "/orv";

const std::string query = "\x1b[?u\x1b[c", push = "\x1b[>1u", pop = "\x1b[<u";
const std::string leave_alt = "\x1b[?1049l", enter_alt = "\x1b[?1049h";

pty_options demo(bool kitty)
{
    pty_options o;
    o.argv = {demo_path};
    o.kitty_keyboard = kitty;
    return o;
}

// The program asked, and pushed the flag for the alternate screen only.
void expect_pushed(pty_session& s)
{
    ASSERT_TRUE(s.wait_for_output(push)) << s.output();
    const std::string out = s.output();
    EXPECT_LT(out.find(enter_alt), out.find(query));
    EXPECT_LT(out.find(query), out.find(push));
    EXPECT_EQ(s.kitty_depth(true), 1);
    EXPECT_EQ(s.kitty_flags(true), 1);
    EXPECT_EQ(s.kitty_depth(false), 0);
}

// The last push was popped again, before leaving the alternate screen.
void expect_popped(pty_session& s)
{
    const std::string out = s.output();
    const size_t pushed = out.rfind(push), popped = out.rfind(pop), left = out.rfind(leave_alt);
    ASSERT_NE(pushed, std::string::npos);
    ASSERT_NE(popped, std::string::npos) << "the flag was left on";
    EXPECT_GT(popped, pushed);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(popped, left) << "popped on the normal screen's stack";
    EXPECT_EQ(s.kitty_depth(true), 0);
    EXPECT_EQ(s.kitty_depth(false), 0);
    EXPECT_EQ(s.kitty_flags(false), 0);
}

// --- every way out --------------------------------------------------------

struct way_out {
    const char* name;
    const char* keys;  // nullptr: the signal from outside
    int signal;        // the signal that ends it, 0 for an exit
    int status;        // the exit status, when it exits
};

void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class kitty_ways_out : public ::testing::TestWithParam<way_out> {};

TEST_P(kitty_ways_out, the_flag_is_popped)
{
    const way_out w = GetParam();
    pty_session s(demo(true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    expect_pushed(s);
    if (w.keys)
        s.send(w.keys);
    else
        s.signal(w.signal);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    if (w.keys && w.signal == 0) {
        EXPECT_EQ(s.exit_code(), w.status);
    } else if (w.signal == SIGTERM || w.signal == SIGINT || w.signal == SIGQUIT) {
        EXPECT_EQ(s.exit_code(), 128 + w.signal);
    } else {
        EXPECT_EQ(s.exit_signal(), w.signal);
    }
    expect_popped(s);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

INSTANTIATE_TEST_SUITE_P(ways, kitty_ways_out,
                         ::testing::Values(way_out{"end", "\x11x", 0, 0}, way_out{"status", "\x11" "e7", 0, 7},
                                           way_out{"sigterm", nullptr, SIGTERM, 0},
                                           way_out{"sigint", nullptr, SIGINT, 0},
                                           way_out{"sigquit", nullptr, SIGQUIT, 0},
                                           way_out{"segv", "\x11" "c", SIGSEGV, 0},
                                           way_out{"abort", "\x11" "a", SIGABRT, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Single cases; a case that needs a file has it in the scratch folder.
class kitty : public scratch_folder {};

TEST_F(kitty, sighup_writes_nothing_not_even_the_pop)
{
    pty_session s(demo(true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    expect_pushed(s);
    ASSERT_TRUE(s.wait_quiet(100));
    const size_t before = s.output_size();
    s.signal(SIGHUP);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGHUP);
    EXPECT_EQ(s.output().substr(before), "");
}

TEST_F(kitty, stop_pops_the_flag_and_continue_pushes_it_again)
{
    pty_session s(demo(true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    expect_pushed(s);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s.signal(SIGTSTP);
        ASSERT_TRUE(s.wait_stopped());
        ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.alt_screen(); }));
        expect_popped(s);

        const size_t before = s.output_size();
        s.signal(SIGCONT);
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_output(push, before)) << s.output().substr(before);
        const std::string again = s.output().substr(before);
        EXPECT_LT(again.find(enter_alt), again.find(push));
        EXPECT_EQ(again.find(query), std::string::npos) << "asked once only";
        EXPECT_EQ(s.kitty_depth(true), 1);
        // The keys are read the protocol's way again.
        s.send("\x1b[127;5u");
        const std::string count = "COUNT " + std::to_string(round + 1) + " ";
        ASSERT_TRUE(s.wait_for([&](const vt_screen& vt) {
            return vt.text(24).rfind("KEY 7F ", 0) == 0 && vt.text(24).find(count) != std::string::npos;
        })) << s.text(24);
    }
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_popped(s);
}

TEST_F(kitty, sigstop_and_sigcont_leave_one_flag_pushed)
{
    pty_session s(demo(true));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    expect_pushed(s);
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_stopped());
    const size_t before = s.output_size();
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_output("screen_demo: colours", before));
    ASSERT_TRUE(s.wait_for_output(push, before));
    EXPECT_EQ(s.kitty_depth(true), 1);
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_popped(s);
}

// --- terminals without the protocol, slow and mute ones --------------------------

TEST_F(kitty, a_terminal_without_the_protocol_gets_no_push_and_no_pop)
{
    // It answers the device attributes request only.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        pty_session s(demo(false));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
        ASSERT_TRUE(s.wait_for_output(query));
        // Plain decoding: a lone ESC is Esc after its wait, ESC x is Alt-X.
        s.send("\x1b");
        ASSERT_TRUE(s.wait_for_row(24, "KEY 1B ")) << s.text(24);
        s.send("\x1bx");
        ASSERT_TRUE(s.wait_for_row(24, "KEY 00 2D")) << s.text(24);
        if (way == 0) {
            s.send("\x11x");
        } else if (way == 1) {
            s.signal(SIGTERM);
        } else {
            s.signal(SIGTSTP);
            ASSERT_TRUE(s.wait_stopped());
            const size_t before = s.output_size();
            s.signal(SIGCONT);
            ASSERT_TRUE(s.wait_for_output("screen_demo: colours", before));
            s.send("\x11x");
        }
        ASSERT_TRUE(s.wait_exit());
        const std::string out = s.output();
        EXPECT_EQ(out.find(push), std::string::npos);
        EXPECT_EQ(out.find(pop), std::string::npos);
        EXPECT_EQ(out.find("\x1b[>"), std::string::npos);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    }
}

TEST_F(kitty, a_slow_terminal_does_not_hold_up_the_start_and_its_answer_counts_later)
{
    pty_options o = demo(true);
    o.hold_answers = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61")) << s.text(24);
    EXPECT_EQ(s.output().find(push), std::string::npos);

    const size_t before = s.output_size();
    s.release_answers();
    // The answer is read with the next keys.
    s.send("b");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 62")) << s.text(24);
    ASSERT_TRUE(s.wait_for_output(push, before));
    EXPECT_EQ(s.kitty_depth(true), 1);
    s.send("\x1b[27u");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 1B ")) << s.text(24);
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_popped(s);
}

TEST_F(kitty, a_mute_terminal_still_gets_a_working_program)
{
    pty_options o = demo(true);
    o.hold_answers = true;  // and never given
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("\x1b[A");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 00 48")) << s.text(24);
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.output().find(push), std::string::npos);
    EXPECT_EQ(s.output().find(pop), std::string::npos);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

// A program that ends before its first frame (here: a file too big to
// load) has asked nothing: the question goes out with that frame. Nothing
// reaches the shell, where an answer would show and be read as typed text.
// (A program that ends right after its first frame reads the answers on
// the way out: terminal_modes tests that.)
TEST_F(kitty, answers_to_a_program_that_ends_at_once_do_not_reach_the_shell)
{
    std::string big;
    for (int i = 0; i < 14001; ++i)
        big += "x\r\n";
    write_file("big.txt", big);
    for (bool kitty : {false, true}) {
        SCOPED_TRACE(kitty);
        pty_options o;
        // After the program: what is left to read, within half a second.
        o.argv = {"/bin/sh", "-c",
                  std::string(orv_path) +
                      " big.txt; st=$?; stty -icanon -echo min 0 time 5; "
                      "printf 'left:%s:status %d\\n' \"$(head -c 64 | od -An -tx1 | tr -d ' \\n')\" $st"};
        o.env = {{"DOS_DRIVE_C", dir.string()}};
        o.cwd = dir.string();
        o.kitty_keyboard = kitty;
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        const std::string out = s.output();
        EXPECT_EQ(out.find(query), std::string::npos) << out;
        EXPECT_EQ(out.find(enter_alt), std::string::npos) << out;
        EXPECT_NE(out.find("left::status 1"), std::string::npos) << out;
        EXPECT_EQ(out.find("^["), std::string::npos) << out;
    }
}

// --- the editor with the protocol on ------------------------------------------------

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

std::string status(int row, int column)
{
    return "DOC.TXT     ROW:" + std::to_string(row) + "  COL:" + std::to_string(column);
}

// Waits until row 1 reads `line` (UTF-8) and the status row `state`.
bool shows(pty_session& s, const std::string& line, const std::string& state)
{
    return s.wait_for([&](const vt_screen& v) {
        const std::string row = v.text(1);
        return row.rfind(line, 0) == 0 && row.find_first_not_of(' ', line.size()) == std::string::npos &&
               v.text(25) == padded(state);
    });
}

// The erase character of the terminal the editor starts in.
class kitty_editor : public scratch_folder, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { write_file("doc.txt", "one two three\r\n"); }
};

TEST_P(kitty_editor, backspace_ctrl_backspace_esc_and_alt_are_exact)
{
    pty_options o;
    o.argv = {"/bin/sh", "-c", std::string("stty erase ") + GetParam() + " && exec " + orv_path + " doc.txt"};
    o.env = {{"DOS_DRIVE_C", dir.string()}};
    o.cwd = dir.string();
    o.kitty_keyboard = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(shows(s, "one two three", status(1, 1))) << s.dump();
    expect_pushed(s);

    s.send("\x1b[F");  // End
    ASSERT_TRUE(shows(s, "one two three", status(1, 14))) << s.dump();
    // Backspace as the protocol reports it, and as the plain byte it keeps:
    // one character each.
    s.send("\x1b[127u");
    ASSERT_TRUE(shows(s, "one two thre", status(1, 13))) << s.dump();
    s.send("\x7f");
    ASSERT_TRUE(shows(s, "one two thr", status(1, 12))) << s.dump();
    // Ctrl-Backspace deletes to the start of the line.
    s.send("\x1b[D\x1b[D\x1b[D\x1b[127;5u");
    ASSERT_TRUE(shows(s, "thr", status(1, 1))) << s.dump();
    // Esc is typed in at once, even with a letter right behind it (which
    // plain decoding takes for Alt and the letter).
    s.send("\x1b[27ux");
    ASSERT_TRUE(shows(s, "\u2190xthr", status(1, 3))) << s.dump();
    s.send("\x1b[27u");
    ASSERT_TRUE(shows(s, "\u2190x\u2190thr", status(1, 4))) << s.dump();
    // Alt-X as the protocol reports it: the exit question.
    s.send("\x1b[120;3u");
    ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
    s.send("n");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 0);
    expect_popped(s);
}

INSTANTIATE_TEST_SUITE_P(erase, kitty_editor, ::testing::Values("^?", "^H"),
                         [](const auto& info) { return std::string(info.param) == "^H" ? "ctrl_h" : "del"; });

}  // namespace
