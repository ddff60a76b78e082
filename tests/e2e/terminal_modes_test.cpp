// The user's terminal given back as it was: the modes the set-up changes
// and the cursor style are asked before the set-up, and every way out gives
// back what the terminal said; a terminal that says nothing gets the usual
// defaults. The questions never hold up the start.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

// A terminal whose user had everything the other way round: Alt sending
// ESC, bracketed paste on, autowrap off, the cursor hidden, a steady
// underline.
const std::vector<std::pair<int, int>> reported = {
    {1036, 1}, {1039, 2}, {2004, 1}, {7, 2}, {25, 2}, {1049, 2},
};
constexpr int reported_style = 4;

pty_options answering_demo()
{
    pty_options o;
    o.argv = {demo_path};
    o.answers_state = true;
    o.mode_states = reported;
    o.cursor_style_state = reported_style;
    return o;
}

// The modes as the terminal reported them before the start.
void expect_as_reported(pty_session& s)
{
    EXPECT_EQ(s.dec_mode(1036), 1);
    EXPECT_EQ(s.dec_mode(1039), 0);
    EXPECT_EQ(s.dec_mode(2004), 1);
    EXPECT_EQ(s.dec_mode(7), 0);
    EXPECT_EQ(s.dec_mode(25), 0);
    EXPECT_EQ(s.dec_mode(1049), 0);
    EXPECT_EQ(s.cursor_style(), reported_style);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

// While the program runs, its own set-up is in force.
void expect_set_up(pty_session& s)
{
    EXPECT_EQ(s.dec_mode(1036), 1);
    EXPECT_EQ(s.dec_mode(2004), 1);
    EXPECT_EQ(s.dec_mode(7), 0);
    EXPECT_EQ(s.dec_mode(1049), 1);
}

struct way_out {
    const char* name;
    const char* keys;  // nullptr: the signal
    int signal;
};

void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class terminal_modes_ways : public ::testing::TestWithParam<way_out> {};

TEST_P(terminal_modes_ways, give_back_what_the_terminal_reported)
{
    const way_out w = GetParam();
    pty_session s(answering_demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("a");  // the answers are read with the keys
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    expect_set_up(s);
    if (w.keys)
        s.send(w.keys);
    else
        s.signal(w.signal);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    expect_as_reported(s);
}

INSTANTIATE_TEST_SUITE_P(ways, terminal_modes_ways,
                         ::testing::Values(way_out{"end", "\x11x", 0}, way_out{"sigterm", nullptr, SIGTERM},
                                           way_out{"sigint", nullptr, SIGINT}, way_out{"segv", "\x11" "c", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(terminal_modes, a_program_that_ends_at_once_gives_them_back_too)
{
    pty_session s(answering_demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.send("\x11x");  // before any key was read: the answers are read on the way out
    ASSERT_TRUE(s.wait_exit());
    expect_as_reported(s);
}

TEST(terminal_modes, stop_gives_them_back_and_continue_sets_up_again)
{
    pty_session s(answering_demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_stopped());
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.alt_screen(); }));
    expect_as_reported(s);
    const size_t before = s.output_size();
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    expect_set_up(s);
    EXPECT_EQ(s.output().find("$p", before), std::string::npos) << "asked once only";
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_as_reported(s);
}

TEST(terminal_modes, a_slow_terminal_does_not_hold_up_the_start_and_its_answers_count_later)
{
    pty_options o = answering_demo();
    o.hold_answers = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    s.release_answers();
    s.send("b");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 62"));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_as_reported(s);
}

// The user's alternate screen (the program was started from another
// full-screen program) stays.
TEST(terminal_modes, an_alternate_screen_shown_before_is_not_left)
{
    pty_options o = answering_demo();
    o.mode_states = {{1049, 1}};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.dec_mode(1049), 1);
    EXPECT_EQ(s.dec_mode(7), 1) << "not said: the default";
}

TEST(terminal_modes, a_terminal_that_does_not_answer_gets_the_defaults)
{
    for (bool refuses_style : {false, true}) {
        SCOPED_TRACE(refuses_style ? "answers modes as not known, refuses the style" : "no answer at all");
        pty_options o;
        o.argv = {demo_path};
        if (refuses_style) {
            o.answers_state = true;  // every mode 0, not known; the style refused
        }
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen());
        s.send("a");
        ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
        s.send("\x11x");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.dec_mode(1036), 0);
        EXPECT_EQ(s.dec_mode(1039), -1) << "never changed, so never touched";
        EXPECT_EQ(s.dec_mode(2004), 0);
        EXPECT_EQ(s.dec_mode(7), 1);
        EXPECT_EQ(s.dec_mode(25), 1);
        EXPECT_EQ(s.dec_mode(1049), 0);
        EXPECT_EQ(s.cursor_style(), 0);
    }
}

// Where the terminal cannot say, nothing is asked: the Linux console; and
// inside GNU screen, which would pass the status string request to the
// terminal outside as text, the cursor style is not asked.
TEST(terminal_modes, only_terminals_that_can_say_are_asked)
{
    const struct {
        const char* name;
        const char* term;
        const char* sty;  // GNU screen's variable, or nullptr
        bool modes, style;
    } cases[] = {
        {"xterm", "xterm-256color", nullptr, true, true},
        {"linux console", "linux", nullptr, false, false},
        {"GNU screen", "screen.xterm-256color", "1234.pts-0.host", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty_options o;
        o.argv = {demo_path};
        o.term = c.term;
        if (c.sty)
            o.env.push_back({"STY", c.sty});
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen());
        s.send("\x11x");
        ASSERT_TRUE(s.wait_exit());
        const std::string out = s.output();
        EXPECT_EQ(out.find("\x1b[?1036$p") != std::string::npos, c.modes);
        EXPECT_EQ(out.find("\x1bP$q q\x1b\\") != std::string::npos, c.style);
        if (c.modes) {
            // Asked before the set-up changes anything.
            EXPECT_LT(out.find("\x1b[?1049$p"), out.find("\x1b[?1049h"));
        }
    }
}

class editor_modes : public scratch_folder {};

TEST_F(editor_modes, the_editor_gives_back_what_the_terminal_reported)
{
    write_file("doc.txt", "hello\r\n");
    pty_options o = answering_demo();
    o.argv = {ORV_BUILD_DIR "/orv", "DOC.TXT"};
    o.env = {{"DOS_DRIVE_C", dir.string()}};
    o.cwd = dir.string();
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "hello"));
    s.send("\x1bx");
    ASSERT_TRUE(s.wait_for_text("Save Document?"));
    s.send("n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_as_reported(s);
}

}  // namespace
