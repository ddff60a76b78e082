// The user's terminal as the console's display and keyboard.
#pragma once

#include "platform/display.h"

// Checks that standard input and output are a terminal (otherwise one line
// on standard error and exit status 2), sets the terminal up (raw mode, the
// alternate screen, autowrap off, metaSendsEscape, bracketed paste; the
// kitty keyboard protocol's disambiguation once the terminal answers that
// it has it; the VGA palette in 24-bit colour where COLORTERM is truecolor
// or 24bit), installs the signal handling that restores it on every way
// out, and attaches the backend to the console. Never waits for the
// terminal's answers at start. program_name is used in messages.
display_backend* terminal_open(const char* program_name);

// Called from normal code (inside a wait of the backend) when a signal
// that ends the program arrived (SIGHUP, SIGTERM, SIGINT and the others
// signals.h lists), before the program ends with status 128 + the signal:
// a last chance to save the user's work. After SIGHUP the terminal is gone
// and nothing is drawn any more; otherwise the terminal is restored after
// the hook and whatever it wrote to standard output and error is shown.
void terminal_on_hangup(void (*rescue)(int signal));
