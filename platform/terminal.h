// The user's terminal as the console's display and keyboard.
#pragma once

#include "platform/display.h"

// Checks that standard input and output are a terminal (otherwise one line
// on standard error and exit status 2), sets the terminal up (raw mode, the
// alternate screen, autowrap off, metaSendsEscape, bracketed paste),
// installs the signal handling that restores it on every way out, and
// attaches the backend to the console. program_name is used in messages.
display_backend* terminal_open(const char* program_name);
