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
#include <string_view>

#include "platform/frame.h"

// Saves the modes of standard input, opens the terminal for writing and
// prepares the raw modes and the restore strings for that kind of
// terminal. False when standard input or output is not a terminal.
bool tty_open(term_kind kind);
// The erase character of the saved modes.
unsigned char tty_erase_char();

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
// that is gone gets no byte, only its modes. Waits restore_wait_ms at most
// for the terminal to take the bytes; one that does not counts as gone.
// Async-signal-safe.
void tty_leave();
// The terminal is set up (between tty_enter and tty_leave).
bool tty_up();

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
