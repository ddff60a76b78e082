// End-to-end test harness: a real program in a pseudo-terminal, its screen
// read back through libvterm.
//
//   pty_options o;
//   o.argv = {ORV_BUILD_DIR "/tests/screen_demo"};
//   pty_session s(o);                          // forkpty, 25x80, TERM, LANG=C.UTF-8
//   ASSERT_TRUE(s.wait_for_screen());          // the program is up (raw mode, alt screen)
//   s.send("\x1b[A");                          // bytes a terminal sends for Up
//   ASSERT_TRUE(s.wait_for_text("KEY 00 48"));
//   vt_cell c = s.cell(1, 3);                  // ch, fg/bg palette index, blink, bold
//   EXPECT_TRUE(shows_attr(c, 0x1E));          // yellow on blue, as DOS attributes go
//   s.send("\x11x");
//   ASSERT_TRUE(s.wait_exit());
//   EXPECT_EQ(s.exit_code(), 0);
//   termios t = s.tty_modes();                 // the pty's modes after the program
//
// The terminal answers questions about its state (DECRQM for private modes,
// DECRQSS for the cursor style) only with o.answers_state, from a table;
// otherwise it leaves them unanswered, as many terminals do. Either way it
// keeps the private modes (CSI ? Pm h / l) and the cursor style (CSI Ps SP
// q) the program sets, for dec_mode() and cursor_style().
//
// With o.kitty_keyboard the terminal also speaks the kitty keyboard
// protocol as far as a program sees it: it answers the query (CSI ? u) and
// keeps the flags the program pushes and pops, one stack for each screen
// (kitty_flags, kitty_depth). The keys themselves are sent as such a
// terminal sends them, with send(). With o.hold_answers the terminal's
// answers wait until release_answers().
//
// Everything runs with generous timeouts (default 10 s); every wait returns
// false when it runs out instead of throwing, so a test can say what it
// waited for. A reader thread drains the pty all the time, so the program
// never blocks on output, and records every byte it wrote (output()); a
// test can stop it (stop_draining) to play a terminal that takes no more.
//
// The screen accessors lock against the reader thread; each call sees a
// consistent screen. Do not hold on to results across waits.
//
// Positions are 1-based: column x 1..80, row y 1..25.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vt_screen.h"

struct pty_options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string term = "xterm-256color";
    int rows = 25, cols = 80;
    // Extra environment (name, value), applied after TERM and LANG=C.UTF-8,
    // and after unset_env: a variable in both is set.
    std::vector<std::pair<std::string, std::string>> env;
    // Variables to remove from the program's environment (a whole family,
    // say, of which env then sets some).
    std::vector<std::string> unset_env;
    std::string cwd;  // working directory of the program; empty: the test's
    // Run the program as this user and group (the tests run as root, and
    // permissions only bite for others); -1 keeps the test's own. The
    // program then runs from a copy that any user may run.
    int uid = -1, gid = -1;
    // The terminal speaks the kitty keyboard protocol: it answers CSI ? u with
    // the flags in force (CSI ? flags u), and keeps a stack of flags for each
    // screen: CSI > flags u pushes, CSI < n u pops n, CSI = flags ; mode u
    // changes the flags in force.
    bool kitty_keyboard = false;
    // The terminal's answers (to that query, to DA, DSR and the like) are
    // held back until release_answers(): a slow terminal, or a mute one.
    bool hold_answers = false;
    // The terminal answers DECRQM (CSI ? mode $ p) from mode_states: the
    // state it reports for each mode (1 set, 2 reset, 3 and 4 set and reset
    // for good; a mode not listed is 0, not known), and DECRQSS for the
    // cursor style (DCS $ q SP q ST) with cursor_style_state (-1: refused).
    // The modes and style start out so.
    bool answers_state = false;
    std::vector<std::pair<int, int>> mode_states;
    int cursor_style_state = -1;
};

constexpr int pty_default_timeout_ms = 10000;

