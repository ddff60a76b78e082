// The terminal device: modes, the set-up and restore strings, the kitty
// flag's push and pop, the window size. What the signal handlers call is
// async-signal-safe, which is why the restore strings are built once, here
// at the start, and not when they are needed.
#include "platform/tty.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
constexpr char kitty_pop[] = "\x1b[<u";

struct tty_state {
    termios saved_modes;
    termios raw_modes;
    // The restore strings: one for a terminal with the kitty flag pushed,
    // one without.
    char restore[160], restore_kitty[160];
    size_t restore_length = 0, restore_kitty_length = 0;
    volatile sig_atomic_t up = 0;            // set up and ours to restore
    volatile sig_atomic_t kitty_pushed = 0;  // the flag is pushed and not popped again
    bool gone = false;                       // nothing more is written to it
};

tty_state tty;

// CAN first: it ends any sequence a frame cut short left unfinished.
void build_restore(term_kind kind)
{
    std::string s = "\x18"
                    "\x1b[r"       // no scrolling region
                    "\x1b[0m"      // default colours
                    "\x1b[?2004l"  // bracketed paste off
                    "\x1b[?1036l"  // metaSendsEscape off
                    "\x1b[?7h"     // autowrap on
                    "\x1b[?25h";   // cursor shown
    if (kind == term_kind::linux_console)
        s += "\x1b[?0c"     // the console's own cursor size
             "\x1b[H\x1b[2J";  // it has no alternate screen: leave it clean
    else
        s += "\x1b[0 q";  // the user's own cursor shape
    s += "\x1b[?1049l";   // back to the normal screen
    std::memcpy(tty.restore, s.data(), s.size());
    tty.restore_length = s.size();
    // The pop while the alternate screen, whose stack it is, is still shown.
    s.insert(1, kitty_pop);
    std::memcpy(tty.restore_kitty, s.data(), s.size());
    tty.restore_kitty_length = s.size();
}

}  // namespace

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
    build_restore(kind);
    return true;
}

unsigned char tty_erase_char() { return tty.saved_modes.c_cc[VERASE]; }

void tty_enter()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &tty.raw_modes);
    tty.up = 1;
    tty_write(STDOUT_FILENO, setup_sequence, sizeof setup_sequence - 1);
}

// Noted first: a signal in between then pops a flag never pushed, which
// does no harm, instead of leaving one on.
void tty_push_kitty()
{
    if (tty.gone)
        return;
    // Still pushed when the program was stopped and continued without a
    // restore (SIGSTOP): pop first, so that one entry is ours whatever the
    // shell did meanwhile.
    const bool again = tty.kitty_pushed;
    tty.kitty_pushed = 1;
    if (again)
        tty_write(STDOUT_FILENO, kitty_pop, sizeof kitty_pop - 1);
    tty_write(STDOUT_FILENO, kitty_push, sizeof kitty_push - 1);
}

void tty_leave()
{
    if (!tty.up)
        return;
    tty.up = 0;
    if (!tty.gone) {
        if (tty.kitty_pushed)
            tty_write(STDOUT_FILENO, tty.restore_kitty, tty.restore_kitty_length);
        else
            tty_write(STDOUT_FILENO, tty.restore, tty.restore_length);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &tty.saved_modes);
    }
    tty.kitty_pushed = 0;
}

void tty_leave_hung_up()
{
    tty.up = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &tty.saved_modes);
}

bool tty_up() { return tty.up; }

void tty_mark_gone() { tty.gone = true; }

bool tty_gone() { return tty.gone; }

bool tty_write(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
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
