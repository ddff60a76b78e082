// The terminal backend: raw mode, the alternate screen, frames of changed
// cells, keys through the decoder, and the restore on every way out.
//
// Signals that need more than a restore (SIGTERM, SIGHUP, SIGWINCH,
// SIGTSTP, SIGCONT) are only noted by their handlers, through a pipe that
// every wait watches, and handled in normal code there. SIGINT, SIGQUIT
// and the crash signals restore the terminal from the handler and end the
// program with the signal's own default action. A second SIGTERM or SIGHUP
// before the first was handled (the program is busy, not waiting) ends it
// at once from the handler.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frame.h"
#include "platform/key_decoder.h"

namespace {

constexpr size_t input_chunk = 65536;

// Set up at start and again after a resume.
constexpr char setup_sequence[] =
    "\x1b[?1049h"  // the alternate screen
    "\x1b[?7l"     // autowrap off: the last column never wraps or scrolls
    "\x1b[?1036h"  // metaSendsEscape: Alt+key as ESC and the key
    "\x1b[?2004h"; // bracketed paste

// The kitty keyboard protocol, as an enhancement where the terminal has it:
// asked for once at start, with a primary device attributes request behind
// the question that every terminal answers, so the answers end there. The
// answers are read with the keys, whenever they come (the decoder swallows
// them); when the terminal knows the protocol, its disambiguation flag is
// pushed (for the alternate screen: each screen has its own stack there)
// and popped again on every way out.
constexpr char kitty_query[] = "\x1b[?u\x1b[c";
constexpr char kitty_push[] = "\x1b[>1u";
constexpr char kitty_pop[] = "\x1b[<u";
constexpr int answer_wait_ms = 250;  // at the end, for answers still on the way

// The restore strings, built once so the signal handlers can write them:
// one for a terminal with the kitty flag pushed, one without. CAN first: it
// ends any sequence a frame cut short left unfinished.
char restore_sequence[160], restore_kitty[160];
size_t restore_length = 0, restore_kitty_length = 0;

termios saved_modes;
termios raw_modes;
volatile sig_atomic_t screen_up = 0;   // the terminal is set up and ours to restore
volatile sig_atomic_t term_pending = 0; // SIGTERM/SIGHUP noted, not yet handled
bool terminal_gone = false;            // hung up: nothing more is written to it
bool resumed_here = false;             // SIGCONT after our own stop: already set up again
volatile sig_atomic_t continued = 0;
int signal_pipe[2] = {-1, -1};
bool queried = false;                  // the question went out
bool kitty_on = false;                 // the terminal speaks the protocol
volatile sig_atomic_t kitty_pushed = 0; // the flag is pushed and not popped again

const char* program = "program";
term_kind kind = term_kind::xterm;
bool truecolor = false;  // COLORTERM announces 24-bit colour
frame_terminal front;
key_decoder decoder;
std::vector<uint8_t> codes;  // decoded key codes not yet read
size_t next_code = 0;
bool bell_pending = false;
std::string kept_stdout, kept_stderr;
std::string frame_bytes;
void (*rescue_hook)(int) = nullptr;

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes everything; async-signal-safe. False when the terminal is gone.
bool write_all(int fd, const char* p, size_t n)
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

void build_restore()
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
    std::memcpy(restore_sequence, s.data(), s.size());
    restore_length = s.size();
    // The pop while the alternate screen, whose stack it is, is still shown.
    s.insert(1, kitty_pop);
    std::memcpy(restore_kitty, s.data(), s.size());
    restore_kitty_length = s.size();
}

// Puts the terminal back; async-signal-safe.
void restore_terminal()
{
    if (!screen_up)
        return;
    screen_up = 0;
    if (!terminal_gone) {
        if (kitty_pushed)
            write_all(STDOUT_FILENO, restore_kitty, restore_kitty_length);
        else
            write_all(STDOUT_FILENO, restore_sequence, restore_length);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
    }
    kitty_pushed = 0;
}

