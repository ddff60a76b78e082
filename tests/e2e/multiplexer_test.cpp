// Both programs inside real terminal multiplexers, tmux and GNU screen, as
// most users run them: one session of each program is played first in a
// pseudo-terminal read back through libvterm, then again inside the
// multiplexer, which runs attached in a pseudo-terminal of its own. At
// every step the multiplexer must show what libvterm showed, cell for cell
// with colours and the cursor, read back twice: with the multiplexer's own
// dump of the window (tmux's capture-pane -e, screen's hardcopy) and from
// what it draws on its terminal, read through libvterm.
//
// What each source can tell:
// - tmux's capture-pane -e gives characters and colours, but ends a row at
//   its last written cell: cells only erased after it (EL in a colour) are
//   missing from the dump, though tmux draws them in their colour. Those
//   are compared as blanks there, and in colour through tmux's drawing.
//   display-message gives the cursor's position and visibility.
// - screen 4.9's hardcopy has no attributes at all (-h only adds the
//   scrollback), and of each character it writes the low byte of its code
//   point (é as E9h, ╔ U+2554 as 'T'). So screen's characters are compared
//   by their low bytes there and whole in its drawing, its colours and
//   cursor in its drawing only.
// - Both pass the cursor shape on to their terminal; screen turns cursor
//   blinking off when it shows the cursor again, so blinking is not compared.
//
// GNU screen (bce off, its default) erases in the terminal's default
// colours and ignores REP; the programs know it by TERM=screen* outside
// tmux or by STY, and draw there without either. The TERM=xterm-256color
// case inside screen is a user's `term` setting: only STY tells.
//
// The keys are typed into the multiplexer's terminal, as a user's terminal
// sends them, so its input handling is part of the test (tmux with
// escape-time 0, screen with maptimeout 0 and a command character the
// programs never get). COLORTERM is left out on both sides, so both get
// the sixteen palette colours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "multiplexer.h"
#include "process_hold.h"
#include "pty_session.h"
#include "scratch_folder.h"
#include "screen_grid.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

const char* const orv_path = ORV_BUILD_DIR "/orv";
const fs::path disk = ORV_BUILD_DIR "/disk";
constexpr int step_timeout_ms = 10000;

struct mux_case {
    mux_kind kind;
    const char* term;  // TERM inside the multiplexer
    const char* name;
};

void PrintTo(const mux_case& c, std::ostream* os) { *os << c.name; }

using screen_test = std::function<bool(const vt_screen&)>;

// One step of a session: keys typed (or the held program let go on), then
// the reference waits until the screen passes the step's test and the
// program is quiet. A step with hold_after_read stops the program once it
// has read that many bytes (in the middle of copying a large file), until
// a later step releases it.
struct step {
    std::string name;
    std::string keys;
    screen_test ready;
    bool release_held = false;
    long long hold_after_read = 0;
};

screen_test row_has(int y, std::string text)
{
    return [y, text](const vt_screen& v) { return v.text(y).find(text) != std::string::npos; };
}
screen_test row_lacks(int y, std::string text)
{
    return [y, text](const vt_screen& v) { return v.text(y).find(text) == std::string::npos; };
}
screen_test has(std::string text)
{
    return [text](const vt_screen& v) { return v.contains(text); };
}

// A program started the same way on both sides, each in a folder of its own.
struct program {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    std::string held_program;  // the program file of the process a step holds
};

// Holds or releases the program as the step says; pid is the held one.
void hold_or_release(const program& p, const step& st, pid_t& pid)
{
    if (st.release_held) {
        ASSERT_GT(pid, 0) << st.name << ": nothing held";
        ASSERT_EQ(kill(pid, SIGCONT), 0) << st.name;
        pid = -1;
    }
    if (st.hold_after_read > 0) {
        pid = process_running(p.held_program);
        ASSERT_GT(pid, 0) << st.name << ": " << p.held_program << " never ran";
        ASSERT_TRUE(wait_for_bytes_read(pid, st.hold_after_read)) << st.name;
        ASSERT_EQ(kill(pid, SIGSTOP), 0) << st.name;
    }
}

class multiplexer_e2e : public scratch_folder, public ::testing::WithParamInterface<mux_case> {
protected:
    void SetUp() override
    {
        scratch_folder::SetUp();
        if (mux_tool(GetParam().kind).empty())
            GTEST_SKIP() << mux_name(GetParam().kind) << " is not installed (scripts/deps --tests installs it)";
    }

