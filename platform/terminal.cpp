// The terminal backend: keys from the terminal's bytes through the decoder,
// frames of changed cells through the frame encoder, and the handling of
// the signals that signals.cpp notes, all inside the backend's waits. The
// terminal device itself (modes, set-up and restore) is tty.cpp's.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/frame.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"
#include "platform/tty.h"
#include "platform/vt_console.h"

namespace {

// What one read takes: a pseudo-terminal hands over at most its line
// buffer's 4 KB at a time; a larger piece is read in the next round.
constexpr size_t input_chunk = 4096;

// The kitty keyboard protocol, as an enhancement where the terminal has it:
// asked for once at start, with a primary device attributes request behind
// the question that every terminal answers, so the answers end there. The
// answers are read with the keys, whenever they come (the decoder swallows
// them); when the terminal knows the protocol, its disambiguation flag is
// pushed (tty_push_kitty) and the restore pops it again.
//
// Before the set-up, a terminal of the xterm kind is asked the state of the
// modes the set-up changes (tty_state_query); the answers come before the
// device attributes, and from then on the restore gives that state back.
// The Linux console cannot say. The cursor style is not asked inside GNU
// screen, which passes a status string request through to the terminal
// outside it as text.
constexpr char kitty_query[] = "\x1b[?u\x1b[c";
constexpr int answer_wait_ms = 250;  // at the end, for answers still on the way

// A burst goes on while the pieces come large and close together: the rest
// is waited for a moment, so that the burst costs one frame at its end. The
// frame waits at most burst_hold_ms in all.
constexpr size_t burst_piece = 512;
constexpr int burst_gap_ms = 3;
constexpr long long burst_hold_ms = 100;

struct terminal_state {
    term_kind kind = term_kind::xterm;

    // Out: what the terminal shows, and the bytes it has still to take (the
    // rest of a frame, while it does not read).
    frame_terminal front;
    std::string out;
    bool flushing = false;
    bool bell_pending = false;
    // Standard output and error while the screen is up, for after the restore.
    std::string kept_stdout, kept_stderr;

    // In: the decoder and the key codes it gave that were not read yet.
    key_decoder decoder;
    std::vector<uint8_t> codes;
    size_t next_code = 0;
    // The size of the last piece of input read: a large one is a paste (or
    // a burst of keys) that the terminal hands over a buffer at a time.
    size_t last_piece = 0;
    long long burst_since = -1;  // when the frame began to wait for a burst
    // Where a piece is read to: not on the stack, where its size would put
    // the decoder's frames a page below everything else a key runs.
    uint8_t piece[input_chunk];

    // The terminal's answers.
    bool queried = false;   // the question went out
    bool kitty_on = false;  // the terminal speaks the protocol
    bool ask_style = true;  // the cursor style may be asked
    int answers_used = 0;   // the decoder's answers the restore was built from

    // The Linux console's shift state, asked as keys arrive; none elsewhere.
    shift_state_query shift_query = nullptr;

