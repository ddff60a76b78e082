// The user's terminal as a device, for the terminal backend and its signal
// handlers: the saved and the raw modes, the strings that set the screen up
// and give it back, the kitty keyboard flag as far as the restore needs it,
// and the window size.
#pragma once

#include <cstddef>

#include "platform/frame.h"

// Saves the modes of standard input and prepares the raw ones and the
// restore strings for that kind of terminal. False when standard input or
// output is not a terminal.
bool tty_open(term_kind kind);
// The erase character of the saved modes.
unsigned char tty_erase_char();

// Raw mode and the set-up sequence; the terminal is ours to restore.
void tty_enter();
// Pushes the kitty keyboard protocol's disambiguation flag (on the
// alternate screen's stack), unless the terminal is gone.
void tty_push_kitty();
// Puts the terminal back as it was before tty_enter: the flag popped if it
// is pushed, the restore sequence, the saved modes; once only. A terminal
// that is gone gets none of it. Async-signal-safe.
void tty_leave();
// The terminal hung up: it is no longer set up, and its saved modes are
// given back without a byte written to it (for a SIGHUP sent while it is
// still there).
void tty_leave_hung_up();
// The terminal is set up (between tty_enter and tty_leave).
bool tty_up();

// Nothing more is written to the terminal: it hung up, or a write failed.
void tty_mark_gone();
bool tty_gone();

// Writes everything to fd, waiting while it is full. False when it cannot
// be written any more. Async-signal-safe.
bool tty_write(int fd, const char* bytes, size_t length);
// The terminal's size; the console's 25 x 80 when it does not say.
void tty_window_size(int& rows, int& cols);