    // The session straight in libvterm: a screen after every step, and the exit status.
    void play_reference(const program& p, const std::vector<step>& steps, const std::string& exit_keys,
                        std::vector<screen_grid>& screens, int& status)
    {
        pty_options o;
        o.argv = p.argv;
        o.env = p.env;
        o.cwd = p.cwd;
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen()) << s.dump();
        pid_t held = -1;
        for (const step& st : steps) {
            s.send(st.keys);
            hold_or_release(p, st, held);
            ASSERT_TRUE(s.wait_for(st.ready)) << st.name << "\n" << s.dump();
            ASSERT_TRUE(s.wait_quiet(150)) << st.name;
            screens.push_back(grid_shown(s));
            // Each step changes the screen, so that the other side can tell
            // when it has got there.
            if (screens.size() > 1) {
                ASSERT_FALSE(grid_differences(screens[screens.size() - 2], screens.back()).empty()) << st.name;
            }
        }
        s.send(exit_keys);
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        status = s.exit_code();
    }

    // The same session inside the multiplexer, every step held against the reference.
    void play_inside(const program& p, const std::vector<step>& steps, const std::string& exit_keys,
                     const std::vector<screen_grid>& screens, int status, const std::string& folder)
    {
        mux_options o;
        o.kind = GetParam().kind;
        o.term = GetParam().term;
        o.folder = folder;
        o.argv = p.argv;
        o.env = p.env;
        o.cwd = p.cwd;
        mux_session m(o);
        int failed = 0;
        pid_t held = -1;
        for (size_t i = 0; i < steps.size() && failed < 2; ++i) {
            m.client().send(steps[i].keys);
            hold_or_release(p, steps[i], held);
            if (!shows(m, screens[i], steps[i].name))
                ++failed;
        }
        ASSERT_EQ(failed, 0);
        m.client().send(exit_keys);
        const auto deadline = clock_type::now() + std::chrono::milliseconds(step_timeout_ms);
        while (m.program_status() < 0 && clock_type::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(m.program_status(), status) << "the program's exit status inside " << mux_name(o.kind);
        EXPECT_TRUE(m.client().wait_exit()) << mux_name(o.kind) << " did not end with the program";
    }

    // Waits until the multiplexer's drawing and its own dump both show the
    // reference screen; says what differs if they never do.
    static bool shows(mux_session& m, const screen_grid& want, const std::string& step_name)
    {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(step_timeout_ms);
        std::vector<std::string> drawn, dumped;
        screen_grid drawing, dump;
        std::string error;
        for (;;) {
            drawing = grid_shown(m.client());
            drawn = grid_differences(want, drawing);
            if (drawn.empty()) {
                if (!m.dump(dump, error)) {
                    ADD_FAILURE() << step_name << ": " << error;
                    return false;
                }
                dumped = grid_differences(want, dump);
                if (dumped.empty())
                    return true;
            }
            if (clock_type::now() > deadline)
                break;
            m.client().wait_quiet(20, 200);
        }
        std::string report = step_name + ": the multiplexer does not show what libvterm showed\n";
        report += "libvterm:\n" + grid_dump(want);
        if (!drawn.empty()) {
            report += "its drawing:\n" + grid_dump(drawing);
            for (const auto& d : drawn)
                report += "  drawn " + d + "\n";
        } else {
            report += "its dump:\n" + grid_dump(dump);
            for (const auto& d : dumped)
                report += "  dumped " + d + "\n";
        }
        ADD_FAILURE() << report;
        return false;
    }

    void play(const std::function<program(const fs::path&)>& lay_out, const std::vector<step>& steps,
              const std::string& exit_keys)
    {
        fs::create_directories(dir / "reference");
        fs::create_directories(dir / "inside");
        std::vector<screen_grid> screens;
        int status = -1;
        play_reference(lay_out(dir / "reference"), steps, exit_keys, screens, status);
        if (HasFatalFailure())
            return;
        play_inside(lay_out(dir / "inside"), steps, exit_keys, screens, status, (dir / "inside").string());
    }
};