class pty_session {
public:
    // Starts the program. SSH_TTY, STY, TMUX, LC_ALL, LC_CTYPE and COLORTERM
    // are removed from its environment unless given in env; core dumps are
    // off.
    explicit pty_session(const pty_options& options);
    // Kills the program (SIGKILL) if it still runs.
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    pid_t pid() const { return pid_; }

    // --- input -------------------------------------------------------------
    // Writes bytes to the program as the terminal would. Send keys only after
    // wait_for_screen(): before that the pty may still be in cooked mode.
    void send(std::string_view bytes);

    // --- waiting -------------------------------------------------------------
    // Waits until the predicate (called with the screen locked) holds.
    bool wait_for(const std::function<bool(const vt_screen&)>& pred,
                  int timeout_ms = pty_default_timeout_ms);
    // Waits until some row contains the UTF-8 text.
    bool wait_for_text(std::string_view utf8, int timeout_ms = pty_default_timeout_ms);
    // Waits until row y contains the text.
    bool wait_for_row(int y, std::string_view utf8, int timeout_ms = pty_default_timeout_ms);
    // Waits until the program switched to the alternate screen and drew
    // something (a cell that is not blank), and its terminal is in raw mode
    // (no ICANON, ECHO, ISIG, ICRNL, IXON, OPOST).
    bool wait_for_screen(int timeout_ms = pty_default_timeout_ms);
    // Waits until the raw output contains the bytes (searching from byte
    // offset `from` of output()).
    bool wait_for_output(std::string_view bytes, size_t from = 0,
                         int timeout_ms = pty_default_timeout_ms);
    // Waits until the program has written nothing for quiet_ms.
    bool wait_quiet(int quiet_ms = 200, int timeout_ms = pty_default_timeout_ms);

    // --- the screen (copies; thread-safe) --------------------------------------
    vt_cell cell(int x, int y);
    std::string text(int y, int from = 1, int to = 0);  // UTF-8, blanks kept
    std::string dump();                                  // all rows, trailing blanks trimmed
    vt_cursor cursor();
    bool alt_screen();
    int bells();
    // Runs f with the screen locked, for several reads of one moment.
    void with_screen(const std::function<void(const vt_screen&)>& f);

    // --- raw bytes ----------------------------------------------------------------
    // Everything the program wrote to the terminal so far.
    std::string output();
    size_t output_size();

    // --- the terminal -----------------------------------------------------------
    // Sets the pty's window size (the kernel sends SIGWINCH) and the screen's.
    void resize(int rows, int cols);
    // The pty's termios now (valid also after the program ended or stopped).
    termios tty_modes();
    // The terminal stops reading what the program writes, as one that hangs
    // does: once the pty's buffer is full the program's writes find no
    // room. resume_draining reads on (and renders what waited).
    void stop_draining();
    void resume_draining();
    // Bytes sent to the program that it has not read yet.
    int unread_input();

    // --- the kitty keyboard protocol (pty_options::kitty_keyboard) ------------
    // The flags in force on the alternate or the main screen, and how many
    // entries the program pushed there and has not popped.
    int kitty_flags(bool alt_screen = true);
    int kitty_depth(bool alt_screen = true);
    // Hands the held answers to the program; from now on it is answered at once.
    void release_answers();

    // --- the terminal's state ----------------------------------------------------
    // A private mode as the program left it: 1 set, 0 reset, -1 never set
    // (and not in mode_states).
    int dec_mode(int mode);
    // The cursor style (DECSCUSR's parameter) last set, -1 never set.
    int cursor_style();

