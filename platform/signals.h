// The terminal backend's signals. Those that need more than a restore
// (SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT) are only noted by their
// handlers, in a pipe that every wait of the backend watches, and handled
// in normal code there, one at a time through signal_next. SIGINT, SIGQUIT
// and the crash signals restore the terminal from the handler and end the
// program with the signal's own default action. A second SIGTERM or SIGHUP
// before the first was handled (the program is busy, not waiting) ends it
// at once from the handler, restoring the terminal on SIGTERM only.
#pragma once

// Makes the pipe and installs the handlers. False when there is no pipe.
bool signals_open();
// Readable when a signal was noted and not yet taken with signal_next.
int signal_fd();
// The next signal noted, 0 when there is none.
int signal_next();
// Stops the program as SIGTSTP's default action does (also where the
// kernel drops SIGTSTP, in an orphaned process group); returns once it is
// continued.
void signal_suspend();