void write_kept()
{
    if (terminal_gone)
        return;
    write_all(STDOUT_FILENO, kept_stdout.data(), kept_stdout.size());
    write_all(STDERR_FILENO, kept_stderr.data(), kept_stderr.size());
    kept_stdout.clear();
    kept_stderr.clear();
}

void window_size(int& rows, int& cols)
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

// Pushes the kitty flag. Noted first: a signal in between then pops a flag
// never pushed, which does no harm, instead of leaving one on.
void push_kitty()
{
    if (terminal_gone)
        return;
    // Still pushed when the program was stopped and continued without a
    // restore (SIGSTOP): pop first, so that one entry is ours whatever the
    // shell did meanwhile.
    const bool again = kitty_pushed;
    kitty_pushed = 1;
    if (again)
        write_all(STDOUT_FILENO, kitty_pop, sizeof kitty_pop - 1);
    write_all(STDOUT_FILENO, kitty_push, sizeof kitty_push - 1);
}

// Raw mode and the set-up sequence; the next frame repaints everything.
void enter_screen()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes);
    screen_up = 1;
    write_all(STDOUT_FILENO, setup_sequence, sizeof setup_sequence - 1);
    if (!queried) {
        queried = true;
        write_all(STDOUT_FILENO, kitty_query, sizeof kitty_query - 1);
    } else if (kitty_on) {
        push_kitty();
    }
    int rows, cols;
    window_size(rows, cols);
    front.truecolor = truecolor;
    frame_reset(front, kind, rows, cols);
}

void send_frame()
{
    if (terminal_gone || !screen_up)
        return;
    frame_bytes.clear();
    frame_encode(front, con_video_memory(), con_hardware_cursor(), frame_bytes);
    if (bell_pending) {
        frame_bytes += '\a';
        bell_pending = false;
    }
    if (!frame_bytes.empty() && !write_all(STDOUT_FILENO, frame_bytes.data(), frame_bytes.size()))
        terminal_gone = true;
}

// --- the terminal's answers -------------------------------------------------

// The question went out and the device attributes answer, its last part,
// has not come yet.
bool answers_due() { return queried && !decoder.da_reply_seen; }

// The decoder saw the terminal say it speaks the kitty protocol.
void note_kitty()
{
    if (kitty_on || !decoder.kitty_reply_seen)
        return;
    kitty_on = true;
    // Backspace arrives as 7Fh (CSI 127 u with modifiers) whatever the
    // erase character, Ctrl-Backspace as CSI 127 ; 5 u.
    decoder.erase = 0x7f;
    if (screen_up)
        push_kitty();
}

// Before the terminal is given back: answers still on the way are read
// now, while echo is off, instead of reaching the shell as typed text.
// Waits answer_wait_ms at most, and only when the question went out but
// not all answers came.
void take_late_answers()
{
    if (!answers_due() || !screen_up || terminal_gone)
        return;
    const long long end = now_ms() + answer_wait_ms;
    std::vector<uint8_t> dropped;  // keys typed meanwhile: the screen is going
    for (long long now = now_ms(); answers_due() && now < end; now = now_ms()) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(end - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(pfd.revents & POLLIN))
            return;
        // One byte at a time: what follows the answer is left for the shell.
        uint8_t byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            return;
        decode_keys(decoder, &byte, 1, now_ms(), dropped);
    }
}

// --- signals ---------------------------------------------------------------

void note_signal(int sig)
{
    const int saved_errno = errno;
    if (sig == SIGTERM || sig == SIGHUP) {
        if (term_pending) {
            // Asked again while busy: end now.
            if (sig == SIGTERM)
                restore_terminal();
            ::signal(sig, SIG_DFL);
            raise(sig);
            errno = saved_errno;
            return;
        }
        term_pending = 1;
    }
    if (sig == SIGCONT)
        continued = 1;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t r = ::write(signal_pipe[1], &b, 1);
    errno = saved_errno;
}

