// The handlers and the pipe between them and the backend's waits.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tty.h"

namespace {

struct signal_state {
    int pipe[2] = {-1, -1};                  // the handlers write the signal's number
    volatile sig_atomic_t term_pending = 0;  // SIGTERM or SIGHUP noted
    volatile sig_atomic_t continued = 0;     // SIGCONT noted (signal_suspend clears it)
};

signal_state noted;

void note_signal(int sig)
{
    const int saved_errno = errno;
    if (sig == SIGTERM || sig == SIGHUP) {
        if (noted.term_pending) {
            // Asked again while busy: end now.
            if (sig == SIGTERM)
                tty_leave();
            ::signal(sig, SIG_DFL);
            raise(sig);
            errno = saved_errno;
            return;
        }
        noted.term_pending = 1;
    }
    if (sig == SIGCONT)
        noted.continued = 1;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t r = ::write(noted.pipe[1], &b, 1);
    errno = saved_errno;
}

void restore_and_die(int sig)
{
    tty_leave();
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

}  // namespace

bool signals_open()
{
    if (pipe(noted.pipe) != 0)
        return false;
    for (int fd : noted.pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (int sig : {SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT})
        install_handler(sig, note_signal, SA_RESTART);
    for (int sig : {SIGINT, SIGQUIT})
        install_handler(sig, restore_and_die, 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        install_handler(sig, restore_and_die, SA_RESETHAND);
    return true;
}

int signal_fd() { return noted.pipe[0]; }

int signal_next()
{
    unsigned char b;
    return ::read(noted.pipe[0], &b, 1) == 1 ? b : 0;
}

void signal_suspend()
{
    install_handler(SIGTSTP, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    noted.continued = 0;
    raise(SIGTSTP);
    // In an orphaned process group the kernel drops SIGTSTP; stop anyway.
    if (!noted.continued)
        raise(SIGSTOP);
    install_handler(SIGTSTP, note_signal, SA_RESTART);
}
