// The terminal is given back as it was found on every way out of a program:
// normal end, exit status, kept output, SIGTERM, SIGINT, SIGQUIT, crashes,
// SIGTSTP and SIGCONT; nothing is written after SIGHUP; and a program
// without a terminal stops at once with one line on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

pty_options demo(const std::string& term = "xterm-256color")
{
    pty_options o;
    o.argv = {demo_path};
    o.term = term;
    return o;
}

// The sequences that undo the set-up, each after the last one that set it.
void expect_restored(pty_session& s, const std::string& term = "xterm-256color")
{
    const termios t = s.tty_modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(tty_is_cooked(t));
    const std::string out = s.output();
    auto after = [&](const char* undo, const char* set) {
        const size_t u = out.rfind(undo);
        EXPECT_NE(u, std::string::npos) << "missing " << undo + 1;
        if (u != std::string::npos && out.rfind(set) != std::string::npos) {
            EXPECT_GT(u, out.rfind(set)) << undo + 1 << " before the last " << set + 1;
        }
    };
    after("\x1b[?1049l", "\x1b[?1049h");
    after("\x1b[?7h", "\x1b[?7l");
    after("\x1b[?1036l", "\x1b[?1036h");
    after("\x1b[?2004l", "\x1b[?2004h");
    after("\x1b[?25h", "\x1b[?25l");
    if (term == "linux")
        after("\x1b[?0c", "\x1b[?2c");
    else
        after("\x1b[0 q", "\x1b[3 q");
    EXPECT_NE(out.rfind("\x1b[0m"), std::string::npos);
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor().visible);
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Single ways out; the files a program is told to write go to the scratch folder.
class terminal_restore : public scratch_folder {
protected:
    std::string temp_file(const char* tag) { return (dir / (std::string("screen_demo_") + tag + ".txt")).string(); }
    // The demo, writing its rescue file to `rescue` when a signal ends it.
    static pty_options demo_rescuing(const std::string& rescue)
    {
        pty_options o = demo();
        o.env.push_back({"SCREEN_DEMO_RESCUE", rescue});
        return o;
    }
};

class restore_terms : public ::testing::TestWithParam<const char*> {};

TEST_P(restore_terms, normal_end)
{
    pty_session s(demo(GetParam()));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(terms, restore_terms, ::testing::Values("xterm-256color", "linux"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

TEST_F(terminal_restore, exit_status_is_passed_on)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.send("\x11" "e7");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 7);
    expect_restored(s);
}

TEST_F(terminal_restore, output_kept_while_the_screen_is_up_shows_after_the_restore)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.send("\x11o");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s);
    const std::string out = s.output();
    const size_t text = out.find("screen_demo: kept output\r\n");
    ASSERT_NE(text, std::string::npos);
    EXPECT_GT(text, out.rfind("\x1b[?1049l"));
    EXPECT_NE(out.find("screen_demo: kept error\r\n"), std::string::npos);
    EXPECT_NE(s.dump().find("screen_demo: kept output"), std::string::npos);
}

TEST_F(terminal_restore, sigterm_rescues_then_restores)
{
    const std::string rescue = temp_file("rescue");
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    expect_restored(s);
    EXPECT_EQ(read_all(rescue), "rescued 15\n");
    const std::string out = s.output();
    EXPECT_GT(out.find("screen_demo: rescued"), out.rfind("\x1b[?1049l"));
}

TEST_F(terminal_restore, sigterm_during_a_pause_is_handled_there)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("\x11" "d");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 64"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    expect_restored(s);
}

// --- signals that end the program -------------------------------------------

struct ending_signal {
    const char* name;
    int number;
};

void PrintTo(const ending_signal& e, std::ostream* os) { *os << e.name; }

// Every signal whose default action ends the program, but SIGTERM and
// SIGHUP, which have tests of their own. (From outside: raw mode has no
// signal keys.)
std::vector<ending_signal> ending_signals()
{
    return {{"sigint", SIGINT},       {"sigquit", SIGQUIT},     {"sigalrm", SIGALRM},
            {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2},     {"sigxcpu", SIGXCPU},
            {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF},     {"sigpwr", SIGPWR},
            {"sigstkflt", SIGSTKFLT}, {"sigio", SIGIO},         {"sigrtmin", SIGRTMIN},
            {"sigrtmin_plus_5", SIGRTMIN + 5},                  {"sigrtmax", SIGRTMAX}};
}

class terminal_endings : public terminal_restore, public ::testing::WithParamInterface<ending_signal> {};

