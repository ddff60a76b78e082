// The user's terminal as a device, for the terminal backend and its signal
// handlers: the saved and the raw modes, the strings that set the screen up
// and give it back, the kitty keyboard flag as far as the restore needs it,
// the window size, and the writes to it.
//
// Everything goes to the terminal through a file description of our own,
// opened without blocking, so that a terminal that does not take bytes
// never holds up the program's handling of a signal, and the description
// the shell shares with us is never left non-blocking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/frame.h"

// Saves the modes of standard input, opens the terminal for writing and
// prepares the raw modes and the restore strings for that kind of
// terminal. False when standard input or output is not a terminal.
bool tty_open(term_kind kind);
// The erase character of the saved modes.
unsigned char tty_erase_char();

// What the terminal said of its state before the set-up, where it can
// say: the private modes the set-up changes, and 1039 (altSendsEscape,
// which goes with 1036), as 1 set, 0 reset, -1 not said; the cursor style
// as DECSCUSR's parameter, -1 not said. The restore gives back what was
// said, and the usual default for the rest.
struct tty_before {
    int meta_sends_escape = -1;  // 1036
    int alt_sends_escape = -1;   // 1039
    int bracketed_paste = -1;    // 2004
    int autowrap = -1;           // 7
    int cursor_visible = -1;     // 25
    int alternate_screen = -1;   // 1049
    int cursor_style = -1;
};
// The questions, sent before the set-up (the answers come with the keys):
// each of those modes' state (DECRQM), and with the cursor style, the
// cursor style too (DECRQSS).
std::string_view tty_state_query(bool cursor_style);
// Takes a DECRQM answer (state 1 or 3 set, 2 or 4 reset, 0 not known) for
// one of the modes asked.
void tty_note_mode(tty_before& before, int mode, int state);
// The restore sequence for a terminal of that kind and what it said of
// itself, after the cancel and the kitty flag's pop.
std::string tty_restore_sequence(term_kind kind, const tty_before& before);
// From now on the restore gives back what the terminal said. Normal code
// only: it builds the new restore string beside the one in use and then
// switches to it, so that a handler always finds a whole one.
void tty_learn_before(const tty_before& before);

// Raw mode; the terminal is ours to restore. The caller sends the set-up
// sequence.
void tty_enter();
// What sets the screen up (the alternate screen, autowrap off,
// metaSendsEscape, bracketed paste).
std::string_view tty_setup_sequence();
// Notes the kitty keyboard protocol's disambiguation flag as pushed (on the
// alternate screen's stack) and returns what pushes it, for the caller to
// send.
std::string_view tty_push_kitty();
// Puts the terminal back as it was before tty_enter: the flag popped if it
// is pushed, the restore sequence, the saved modes; once only. A terminal
// that is gone, or that got no byte since tty_enter (the set-up had not
// gone out yet), gets no byte, only its modes. Waits restore_wait_ms at most
// for the terminal to take the bytes; one that does not counts as gone.
// Async-signal-safe.
void tty_leave();
// The terminal is set up (between tty_enter and tty_leave).
bool tty_up();
// A byte went out to the terminal since tty_enter.
bool tty_written();

// Nothing more is written to the terminal: it hung up, a write failed, or
// it did not take the restore. Async-signal-safe.
void tty_mark_gone();
bool tty_gone();

enum class tty_sent {
    all,    // everything went out
    gone,   // the terminal cannot be written any more
    woken,  // wake_fd became readable first
};
// Writes to the terminal, waiting as long as it does not take bytes, unless
// wake_fd (when not negative) becomes readable first. sent says how much
// went out.
tty_sent tty_send(const char* bytes, size_t length, int wake_fd, size_t& sent);
// Writes text to the terminal (stderr_too: standard error, which goes to
// the terminal or elsewhere) after the restore, waiting restore_wait_ms at
// most for the terminal.
void tty_write_after(const char* bytes, size_t length, bool to_stderr);
// Writes to a file descriptor that is not the terminal's screen (standard
// output or error before the screen is up), waiting while it is full.
void fd_write_all(int fd, const char* bytes, size_t length);

// The terminal's size; the console's 25 x 80 when it does not say.
void tty_window_size(int& rows, int& cols);

// The longest the way out waits for a terminal that does not take bytes.
constexpr int restore_wait_ms = 1000;