    // --- the process --------------------------------------------------------------
    void signal(int sig);
    // Waits for the program to end; also waits for the reader to take the
    // last output, unless draining is stopped. Returns false on timeout.
    bool wait_exit(int timeout_ms = pty_default_timeout_ms);
    // Waits for the program to be stopped (SIGTSTP, SIGSTOP).
    bool wait_stopped(int timeout_ms = pty_default_timeout_ms);
    bool exited() const { return exited_; }
    // Exit status when it exited normally, -1 otherwise.
    int exit_code() const;
    // The signal that killed it, 0 when it exited normally.
    int exit_signal() const;

private:
    // A copy of the program in a folder of its own that every user may run.
    std::string runnable_copy(const std::string& program);
    std::string copy_folder_;
    void reader_loop();
    void poll_child(bool block_briefly);
    static void reply(const char* bytes, size_t len, void* user);
    // With the lock held: output to the screen, the questions this terminal
    // answers itself taken out on the way; answers to the program.
    void feed_locked(std::string_view bytes);
    void sequence_ends();
    void control_sequence();
    void device_control_string();
    void kitty_sequence();
    void answer_locked(std::string_view bytes);

    struct kitty_stack {
        std::vector<int> entries;
        int base = 0;  // the flags in force when nothing is pushed
        int flags() const { return entries.empty() ? base : entries.back(); }
    };

    pid_t pid_ = -1;
    int master_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    vt_screen screen_;
    std::string output_;
    std::thread reader_;
    std::atomic<bool> reader_done_{false};
    std::atomic<bool> draining_{true};
    bool exited_ = false;
    bool stopped_ = false;
    int status_ = 0;
    bool kitty_ = false;
    bool hold_answers_ = false;
    std::string held_;
    // The output's escape sequence under way, held back from the screen
    // until it is complete.
    enum class out_state { text, esc, csi, dcs, dcs_esc };
    out_state out_state_ = out_state::text;
    std::string seq_;
    std::string csi_;  // a CSI sequence's parameter and intermediate bytes
    kitty_stack kitty_main_, kitty_alt_;
    bool answers_state_ = false;
    std::vector<std::pair<int, int>> mode_states_;
    int cursor_style_state_ = -1;
    std::vector<std::pair<int, int>> modes_;  // mode, 1 set / 0 reset
    int cursor_style_ = -1;
};

// termios checks for tests.
inline bool tty_is_cooked(const termios& t)
{
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL) &&
           (t.c_oflag & OPOST);
}
inline bool tty_is_raw(const termios& t)
{
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && !(t.c_lflag & ISIG) && !(t.c_iflag & ICRNL) &&
           !(t.c_iflag & IXON) && !(t.c_oflag & OPOST);
}

// The palette index a DOS colour (0..15) shows as, and the reverse: the
// DOS and ANSI orders swap the red and blue bits.
inline int dos_to_ansi(int dos) { return (dos & 8) | ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

// The VGA palette's colour of a DOS colour (0..15), as 0xRRGGBB: what a
// terminal with 24-bit colour (COLORTERM=truecolor) is sent.
inline uint32_t vga_rgb(int dos)
{
    static constexpr uint32_t palette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return palette[dos & 15];
}

// True when a cell's colour (its palette index and RGB value, see vt_cell)
// is the DOS colour: by palette index, or for an RGB colour the VGA one.
inline bool shows_colour(int index, uint32_t rgb, int dos)
{
    return index == -2 ? rgb == vga_rgb(dos) : index == dos_to_ansi(dos);
}

// True when the cell shows the DOS attribute as the terminal backend draws
// it: background, and for a cell that is not blank also foreground and
// blink (a blank cell's foreground and blink cannot be seen, and erasing
// does not keep them). On the Linux console (TERM=linux) bright
// foregrounds are bold with the normal colour. RGB colours count as the
// VGA palette's.
inline bool shows_attr(const vt_cell& c, int attr, bool linux_console = false)
{
    if (!shows_colour(c.bg, c.bg_rgb, (attr >> 4) & 7))
        return false;
    if (c.ch == U' ' || c.ch == U'\u00a0')
        return true;
    const int fg = attr & 15;
    if (linux_console) {
        if (c.fg != dos_to_ansi(fg & 7) || c.bold != ((fg & 8) != 0))
            return false;
    } else if (!shows_colour(c.fg, c.fg_rgb, fg) || c.bold) {
        return false;
    }
    return c.blink == ((attr & 0x80) != 0);
}
