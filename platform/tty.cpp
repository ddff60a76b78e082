// The terminal device: modes, the set-up and restore strings, the kitty
// flag's push and pop, the window size and the writes. What the signal
// handlers call is async-signal-safe, which is why the restore strings are
// built in normal code, ahead of the moment they are needed.
#include "platform/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// Set up at start and again after a resume.
constexpr char setup_sequence[] =
    "\x1b[?1049h"  // the alternate screen
    "\x1b[?7l"     // autowrap off: the last column never wraps or scrolls
    "\x1b[?1036h"  // metaSendsEscape: Alt+key as ESC and the key
    "\x1b[?2004h"; // bracketed paste

// The kitty keyboard protocol's disambiguation flag, pushed on the
// alternate screen's stack (each screen has its own) and popped again on
// every way out.
constexpr char kitty_push[] = "\x1b[>1u";
constexpr char kitty_pop_push[] = "\x1b[<u\x1b[>1u";
constexpr char kitty_pop[] = "\x1b[<u";
// Ends any sequence a frame cut short left unfinished: sent first on the
// way out.
constexpr char cancel[] = "\x18";

// The state of each mode the set-up changes, and the cursor style.
constexpr char mode_query[] =
    "\x1b[?1036$p"
    "\x1b[?1039$p"
    "\x1b[?2004$p"
    "\x1b[?7$p"
    "\x1b[?25$p"
    "\x1b[?1049$p"
    "\x1bP$q q\x1b\\";
constexpr size_t style_query_length = 8;  // the DECRQSS at the end

struct tty_state {
    termios saved_modes;
    termios raw_modes;
    // Where the bytes go: a description of our own, opened non-blocking;
    // or, where the terminal cannot be opened again, standard output's
    // (blocking) one, written a byte at a time once poll says there is room.
    int out = STDOUT_FILENO;
    bool own_out = false;
    bool stderr_is_terminal = false;
    term_kind kind = term_kind::xterm;
    // The restore sequence after the cancel and the flag's pop: two, the
    // one in use and the one being built; the handlers read the one in use.
    char restore[2][192];
    size_t restore_length[2] = {0, 0};
    volatile sig_atomic_t restore_in_use = 0;
    volatile sig_atomic_t up = 0;            // set up and ours to restore
    volatile sig_atomic_t kitty_pushed = 0;  // the flag is pushed and not popped again
    volatile sig_atomic_t gone = 0;          // nothing more is written to it
    volatile sig_atomic_t written = 0;       // a byte went out since the set-up
};

tty_state tty;

// A mode's h or l: as the terminal said it was, or the usual default.
void add_mode(std::string& s, const char* mode, int before, bool default_set)
{
    s += "\x1b[?";
    s += mode;
    s += (before < 0 ? default_set : before == 1) ? 'h' : 'l';
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool same_terminal(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

// A description of our own on standard output's terminal: through
// /dev/tty when that is the one, which any user may open where the
// terminal's own device belongs to the user who logged in; otherwise
// through the device's name.
int open_own_output()
{
    const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // tcgetpgrp answers for the controlling terminal only.
    if (tcgetpgrp(STDOUT_FILENO) != -1) {
        const int fd = ::open("/dev/tty", flags);
        if (fd >= 0)
            return fd;
    }
    char name[256];
    if (ttyname_r(STDOUT_FILENO, name, sizeof name) != 0)
        return -1;
    const int fd = ::open(name, flags);
    if (fd >= 0 && same_terminal(fd, STDOUT_FILENO))
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Writes what the terminal takes now, without waiting: -1 with EAGAIN when
// it takes nothing. Standard output's blocking description gets a byte
// only once poll says there is room, so that the write cannot block.
ssize_t put_some(const char* p, size_t n)
{
    if (tty.own_out)
        return ::write(tty.out, p, n);
    pollfd pfd{tty.out, POLLOUT, 0};
    const int r = ::poll(&pfd, 1, 0);
    if (r < 0)
        return -1;
    if (r == 0 || !(pfd.revents & (POLLOUT | POLLERR | POLLHUP))) {
        errno = EAGAIN;
        return -1;
    }
    return ::write(tty.out, p, 1);
}

// Writes bytes, waiting for room until the deadline (-1: none) or until
// wake_fd is readable.
[[gnu::hot]] tty_sent send_until(const char* p, size_t n, int wake_fd, long long deadline, size_t& sent)
{
    sent = 0;
    while (sent < n) {
        if (tty.gone)
            return tty_sent::gone;
        // Marked before the write: a signal taken as the write returns
        // must find the bytes out, or its handler skips the restore.
        const sig_atomic_t before = tty.written;
        tty.written = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const ssize_t w = put_some(p + sent, n - sent);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            continue;
        }
        tty.written = before;
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || errno != EAGAIN)
            return tty_sent::gone;
        int timeout = -1;
        if (deadline >= 0) {
            const long long left = deadline - now_ms();
            if (left <= 0)
                return tty_sent::gone;
            timeout = static_cast<int>(left);
        }
        pollfd fds[2] = {{tty.out, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout);
        if (r > 0 && (fds[1].revents & POLLIN))
            return tty_sent::woken;
    }
    return tty_sent::all;
}

bool send_by(const char* p, size_t n, long long deadline)
{
    size_t sent;
    return send_until(p, n, -1, deadline, sent) == tty_sent::all;
}

}  // namespace

std::string_view tty_state_query(bool cursor_style)
{
    return {mode_query, sizeof mode_query - 1 - (cursor_style ? 0 : style_query_length)};
}

void tty_note_mode(tty_before& before, int mode, int state)
{
    const int value = state == 1 || state == 3 ? 1 : state == 2 || state == 4 ? 0 : -1;
    switch (mode) {
    case 1036: before.meta_sends_escape = value; break;
    case 1039: before.alt_sends_escape = value; break;
    case 2004: before.bracketed_paste = value; break;
    case 7: before.autowrap = value; break;
    case 25: before.cursor_visible = value; break;
    case 1049: before.alternate_screen = value; break;
    default: break;
    }
}

std::string tty_restore_sequence(term_kind kind, const tty_before& before)
{
    std::string s = "\x1b[r"    // no scrolling region
                    "\x1b[0m";  // default colours
    add_mode(s, "2004", before.bracketed_paste, false);
    add_mode(s, "1036", before.meta_sends_escape, false);
    // Not changed by the set-up: given back only as the terminal said.
    if (before.alt_sends_escape >= 0)
        add_mode(s, "1039", before.alt_sends_escape, false);
    add_mode(s, "7", before.autowrap, true);
    add_mode(s, "25", before.cursor_visible, true);
    if (kind == term_kind::linux_console) {
        s += "\x1b[?0c"        // the console's own cursor size
             "\x1b[H\x1b[2J";  // it has no alternate screen: leave it clean
    } else {
        // The user's own shape, or the style the terminal said it had.
        s += "\x1b[" + std::to_string(before.cursor_style >= 0 ? before.cursor_style : 0) + " q";
    }
    // Back to the normal screen, unless the alternate one was shown before.
    if (before.alternate_screen != 1)
        s += "\x1b[?1049l";
    return s;
}

void tty_learn_before(const tty_before& before)
{
    const std::string s = tty_restore_sequence(tty.kind, before);
    const int next = 1 - tty.restore_in_use;
    if (s.size() > sizeof tty.restore[next])
        return;
    std::memcpy(tty.restore[next], s.data(), s.size());
    tty.restore_length[next] = s.size();
    tty.restore_in_use = next;
}

bool tty_open(term_kind kind)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &tty.saved_modes) != 0)
        return false;
    termios& raw = tty.raw_modes;
    raw = tty.saved_modes;
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP | INPCK | PARMRK);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;  // reads return at once; poll does the waiting
    raw.c_cc[VTIME] = 0;
    const int own = open_own_output();
    tty.own_out = own >= 0;
    tty.out = tty.own_out ? own : STDOUT_FILENO;
    tty.stderr_is_terminal = isatty(STDERR_FILENO) && same_terminal(STDERR_FILENO, STDOUT_FILENO);
    tty.kind = kind;
    tty.restore_in_use = 1;
    tty_learn_before(tty_before{});  // the defaults, until the terminal says
    return true;
}

