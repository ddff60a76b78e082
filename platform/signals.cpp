// The handlers and the pipe between them and the backend's waits.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/tty.h"

namespace {

// More ending signals within this time of the first are the same request.
constexpr long long same_request_ms = 1000;

// The ending signals of fixed numbers; the real-time ones are a range.
constexpr int ending_fixed[] = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct signal_state {
    int pipe[2] = {-1, -1};  // the handlers write the signal's number
    int rt_first = 0, rt_last = -1;
    volatile sig_atomic_t ending = 0;        // the first ending signal noted, 0 none
    volatile sig_atomic_t ending_taken = 0;  // signal_next gave it
    std::atomic<long long> ending_since{0};  // when it was noted
    volatile sig_atomic_t continued = 0;     // SIGCONT noted (signal_suspend clears it)
};

signal_state noted;
static_assert(std::atomic<long long>::is_always_lock_free);

bool is_ending(int sig)
{
    for (int s : ending_fixed)
        if (s == sig)
            return true;
    return sig >= noted.rt_first && sig <= noted.rt_last;
}

long long clock_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void die_now(int sig)
{
    tty_leave();
    ::signal(sig, SIG_DFL);
    raise(sig);  // delivered with its default action when the handler returns
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + sig);  // not reached: the signal ends the program first
}

void note_signal(int sig)
{
    const int saved_errno = errno;
    if (is_ending(sig)) {
        if (sig == SIGHUP)
            tty_mark_gone();
        if (noted.ending) {
            // Asked again while busy: end now; within a moment of the first,
            // or once the program is on its way out: the same request.
            if (!noted.ending_taken && clock_ms() - noted.ending_since.load() >= same_request_ms)
                die_now(sig);
            errno = saved_errno;
            return;
        }
        noted.ending_since.store(clock_ms());
        noted.ending = sig;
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

// Every handler runs with the other handled signals held off, so that none
// of them interrupts another.
sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_fixed)
        sigaddset(&set, sig);
    for (int sig = noted.rt_first; sig <= noted.rt_last; ++sig)
        sigaddset(&set, sig);
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT})
        sigaddset(&set, sig);
    for (int sig : crash_signals)
        sigaddset(&set, sig);
    return set;
}

void install_handler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_mask = handled_set();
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
    noted.rt_first = SIGRTMIN;
    noted.rt_last = SIGRTMAX;
    for (int sig : ending_fixed)
        install_handler(sig, note_signal, SA_RESTART);
    for (int sig = noted.rt_first; sig <= noted.rt_last; ++sig)
        install_handler(sig, note_signal, SA_RESTART);
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT})
        install_handler(sig, note_signal, SA_RESTART);
    for (int sig : crash_signals)
        install_handler(sig, restore_and_die, SA_RESETHAND);
    for (int sig : {SIGPIPE, SIGXFSZ})
        install_handler(sig, SIG_IGN, 0);
    return true;
}

[[gnu::hot]] int signal_fd() { return noted.pipe[0]; }

int signal_next()
{
    if (noted.ending && !noted.ending_taken) {
        noted.ending_taken = 1;
        return noted.ending;
    }
    unsigned char b;
    while (::read(noted.pipe[0], &b, 1) == 1)
        if (!is_ending(b))
            return b;
    return 0;
}

void signal_take_ending(int sig)
{
    noted.ending_taken = 1;  // first: a handler that comes now finds it taken
    if (!noted.ending)
        noted.ending = sig;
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