    bool resumed_here = false;  // SIGCONT after our own stop: already set up again
    void (*rescue_hook)(int) = nullptr;
};

terminal_state term;

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// After the restore: what was kept of standard output and error. Standard
// error that is not the terminal gets its part even when the terminal is
// gone.
void write_kept()
{
    tty_write_after(term.kept_stdout.data(), term.kept_stdout.size(), false);
    tty_write_after(term.kept_stderr.data(), term.kept_stderr.size(), true);
    term.kept_stdout.clear();
    term.kept_stderr.clear();
}

void read_input(short revents = 0);
bool have_code();
void handle_signals();

// Sends what is queued for the terminal. While the terminal does not take
// bytes, the signals that come are handled (the keys that came with them
// first: then the rest goes out with the next frame, after the program had
// them).
[[gnu::hot]] void flush_out()
{
    if (term.flushing)
        return;  // the outer call sends it
    term.flushing = true;
    while (!term.out.empty()) {
        if (tty_gone()) {
            term.out.clear();
            break;
        }
        size_t sent = 0;
        const tty_sent r = tty_send(term.out.data(), term.out.size(), signal_fd(), sent);
        term.out.erase(0, sent);
        if (r == tty_sent::gone) {
            tty_mark_gone();
            term.out.clear();
        } else if (r == tty_sent::woken) {
            read_input();
            if (have_code())
                break;
            term.flushing = false;
            handle_signals();
            term.flushing = true;
        }
    }
    term.flushing = false;
}

void queue_out(std::string_view bytes) { term.out.append(bytes); }

// Raw mode, the set-up sequence, the question or the kitty flag; the next
// frame repaints everything. They go out with that frame, in one write.
void enter_screen()
{
    tty_enter();
    const bool first = !term.queried;
    if (first && term.kind == term_kind::xterm) {
        queue_out(tty_state_query(term.ask_style));
        term.decoder.status_string_expected = term.ask_style;
    }
    queue_out(tty_setup_sequence());
    if (first) {
        term.queried = true;
        queue_out({kitty_query, sizeof kitty_query - 1});
    } else if (term.kitty_on) {
        queue_out(tty_push_kitty());
    }
    int rows, cols;
    tty_window_size(rows, cols);
    frame_reset(term.front, term.kind, rows, cols);
}

[[gnu::hot]] void send_frame()
{
    if (tty_gone() || !tty_up())
        return;
    frame_encode(term.front, con_video_memory(), con_hardware_cursor(), term.out, con_take_written_rows());
    if (term.bell_pending) {
        term.out += '\a';
        term.bell_pending = false;
    }
    flush_out();
}

// --- the terminal's answers -------------------------------------------------

// The question went out and the device attributes answer, its last part,
// has not come yet.
bool answers_due() { return term.queried && tty_written() && !term.decoder.da_reply_seen; }

// The decoder saw the terminal say it speaks the kitty protocol.
[[gnu::hot]] void note_kitty()
{
    if (term.kitty_on || !term.decoder.kitty_reply_seen)
        return;
    term.kitty_on = true;
    // Backspace arrives as 7Fh (CSI 127 u with modifiers) whatever the
    // erase character, Ctrl-Backspace as CSI 127 ; 5 u.
    term.decoder.erase = 0x7f;
    if (tty_up() && !tty_gone()) {
        queue_out(tty_push_kitty());
        flush_out();
    }
}

// The decoder saw answers about the terminal's state before the set-up:
// the restore gives that state back from now on.
[[gnu::hot]] void note_answers()
{
    if (term.decoder.answers_seen == term.answers_used)
        return;
    term.answers_used = term.decoder.answers_seen;
    tty_before before;
    for (const auto& r : term.decoder.mode_reports)
        tty_note_mode(before, r.mode, r.state);
    before.cursor_style = term.decoder.cursor_style_reported;
    tty_learn_before(before);
}

// Before the terminal is given back: answers still on the way are read
// now, while echo is off, instead of reaching the shell as typed text.
// Waits answer_wait_ms at most, and only when the question went out but
// not all answers came.
void take_late_answers()
{
    if (!answers_due() || !tty_up() || tty_gone())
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
        decode_keys(term.decoder, &byte, 1, now_ms(), dropped);
        note_answers();
    }
}

// --- the signals' handling -------------------------------------------------

// A signal that ends the program: it ends with status 128 + the signal,
// after the rescue hook had its chance. The terminal is restored; after a
// SIGHUP it is gone and nothing is written to it, but its modes are given
// back. What it has not taken of a frame is dropped.
[[noreturn]] void hang_up(int sig)
{
    signal_take_ending(sig);
    if (sig == SIGHUP)
        tty_mark_gone();
    term.out.clear();
    if (term.rescue_hook) {
        auto hook = term.rescue_hook;
        term.rescue_hook = nullptr;
        hook(sig);
    }
    take_late_answers();
    tty_leave();
    write_kept();
    std::exit(128 + sig);
}

// SIGTSTP: restore, stop; when continued, raw mode again and a repaint.
void suspend()
{
    term.out.clear();
    take_late_answers();
    tty_leave();
    signal_suspend();
    term.resumed_here = true;
    enter_screen();
}

void handle_signals()
{
    while (const int sig = signal_next()) {
        switch (sig) {
        case SIGWINCH: {
            int rows, cols;
            tty_window_size(rows, cols);
            frame_reset(term.front, term.kind, rows, cols);
            break;
        }
        case SIGTSTP:
            suspend();
            break;
        case SIGCONT:
            // Stopped by something else (SIGSTOP): the shell may have
            // changed the modes and drawn over the screen.
            if (term.resumed_here)
                term.resumed_here = false;
            else if (tty_up())
                enter_screen();
            break;
        default:
            hang_up(sig);  // every other signal noted ends the program
        }
    }
}

// --- keys -------------------------------------------------------------------

// Reads a piece of what the terminal sent, if anything. revents: what a
// poll just said of standard input (0: nothing yet, it is asked here).
[[gnu::hot]] void read_input(short revents)
{
    uint8_t* const buf = term.piece;
    for (;;) {
        if (revents == 0) {
            pollfd pfd{STDIN_FILENO, POLLIN, 0};
            const int r = ::poll(&pfd, 1, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return;
            revents = pfd.revents;
        }
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLIN))
            hang_up(SIGHUP);
        const ssize_t n = ::read(STDIN_FILENO, buf, input_chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            revents = 0;
            continue;
        }
        if (n < 0)
            hang_up(SIGHUP);
        if (n == 0) {
            // Readable but nothing there: the terminal hung up.
            if (revents & (POLLHUP | POLLERR))
                hang_up(SIGHUP);
            return;
        }
        term.last_piece = static_cast<size_t>(n);
        decode_console_keys(term.decoder, term.shift_query, STDIN_FILENO, buf, static_cast<size_t>(n), now_ms(),
                            term.codes);
        note_answers();
        note_kitty();
        return;
    }
}