unsigned char tty_erase_char() { return tty.saved_modes.c_cc[VERASE]; }

// TCSANOW: the modes apply to what is written from now on; waiting for the
// output to drain could wait for good on a terminal that does not read.
// Up before the modes change: a crash signal in between then puts back
// modes that were never changed, instead of leaving raw ones.
void tty_enter()
{
    tty.written = 0;
    tty.up = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tcsetattr(STDIN_FILENO, TCSANOW, &tty.raw_modes);
}

std::string_view tty_setup_sequence() { return {setup_sequence, sizeof setup_sequence - 1}; }

// Noted first: a signal in between then pops a flag never pushed, which
// does no harm, instead of leaving one on.
std::string_view tty_push_kitty()
{
    // Still pushed when the program was stopped and continued without a
    // restore (SIGSTOP): pop first, so that one entry is ours whatever the
    // shell did meanwhile.
    const bool again = tty.kitty_pushed;
    tty.kitty_pushed = 1;
    if (again)
        return {kitty_pop_push, sizeof kitty_pop_push - 1};
    return {kitty_push, sizeof kitty_push - 1};
}

void tty_leave()
{
    if (!tty.up)
        return;
    tty.up = 0;
    // Nothing written since the set-up: the screen is as the shell left it.
    if (!tty.gone && tty.written) {
        // The pop while the alternate screen, whose stack it is, is still shown.
        const long long deadline = now_ms() + restore_wait_ms;
        const bool sent = send_by(cancel, sizeof cancel - 1, deadline) &&
                          (!tty.kitty_pushed || send_by(kitty_pop, sizeof kitty_pop - 1, deadline)) &&
                          send_by(tty.restore[tty.restore_in_use], tty.restore_length[tty.restore_in_use],
                                  deadline);
        if (!sent)
            tty.gone = 1;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &tty.saved_modes);
    tty.kitty_pushed = 0;
}

[[gnu::hot]] bool tty_up() { return tty.up; }

bool tty_written() { return tty.written; }

void tty_mark_gone() { tty.gone = 1; }

[[gnu::hot]] bool tty_gone() { return tty.gone; }

[[gnu::hot]] tty_sent tty_send(const char* bytes, size_t length, int wake_fd, size_t& sent)
{
    return send_until(bytes, length, wake_fd, -1, sent);
}

void tty_write_after(const char* bytes, size_t length, bool to_stderr)
{
    if (to_stderr && !tty.stderr_is_terminal) {
        fd_write_all(STDERR_FILENO, bytes, length);
        return;
    }
    if (tty.gone)
        return;
    if (!send_by(bytes, length, now_ms() + restore_wait_ms))
        tty.gone = 1;
}

void fd_write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void tty_window_size(int& rows, int& cols)
{
    winsize ws{};
    rows = cols = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows <= 0 || cols <= 0) {
        rows = screen_rows;
        cols = screen_columns;
    }
}