TEST_P(terminal_endings, rescued_restored_and_ended_with_128_plus_the_signal)
{
    const ending_signal e = GetParam();
    const std::string rescue = temp_file(e.name);
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.signal(e.number);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + e.number);
    expect_restored(s);
    EXPECT_EQ(read_all(rescue), "rescued " + std::to_string(e.number) + "\n");
    const std::string out = s.output();
    EXPECT_GT(out.find("screen_demo: rescued"), out.rfind("\x1b[?1049l"));
    std::filesystem::remove(rescue);
}

INSTANTIATE_TEST_SUITE_P(signals, terminal_endings, ::testing::ValuesIn(ending_signals()),
                         [](const auto& info) { return std::string(info.param.name); });

// The crash signals: restored from the handler, then the signal's own
// default action; no rescue runs, as memory may be corrupt.
struct deadly {
    const char* name;
    const char* keys;  // what makes the program die; nullptr: the signal from outside
    int signal;
};

void PrintTo(const deadly& d, std::ostream* os) { *os << d.name; }

class terminal_deaths : public terminal_restore, public ::testing::WithParamInterface<deadly> {};

TEST_P(terminal_deaths, terminal_restored_and_signal_kept)
{
    const deadly d = GetParam();
    const std::string rescue = temp_file(d.name);
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    if (d.keys)
        s.send(d.keys);
    else
        s.signal(d.signal);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_signal(), d.signal);
    expect_restored(s);
    EXPECT_FALSE(std::filesystem::exists(rescue)) << "no rescue after a crash";
}

INSTANTIATE_TEST_SUITE_P(ways, terminal_deaths,
                         ::testing::Values(deadly{"segv", "\x11" "c", SIGSEGV}, deadly{"abort", "\x11" "a", SIGABRT},
                                           deadly{"sigsegv", nullptr, SIGSEGV}, deadly{"sigbus", nullptr, SIGBUS},
                                           deadly{"sigfpe", nullptr, SIGFPE}, deadly{"sigill", nullptr, SIGILL},
                                           deadly{"sigabrt", nullptr, SIGABRT}, deadly{"sigtrap", nullptr, SIGTRAP},
                                           deadly{"sigsys", nullptr, SIGSYS}),
                         [](const auto& info) { return std::string(info.param.name); });

// The signals set to be ignored, read from /proc: bit n - 1 of SigIgn.
bool ignores(pid_t pid, int sig)
{
    const std::string status = read_all("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigIgn:");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

TEST_F(terminal_restore, sigpipe_and_sigxfsz_are_ignored)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        EXPECT_TRUE(ignores(s.pid(), sig)) << sig;
        s.signal(sig);
    }
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61")) << "still running";
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s);
}

// A program busy for 5 s (no console call) takes a signal only afterwards.
TEST_F(terminal_restore, a_second_ending_signal_while_the_program_is_busy_ends_it_at_once)
{
    const std::string rescue = temp_file("busy");
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("\x11w");
    ASSERT_TRUE(s.wait_for_row(24, "BUSY"));
    s.signal(SIGTERM);
    // Well after the first: not the same request any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    s.signal(SIGUSR1);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_signal(), SIGUSR1) << "ended from the handler, by the signal";
    expect_restored(s);
    EXPECT_FALSE(std::filesystem::exists(rescue));
    EXPECT_EQ(s.dump().find("BUSY DONE"), std::string::npos);
}

// As a session's end sends them (SIGTERM and SIGHUP together), and a shell
// sends SIGHUP again: one request, one rescue. After the SIGHUP nothing is
// written.
TEST_F(terminal_restore, ending_signals_close_together_are_one_request)
{
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "waiting for a key");
        const std::string rescue = temp_file("burst");
        pty_options o = demo_rescuing(rescue);
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
        if (busy) {
            s.send("\x11w");
            ASSERT_TRUE(s.wait_for_row(24, "BUSY"));
        }
        ASSERT_TRUE(s.wait_quiet(100));
        const size_t before = s.output_size();
        s.signal(SIGTERM);
        s.signal(SIGHUP);
        s.signal(SIGHUP);
        ASSERT_TRUE(s.wait_exit());
        const int sig = s.exit_code() - 128;
        EXPECT_TRUE(sig == SIGTERM || sig == SIGHUP) << s.exit_code();
        EXPECT_EQ(read_all(rescue), "rescued " + std::to_string(sig) + "\n");
        // A program waiting for a key may have taken SIGTERM, and written the
        // restore, before the SIGHUP came; a busy one sees both first.
        if (busy) {
            EXPECT_EQ(s.output().substr(before), "");
        }
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        std::filesystem::remove(rescue);
    }
}