[[gnu::hot]] bool have_code() { return term.next_code < term.codes.size(); }

[[gnu::hot]] bool burst_goes_on()
{
    if (term.last_piece < burst_piece)
        return false;
    term.last_piece = 0;
    const long long now = now_ms();
    if (term.burst_since < 0)
        term.burst_since = now;
    if (now - term.burst_since >= burst_hold_ms)
        return false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    return ::poll(&pfd, 1, burst_gap_ms) > 0;
}

[[gnu::hot]] int pop_code()
{
    const int c = term.codes[term.next_code++];
    if (term.next_code == term.codes.size()) {
        term.codes.clear();
        term.next_code = 0;
    }
    return c;
}

[[gnu::hot]] void settle_timeout()
{
    if (decode_wait_ms(term.decoder, now_ms()) == 0)
        decode_timeout(term.decoder, now_ms(), term.codes);
}

// Waits for input or a signal; -1 waits without end, 0 only looks. Keys
// that came with a signal are read first and handed out before the signal
// is handled (it waits in the pipe for the next wait): a rescue then holds
// what was typed before the signal. A pause reads no keys: there the
// signal is handled whatever keys wait.
[[gnu::hot]] void wait_event(int timeout_ms, bool for_input)
{
    pollfd fds[2] = {{signal_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int r = ::poll(fds, for_input ? 2 : 1, timeout_ms);
    if (r < 0)
        return;  // EINTR: the signal is in the pipe
    if (for_input && fds[1].revents)
        read_input(fds[1].revents);
    if ((fds[0].revents & POLLIN) && (!for_input || !have_code()))
        handle_signals();
}

class terminal_backend final : public display_backend {
public:
    [[gnu::hot]] int read_key() override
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
            term.burst_since = -1;
            send_frame();
            const int wait = decode_wait_ms(term.decoder, now_ms());
            wait_event(wait, true);
            settle_timeout();
        }
    }

    [[gnu::hot]] int peek_key() override { return have_code() ? term.codes[term.next_code] : -1; }

    void bell() override { term.bell_pending = true; }

    // A pause of no time still handles the signals that wait: a program
    // busy with a long task pauses for 0 ms between its steps for that.
    void delay(int milliseconds) override
    {
        send_frame();
        const long long end = now_ms() + milliseconds;
        long long now = now_ms();
        do {
            wait_event(static_cast<int>(std::max(0LL, end - now)), false);
            send_frame();  // after a resize or a resume
            now = now_ms();
        } while (now < end);
    }

    void sound(int) override
    {
        term.bell_pending = true;
        send_frame();
    }

    void nosound() override { send_frame(); }

    void write_stdout(const char* text, size_t length) override
    {
        if (tty_up())
            term.kept_stdout.append(text, length);
        else
            fd_write_all(STDOUT_FILENO, text, length);
    }

    void write_stderr(const char* text, size_t length) override
    {
        if (tty_up())
            term.kept_stderr.append(text, length);
        else
            fd_write_all(STDERR_FILENO, text, length);
    }

    [[noreturn]] void end_program(int status) override
    {
        take_late_answers();
        tty_leave();
        write_kept();
        std::exit(status);
    }
};

terminal_backend backend;

void restore_at_exit()
{
    take_late_answers();
    tty_leave();
    write_kept();
}

}  // namespace

display_backend* terminal_open(const char* program_name)
{
    const char* program = program_name ? program_name : "program";
    const char* env_term = std::getenv("TERM");
    const bool linux_console = env_term && std::strncmp(env_term, "linux", 5) == 0;
    term.kind = linux_console ? term_kind::linux_console : term_kind::xterm;
    if (!tty_open(term.kind)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program);
        std::exit(2);
    }
    const char* colorterm = std::getenv("COLORTERM");
    term.front.truecolor =
        colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
    const bool gnu_screen = frame_inside_gnu_screen(env_term, std::getenv("STY"), std::getenv("TMUX"));
    term.front.erases_in_colour = term.front.repeats = !gnu_screen;

    const unsigned char erase = tty_erase_char();
    term.decoder = key_decoder{};
    if (erase == 0x08 || erase == 0x7f)
        term.decoder.erase = erase;
    term.decoder.esc_delay_ms = std::getenv("SSH_TTY") ? 100 : 50;
    term.shift_query = vt_console_detect(STDIN_FILENO, env_term) ? vt_shift_state : nullptr;
    // GNU screen, or a terminal named after it that is not tmux.
    term.ask_style = !std::getenv("STY") && !(env_term && std::strncmp(env_term, "screen", 6) == 0 && !std::getenv("TMUX"));

    if (!signals_open()) {
        std::fprintf(stderr, "%s: cannot set up the terminal\n", program);
        std::exit(2);
    }
    std::atexit(restore_at_exit);
    con_reset();
    enter_screen();
    con_attach(&backend);
    return &backend;
}

void terminal_on_hangup(void (*rescue)(int signal)) { term.rescue_hook = rescue; }
