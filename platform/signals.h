// The terminal backend's signals.
//
// Every signal whose default action ends the program (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
// SIGPWR, SIGSTKFLT, SIGIO and the real-time signals), and SIGWINCH,
// SIGTSTP and SIGCONT, are only noted by their handlers, in a pipe that
// every wait of the backend watches, and handled in normal code there, one
// at a time through signal_next: the program ends with status 128 + the
// signal after the rescue hook had its chance.
//
// The ending signals are one request: more of them within a second of the
// first (a session's end sends SIGTERM and SIGHUP together, a shell sends
// SIGHUP again after the kernel did) are the same request; one that comes
// later while the first is still not handled (the program is busy, not
// waiting) ends the program at once from the handler, with its default
// action, after restoring the terminal. Once the request is taken, the
// program is on its way out and more of them change nothing. A SIGHUP
// means the terminal is gone: nothing more is written to it.
//
// The crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) restore the terminal from the handler and end the program with
// their default action: memory may be corrupt, so nothing else runs.
// SIGPIPE and SIGXFSZ are ignored: the write fails instead (EPIPE, EFBIG),
// with its reason, where the program reports failed writes.
#pragma once

// Makes the pipe and installs the handlers. False when there is no pipe.
bool signals_open();
// Readable when a signal was noted and not yet taken with signal_next.
int signal_fd();
// The next signal noted, 0 when there is none. An ending signal comes
// first; it is given once.
int signal_next();
// The program is on its way out (for a signal, or because the terminal hung
// up): from now on the ending signals change nothing.
void signal_take_ending(int sig);
// Stops the program as SIGTSTP's default action does (also where the
// kernel drops SIGTSTP, in an orphaned process group); returns once it is
// continued.
void signal_suspend();