void restore_and_die(int sig)
{
    restore_terminal();
    ::signal(sig, SIG_DFL);
    raise(sig);  // delivered with its default action when the handler returns
}

void install_handler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

void install_handlers()
{
    for (int sig : {SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT})
        install_handler(sig, note_signal, SA_RESTART);
    for (int sig : {SIGINT, SIGQUIT})
        install_handler(sig, restore_and_die, 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        install_handler(sig, restore_and_die, SA_RESETHAND);
}

// SIGTERM or SIGHUP: the program ends with status 128 + the signal, after
// the rescue hook had its chance. The terminal is restored on SIGTERM; on
// SIGHUP it is gone and nothing is written to it.
[[noreturn]] void hang_up(int sig)
{
    if (sig == SIGHUP)
        terminal_gone = true;
    if (rescue_hook) {
        auto hook = rescue_hook;
        rescue_hook = nullptr;
        hook(sig);
    }
    if (sig == SIGHUP) {
        screen_up = 0;
        // Nothing is written to a terminal that hung up, but its modes are
        // given back all the same, for a SIGHUP sent while it is still there.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    }
    take_late_answers();
    restore_terminal();
    write_kept();
    std::exit(128 + sig);
}

// SIGTSTP: restore, stop; when continued, raw mode again and a repaint.
void suspend()
{
    take_late_answers();
    restore_terminal();
    install_handler(SIGTSTP, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    continued = 0;
    raise(SIGTSTP);
    // In an orphaned process group the kernel drops SIGTSTP; stop anyway.
    if (!continued)
        raise(SIGSTOP);
    install_handler(SIGTSTP, note_signal, SA_RESTART);
    resumed_here = true;
    enter_screen();
}

void handle_signals()
{
    unsigned char buf[64];
    for (;;) {
        ssize_t n = ::read(signal_pipe[0], buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            switch (buf[i]) {
            case SIGTERM:
            case SIGHUP:
                hang_up(buf[i]);
            case SIGWINCH: {
                int rows, cols;
                window_size(rows, cols);
                frame_reset(front, kind, rows, cols);
                break;
            }
            case SIGTSTP:
                suspend();
                break;
            case SIGCONT:
                // Stopped by something else (SIGSTOP): the shell may have
                // changed the modes and drawn over the screen.
                if (resumed_here)
                    resumed_here = false;
                else if (screen_up)
                    enter_screen();
                break;
            default:
                break;
            }
        }
    }
}

// --- keys -------------------------------------------------------------------

// Reads what the terminal sent, if anything, in large pieces.
// The size of the last piece of input read: a large one is a paste (or a
// burst of keys) that the terminal hands over a buffer at a time.
size_t last_piece = 0;

void read_input()
{
    static std::vector<uint8_t> buf(input_chunk);
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(pfd.revents & POLLIN))
                hang_up(SIGHUP);
        }
        ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            hang_up(SIGHUP);
        if (n == 0) {
            // Readable but nothing there: the terminal hung up.
            if (pfd.revents & (POLLHUP | POLLERR))
                hang_up(SIGHUP);
            return;
        }
        last_piece = static_cast<size_t>(n);
        decode_keys(decoder, buf.data(), static_cast<size_t>(n), now_ms(), codes);
        note_kitty();
        if (static_cast<size_t>(n) < buf.size())
            return;
    }
}

bool have_code() { return next_code < codes.size(); }

// A burst goes on while the pieces come large and close together: the rest
// is waited for a moment, so that the burst costs one frame at its end. The
// frame waits at most burst_hold_ms in all.
constexpr size_t burst_piece = 512;
constexpr int burst_gap_ms = 3;
constexpr long long burst_hold_ms = 100;
long long burst_since = -1;

bool burst_goes_on()
{
    if (last_piece < burst_piece)
        return false;
    last_piece = 0;
    const long long now = now_ms();
    if (burst_since < 0)
        burst_since = now;
    if (now - burst_since >= burst_hold_ms)
        return false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    return ::poll(&pfd, 1, burst_gap_ms) > 0;
}