// A terminal that takes no more bytes (it hangs, or its user stopped it):
// the program waits for it, yet handles a signal; the restore waits a
// moment at most.
class terminal_not_draining : public terminal_restore, public ::testing::WithParamInterface<int> {};

TEST_P(terminal_not_draining, an_ending_signal_rescues_and_ends)
{
    const int sig = GetParam();
    const std::string rescue = temp_file("stuck");
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.stop_draining();
    // Each resize repaints the whole screen, until the pty holds no more.
    for (int i = 0; i < 12; ++i) {
        s.resize(i % 2 ? 25 : 26, 80);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.send("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_GT(s.unread_input(), 0) << "the program does not wait for the terminal";
    const size_t seen = s.output_size();
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + sig);
    EXPECT_EQ(read_all(rescue), "rescued " + std::to_string(sig) + "\n");
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    s.resume_draining();
    ASSERT_TRUE(s.wait_quiet(200));
    if (sig == SIGHUP) {
        EXPECT_EQ(s.output().find("\x1b[?1049l", seen), std::string::npos) << "nothing written after SIGHUP";
    }
    std::filesystem::remove(rescue);
}

INSTANTIATE_TEST_SUITE_P(signals, terminal_not_draining, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sighup"; });

TEST_F(terminal_restore, sighup_writes_nothing_more)
{
    const std::string rescue = temp_file("hup");
    pty_options o = demo_rescuing(rescue);
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    ASSERT_TRUE(s.wait_quiet(100));
    const size_t before = s.output_size();
    s.signal(SIGHUP);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 128 + SIGHUP);
    EXPECT_EQ(s.output().substr(before), "");
    EXPECT_TRUE(tty_is_cooked(s.tty_modes())) << "the modes are given back without a write";
    EXPECT_EQ(read_all(rescue), "rescued 1\n");
}

TEST_F(terminal_restore, stop_and_continue)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_stopped());
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.alt_screen(); }));
    expect_restored(s);

    const size_t before = s.output_size();
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    EXPECT_TRUE(tty_is_raw(s.tty_modes()));
    // Everything is drawn again.
    EXPECT_NE(s.output().find("screen_demo: colours", before), std::string::npos);
    EXPECT_NE(s.output().find("\x1b[?1049h", before), std::string::npos);
    s.send("a");
    ASSERT_TRUE(s.wait_for_row(24, "KEY 61"));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    expect_restored(s);
}

TEST_F(terminal_restore, sigstop_then_sigcont_repaints)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_stopped());
    const size_t before = s.output_size();
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_output("screen_demo: colours", before));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_restored(s);
}

TEST_F(terminal_restore, the_screen_comes_up_after_a_resize_too)
{
    pty_session s(demo());
    ASSERT_TRUE(s.wait_for_screen());
    s.resize(30, 90);
    ASSERT_TRUE(s.wait_for_row(24, "KEY --"));
    s.send("\x11x");
    ASSERT_TRUE(s.wait_exit());
    expect_restored(s);
}

// Runs the program with the given standard streams; returns its status,
// standard error and how long it took.
struct plain_run {
    int status = -1;
    std::string err;
    bool hung = false;
};

plain_run run_without_terminal(bool stdin_tty_null)
{
    plain_run r;
    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdin_tty_null ? "/dev/null" : "/dev/zero", O_RDONLY);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(out_pipe[0]);
        setsid();  // no controlling terminal at all
        execl(demo_path, demo_path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_pipe[1]);
    close(out_pipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    for (;;) {
        pollfd p{err_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = read(err_pipe[0], buf, sizeof buf);
            if (n > 0)
                r.err.append(buf, static_cast<size_t>(n));
            else
                break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            r.hung = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    close(err_pipe[0]);
    close(out_pipe[0]);
    return r;
}

TEST_F(terminal_restore, no_terminal_one_line_and_a_failure_status)
{
    for (bool null_input : {true, false}) {
        plain_run r = run_without_terminal(null_input);
        EXPECT_FALSE(r.hung);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, -1);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("screen_demo"), std::string::npos) << r.err;
    }
}

TEST_F(terminal_restore, output_not_a_terminal_leaves_the_terminal_alone)
{
    // Standard input is the terminal, standard output a file.
    const std::string file = temp_file("stdout");
    pty_options o;
    o.argv = {"/bin/sh", "-c", std::string("exec ") + demo_path + " > " + file};
    pty_session s(o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_NE(s.exit_code(), 0);
    EXPECT_EQ(read_all(file), "");
    EXPECT_EQ(s.output().find("\x1b["), std::string::npos);
    EXPECT_NE(s.dump().find("screen_demo"), std::string::npos);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
}

}  // namespace