const std::string ctrl_k = "\x0b", backspace = "\x7f", enter = "\r";
const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D", end_key = "\x1b[F";
const std::string alt_h = "\x1bh", alt_s = "\x1bs", alt_x = "\x1bx";

std::string times(const std::string& keys, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += keys;
    return s;
}

TEST_P(multiplexer_e2e, an_editing_session_shows_the_same)
{
    auto lay_out = [](const fs::path& folder) {
        std::ofstream out(folder / "doc.txt", std::ios::binary);
        for (int i = 0; i < 40; ++i)
            out << "line " << i << ": " << std::string(static_cast<size_t>(i % 7 * 9), static_cast<char>('a' + i % 26))
                << "\r\n";
        program p;
        p.argv = {orv_path, "doc.txt"};
        p.env = {{"DOS_DRIVE_C", folder.string()}};
        p.cwd = folder.string();
        return p;
    };
    const std::vector<step> steps = {
        {"start", "", row_has(25, "DOC.TXT     ROW:1  COL:1")},
        {"typing", "Hello, world. ", row_has(25, "ROW:1  COL:15")},
        {"a new line", end_key + enter + "====", row_has(25, "ROW:2  COL:5")},
        {"overwrite typing", "\x1b[2~" + times(left, 4) + "##", row_has(25, "ROW:2  COL:3")},
        {"insert typing", "\x1b[2~" + times(right, 2), row_has(25, "ROW:2  COL:5")},
        {"block begin", times(down, 2) + times(right, 3) + ctrl_k + "B", row_has(25, "ROW:4  COL:8")},
        {"block end", times(down, 3) + times(right, 5) + ctrl_k + "K", row_has(25, "ROW:7  COL:13")},
        {"help page", alt_h, has("HELP MENU")},
        {"back from help", " ", row_has(25, "ROW:7  COL:13")},
        {"name box", alt_s, row_has(12, "DOC.TXT")},
        {"name emptied", times(backspace, 7), [](const vt_screen& v) {
             return v.contains("[ FILENAME ]") && v.text(12).find("DOC") == std::string::npos;
         }},
        {"name box left", enter, row_lacks(11, "[ FILENAME ]")},
        {"a long line scrolled sideways", times("0123456789", 9), row_has(25, "ROW:7  COL:103")},
        {"paged down", "\x1b[6~", row_has(25, "ROW:41  ")},
        {"exit question", alt_x, has("Save Document?")},
    };
    play(lay_out, steps, "n");
}

TEST_P(multiplexer_e2e, an_installation_shows_the_same)
{
    if (!fs::exists(disk / "installer"))
        GTEST_SKIP() << "no distribution disk in " << disk << " (target 'disk')";
    // The disk as built, with its last file large: the installer is held in
    // its copy, so the copy screen stays until the next step.
    auto lay_out = [](const fs::path& folder) {
        const fs::path own = folder / "build" / "disk";
        fs::create_directories(own);
        for (const auto& e : fs::directory_iterator(disk))
            if (e.path().filename() != "orv.exe")
                fs::copy(e.path(), own / e.path().filename());
        make_large_file((own / "orv.exe").string(), "stand-in\r\n", off_t(32) << 20);
        program p;
        p.argv = {"/bin/bash", ORV_SOURCE_DIR "/scripts/try-installer"};
        p.env = {{"ORV_BUILD", (folder / "build").string()},
                 {"TRY_INSTALLER_NO_BUILD", "1"},
                 {"TRY_INSTALLER_SANDBOX", (folder / "sandbox").string()}};
        p.cwd = folder.string();
        p.held_program = (own / "installer").string();
        return p;
    };
    const std::vector<step> steps = {
        {"drive", "", has("Select drive letter:")},
        {"directory", "d", has("Enter a directory to install to")},
        {"directory typed", "\\cad", has("\\cad")},
        {"confirm", enter, has("Do you wish to continue? (Y/N)")},
        {"copy", "y", row_has(25, "ORV.EXE"), false, 4 << 20},
        {"AUTOEXEC.BAT options", "", has("AUTOEXEC.BAT was found"), true},
        {"complete", "1", has("Installation COMPLETE")},
    };
    play(lay_out, steps, " ");
}

INSTANTIATE_TEST_SUITE_P(
    multiplexers, multiplexer_e2e,
    ::testing::Values(mux_case{mux_kind::tmux, "tmux-256color", "tmux"},
                      mux_case{mux_kind::tmux, "screen", "tmux_term_screen"},
                      mux_case{mux_kind::screen, "screen", "screen"},
                      mux_case{mux_kind::screen, "xterm-256color", "screen_term_xterm"}),
    [](const ::testing::TestParamInfo<mux_case>& info) { return std::string(info.param.name); });

}  // namespace