int pop_code()
{
    const int c = codes[next_code++];
    if (next_code == codes.size()) {
        codes.clear();
        next_code = 0;
    }
    return c;
}

void settle_timeout()
{
    if (decode_wait_ms(decoder, now_ms()) == 0)
        decode_timeout(decoder, now_ms(), codes);
}

// Waits for input or a signal; -1 waits without end. Keys that came with
// a signal are read first and handed out before the signal is handled (it
// waits in the pipe for the next wait): a rescue then holds what was typed
// before SIGTERM or SIGHUP.
void wait_event(int timeout_ms, bool for_input)
{
    pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int r = ::poll(fds, for_input ? 2 : 1, timeout_ms);
    if (r < 0)
        return;  // EINTR: the signal is in the pipe
    if (for_input && fds[1].revents)
        read_input();
    if ((fds[0].revents & POLLIN) && !have_code())
        handle_signals();
}

class terminal_backend final : public display_backend {
public:
    int read_key() override
    {
        for (;;) {
            if (have_code())
                return pop_code();
            read_input();
            settle_timeout();
            if (have_code())
                return pop_code();
            if (burst_goes_on())
                continue;
            burst_since = -1;
            send_frame();
            const int wait = decode_wait_ms(decoder, now_ms());
            wait_event(wait, true);
            settle_timeout();
        }
    }

    void bell() override { bell_pending = true; }

    void delay(int milliseconds) override
    {
        send_frame();
        const long long end = now_ms() + milliseconds;
        for (long long now = now_ms(); now < end; now = now_ms()) {
            wait_event(static_cast<int>(end - now), false);
            send_frame();  // after a resize or a resume
        }
    }

    void sound(int) override
    {
        bell_pending = true;
        send_frame();
    }

    void nosound() override { send_frame(); }

    void write_stdout(const char* text, size_t length) override
    {
        if (screen_up)
            kept_stdout.append(text, length);
        else
            write_all(STDOUT_FILENO, text, length);
    }

    void write_stderr(const char* text, size_t length) override
    {
        if (screen_up)
            kept_stderr.append(text, length);
        else
            write_all(STDERR_FILENO, text, length);
    }

    [[noreturn]] void end_program(int status) override
    {
        take_late_answers();
        restore_terminal();
        write_kept();
        std::exit(status);
    }
};

terminal_backend backend;

void restore_at_exit()
{
    take_late_answers();
    restore_terminal();
    write_kept();
}

}  // namespace

display_backend* terminal_open(const char* program_name)
{
    if (program_name)
        program = program_name;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program);
        std::exit(2);
    }
    const char* term = std::getenv("TERM");
    kind = term && std::strncmp(term, "linux", 5) == 0 ? term_kind::linux_console : term_kind::xterm;
    const char* colorterm = std::getenv("COLORTERM");
    truecolor = colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
    build_restore();

    const cc_t erase = saved_modes.c_cc[VERASE];
    decoder = key_decoder{};
    if (erase == 0x08 || erase == 0x7f)
        decoder.erase = erase;
    decoder.esc_delay_ms = std::getenv("SSH_TTY") ? 100 : 50;

    if (pipe(signal_pipe) != 0) {
        std::fprintf(stderr, "%s: cannot set up the terminal\n", program);
        std::exit(2);
    }
    for (int fd : signal_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    raw_modes = saved_modes;
    raw_modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP | INPCK | PARMRK);
    raw_modes.c_oflag &= ~OPOST;
    raw_modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_modes.c_cflag &= ~(CSIZE | PARENB);
    raw_modes.c_cflag |= CS8;
    raw_modes.c_cc[VMIN] = 0;  // reads return at once; poll does the waiting
    raw_modes.c_cc[VTIME] = 0;

    install_handlers();
    std::atexit(restore_at_exit);
    con_reset();
    enter_screen();
    con_attach(&backend);
    return &backend;
}

void terminal_on_hangup(void (*rescue)(int signal)) { rescue_hook = rescue; }
