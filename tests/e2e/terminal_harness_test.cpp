// The pty harness itself, driven by the shell: what a program writes is
// read back, keys reach it, its status and terminal modes are seen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "pty_session.h"

namespace {

pty_options shell(const std::string& script)
{
    pty_options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(PtyHarness, ReadsTextColoursAndExitStatus)
{
    pty_session s(shell("printf '\\033[1;1H\\033[0;93;44mHello\\033[0m'; exit 3"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 3);
    EXPECT_EQ(s.text(1, 1, 5), "Hello");
    vt_cell c = s.cell(1, 1);
    EXPECT_EQ(c.ch, U'H');
    EXPECT_EQ(c.fg, 11);
    EXPECT_EQ(c.bg, 4);
    EXPECT_NE(s.output().find("\x1b[0;93;44m"), std::string::npos);
}

TEST(PtyHarness, SendsKeysAndSeesSize)
{
    pty_session s(shell("stty size; read line; echo \"got:$line\"; sleep 0.1"));
    ASSERT_TRUE(s.wait_for_text("25 80"));
    s.send("abc\r");
    ASSERT_TRUE(s.wait_for_text("got:abc"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

TEST(PtyHarness, SeesTerminatingSignal)
{
    pty_session s(shell("echo ready; sleep 30"));
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.signal(SIGKILL);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_signal(), SIGKILL);
    EXPECT_EQ(s.exit_code(), -1);
}

// Each stop is seen as its own: once continued, waiting for a stop waits
// for the next one instead of returning on the report of the last.
TEST(PtyHarness, SeesEachStopOnlyOnce)
{
    pty_session s(shell("echo ready; sleep 30"));
    ASSERT_TRUE(s.wait_for_text("ready"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s.signal(SIGSTOP);
        ASSERT_TRUE(s.wait_stopped());
        s.signal(SIGCONT);
        EXPECT_FALSE(s.wait_stopped(200)) << "the old stop was reported again";
    }
    s.signal(SIGKILL);
    ASSERT_TRUE(s.wait_exit());
}

TEST(PtyHarness, AlternateScreenAndCursorProperties)
{
    pty_session s(shell("printf 'main'; printf '\\033[?1049h\\033[5;7Halt\\033[?25l\\033[4 q'; sleep 0.2; "
                        "printf '\\033[?1049l'; sleep 0.1"));
    ASSERT_TRUE(s.wait_for_text("alt"));
    EXPECT_TRUE(s.alt_screen());
    vt_cursor c = s.cursor();
    EXPECT_EQ(c.y, 5);
    EXPECT_EQ(c.x, 10);
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.shape, 2);  // underline
    EXPECT_FALSE(c.blink);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.dump().find("main") != std::string::npos);
}

TEST(PtyHarness, ResizeReachesTheProgram)
{
    pty_session s(shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for_text("30 100"));
}

// The kitty keyboard protocol as the harness speaks it: the query answered
// with the flags in force, a stack of flags for each screen.
TEST(PtyHarness, KittyProtocolAnswersAndKeepsAStackForEachScreen)
{
    const std::string script =
        "stty -echo -icanon min 0 time 5; "
        "printf '\\033[?u\\033[>1u\\033[?u\\033[?1049h\\033[?u\\033[>3u\\033[=4;2u\\033[?u"
        "\\033[?1049l\\033[?u\\033[<u\\033[?u'; "
        "a=$(dd bs=1 count=30 2>/dev/null | od -An -tx1 | tr -d ' \\n'); stty sane; echo \"A:$a:\"; sleep 0.1";
    for (bool kitty : {true, false}) {
        pty_options o = shell(script);
        o.kitty_keyboard = kitty;
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit());
        if (kitty) {
            // ?0u ?1u, on the other screen ?0u and after its push and change
            // ?7u, back on the first ?1u and after its pop ?0u.
            EXPECT_TRUE(s.wait_for_text("A:1b5b3f30751b5b3f31751b5b3f30751b5b3f37751b5b3f31751b5b3f3075:")) << s.dump();
            EXPECT_EQ(s.kitty_depth(false), 0);
            EXPECT_EQ(s.kitty_depth(true), 1);
            EXPECT_EQ(s.kitty_flags(true), 7);
        } else {
            EXPECT_TRUE(s.wait_for_text("A::")) << s.dump();
        }
    }
}

TEST(PtyHarness, HeldAnswersComeWhenReleased)
{
    pty_options o = shell("stty -echo -icanon; printf '\\033[c'; echo asked; "
                          "a=$(dd bs=1 count=7 2>/dev/null | od -An -c | tr -d ' \\n'); stty sane; echo \"A:$a:\"");
    o.hold_answers = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_text("asked"));
    ASSERT_TRUE(s.wait_quiet(100));
    EXPECT_FALSE(s.dump().find("A:") != std::string::npos);
    s.release_answers();
    ASSERT_TRUE(s.wait_for_text("A:033[?1;2c:")) << s.dump();
    ASSERT_TRUE(s.wait_exit());
}

// Questions about the terminal's state: answered from the table, or not
// at all; either way never by libvterm behind them.
TEST(PtyHarness, AnswersStateQuestionsFromItsTableOnly)
{
    const std::string script =
        "stty -echo -icanon; printf '\\033[?7$p\\033[?1036$p\\033P$q q\\033\\\\\\033[c'; "
        "a=$(dd bs=1 count=%zu 2>/dev/null | od -An -tx1 | tr -d ' \\n'); stty sane; echo \"A:$a:\"";
    for (bool answering : {true, false}) {
        SCOPED_TRACE(answering);
        const std::string answers = std::string(answering ? "\x1b[?7;2$y\x1b[?1036;0$y\x1bP1$r4 q\x1b\\" : "") +
                                    "\x1b[?1;2c";
        std::string hex;
        for (unsigned char c : answers) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        char buf[512];
        std::snprintf(buf, sizeof buf, script.c_str(), answers.size());
        pty_options o = shell(buf);
        o.answers_state = answering;
        o.mode_states = {{7, 2}};
        o.cursor_style_state = 4;
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(s.wait_for_text("A:" + hex + ":")) << s.dump();
    }
}

TEST(PtyHarness, KeepsTheModesAndTheCursorStyleSet)
{
    pty_options o = shell("printf '\\033[?7l\\033[?25;2004h\\033[3 q\\033[?2004l'; sleep 0.1");
    o.answers_state = true;
    o.mode_states = {{1036, 1}, {7, 1}};
    pty_session s(o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.dec_mode(7), 0);
    EXPECT_EQ(s.dec_mode(25), 1);
    EXPECT_EQ(s.dec_mode(2004), 0);
    EXPECT_EQ(s.dec_mode(1036), 1) << "as the table had it";
    EXPECT_EQ(s.dec_mode(1049), -1);
    EXPECT_EQ(s.cursor_style(), 3);
}

TEST(PtyHarness, StoppedDrainingFillsThePty)
{
    // The flood starts only once the harness has stopped reading: a fast
    // drain could otherwise take all of it first.
    pty_session s(shell("echo ready; read go; head -c 200000 /dev/zero | tr '\\0' x; echo done; read x"));
    ASSERT_TRUE(s.wait_for_output("ready"));
    s.stop_draining();
    s.send("g\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t stuck = s.output_size();
    EXPECT_LT(stuck, 200000u);
    s.send("a\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(s.unread_input(), 0) << "the writer is held up, and reads nothing";
    s.resume_draining();
    ASSERT_TRUE(s.wait_for_text("done"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
