/*
 * Runs a program on a pseudo-terminal and plays the terminal at its other end. The constructor
 * forks the child and starts a reader thread, which appends the program's raw output to output_
 * and passes it through a small parser to the emulated screen. The parser picks out the questions
 * the session answers itself and the modes, cursor style and keyboard flags it records. Screen,
 * output and parser state are shared under mutex_, and the waiting calls test them there, woken by
 * changed_. Process state (exited_, stopped_, status_) is instead polled with waitpid from the
 * calling thread.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::time_point deadline_after(int ms) { return clock_type::now() + std::chrono::milliseconds(ms); }

// Writes the whole buffer across partial writes and interruptions. On a full non-blocking
// descriptor it waits up to 100 ms for room and tries again; any other error drops the rest
// silently, as when the other end has gone.
void write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// In the child, before exec: everything a test process may have changed.
[[noreturn]] void exec_child(const pty_options& o)
{
    // The signal mask and ignored signals survive exec, so without this the program would start
    // with whatever the test process had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    unsetenv("SSH_TTY");
    unsetenv("STY");   // the terminal is this one, not the GNU screen or tmux
    unsetenv("TMUX");  // the tests may run in
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("COLORTERM");
    unsetenv("COLUMNS");
    unsetenv("LINES");
    setenv("TERM", o.term.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // The order decides who wins: the defaults above come first, then unset_env may remove them,
    // then env has the last word. A TERM in env replaces o.term, and a name in both lists ends up
    // set.
    for (const auto& name : o.unset_env)
        unsetenv(name.c_str());
    for (const auto& [name, value] : o.env)
        setenv(name.c_str(), value.c_str(), 1);
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // its groups. A negative id leaves that identity as it is.
    if (o.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(o.gid)) != 0)) {
        std::perror("setgid");
        _exit(127);
    }
    if (o.uid >= 0 && setuid(uid_t(o.uid)) != 0) {
        std::perror("setuid");
        _exit(127);
    }
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
        std::perror("chdir");
        _exit(127);
    }
    // The pointers refer to the strings in o.argv, which stay alive until exec replaces the
    // process. execv needs the closing null and does not search PATH, so argv[0] has to be a path.
    std::vector<char*> args;
    for (const auto& a : o.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv failed. stderr is the pseudo-terminal here, so the message shows up
    // on the session's screen. _exit avoids running the exit handlers and flushing the stdio
    // buffers inherited from the test process.
    std::fprintf(stderr, "exec %s: %s\r\n", args[0], std::strerror(errno));
    _exit(127);
}

}  // namespace

pty_session::pty_session(const pty_options& o)
    : screen_(o.rows, o.cols), kitty_(o.kitty_keyboard), hold_answers_(o.hold_answers),
      answers_state_(o.answers_state), mode_states_(o.mode_states), cursor_style_state_(o.cursor_style_state)
{
    if (answers_state_) {
        // States 1 and 3 count as set, 2 and 4 as reset; a mode given as 3 is recorded as 1. Other
        // states are not recorded, so dec_mode gives -1 for them until the program switches the
        // mode.
        for (const auto& [mode, state] : mode_states_)
            if (state >= 1 && state <= 4)
                modes_.push_back({mode, state == 1 || state == 3 ? 1 : 0});
        cursor_style_ = cursor_style_state_;
    }
    screen_.reply = &pty_session::reply;
    screen_.reply_user = this;
    // Without a program there is no child and no reader. Both flags are set so that wait_exit
    // returns at once instead of running into its timeout.
    if (o.argv.empty()) {
        exited_ = true;
        reader_done_ = true;
        return;
    }
    // Another user may not reach the program where it was built (a build
    // below root's own home folder, say): it runs from a copy that anyone
    // may run.
    pty_options run = o;
    if (o.uid >= 0)
        run.argv[0] = runnable_copy(o.argv[0]);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    // The size is given with the fork, so the program finds the right rows and columns on its very
    // first query.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
        std::perror("forkpty");
        exited_ = true;
        reader_done_ = true;
        return;
    }
    if (pid_ == 0)
        exec_child(run);
    // Started last, since the loop needs master_ and the screen's reply hook in place. The early
    // returns above leave reader_ not joinable, which the destructor checks.
    reader_ = std::thread([this] { reader_loop(); });
}

// Copies the program into a fresh temporary folder and returns the copy's path, or the original
// path when that fails. mkdtemp fills in the X characters in place and makes the folder private to
// its owner, hence the wider permissions. copy_folder_ is set before copying, so the destructor
// removes the folder even after a failed copy.
std::string pty_session::runnable_copy(const std::string& program)
{
    std::string folder = (std::filesystem::temp_directory_path() / "orv-run-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return program;
    copy_folder_ = folder;
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
    const std::filesystem::path copy = std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy, ec);
    std::filesystem::permissions(copy, std::filesystem::perms(0755), ec);
    return ec ? program : copy.string();
}

pty_session::~pty_session()
{
    if (pid_ > 0) {
        // Collects a child that has already ended. After that its pid may belong to another
        // process, so the kill below is for a child not yet reaped.
        poll_child(false);
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            int st;
            // Blocks until the killed child is reaped, so no zombie stays behind; a signal
            // arriving here just restarts the wait.
            while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
            exited_ = true;
        }
    }
    reader_done_ = true;  // tells the reader to stop even if the pty stays open
    if (reader_.joinable())
        reader_.join();
    if (!copy_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(copy_folder_, ignored);
    }
    // Closed after the join: the reader polls master_ until it stops, and a descriptor number
    // closed earlier could be reused under it.
    if (master_ >= 0)
        ::close(master_);
}

// Hands the screen's own answers to answer_locked, so they share one path, and one order, with the
// answers made by the parser.
void pty_session::reply(const char* bytes, size_t len, void* user)
{
    static_cast<pty_session*>(user)->answer_locked(std::string_view(bytes, len));
}

// The caller holds mutex_. While answers are held they collect in held_, and the program sees a
// terminal that has not replied yet.
void pty_session::answer_locked(std::string_view bytes)
{
    if (hold_answers_)
        held_.append(bytes);
    else
        write_all(master_, bytes.data(), bytes.size());
}

// The lock covers both the switch and the write, so an answer the reader produces meanwhile cannot
// overtake the held ones. A second call finds held_ empty and writes nothing.
void pty_session::release_answers()
{
    std::lock_guard lock(mutex_);
    hold_answers_ = false;
    write_all(master_, held_.data(), held_.size());
    held_.clear();
}

// The screen sees every byte in order, but an escape sequence only once it
// is complete: then it is known whether it is one of the questions this
// terminal answers itself (taken out), a mode or style it keeps, or one of
// the kitty protocol's.
void pty_session::feed_locked(std::string_view bytes)
{
    size_t text_from = 0;  // the start of the plain text not fed yet
    // For "ab", ESC, "[?25h", "cd" the ESC at index 2 feeds "ab", the bytes up to 'h' at index 7
    // gather in seq_, text_from becomes 8, and the end of the block feeds "cd".
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        switch (out_state_) {
        case out_state::text:
            if (b == '\x1b') {
                screen_.feed(bytes.substr(text_from, i - text_from));
                seq_.assign(1, b);
                out_state_ = out_state::esc;
            }
            // Skips the update of text_from below, so a plain run keeps growing and is fed in one
            // piece.
            continue;
        case out_state::esc:
            seq_ += b;
            if (b == '[') {
                out_state_ = out_state::csi;
            } else if (b == 'P') {
                out_state_ = out_state::dcs;
            } else if (b == '\x1b') {
                // ESC ESC: the first is passed on alone and the second may open a sequence of its
                // own.
                screen_.feed(seq_.substr(0, 1));
                seq_.assign(1, b);
            } else {
                // Two-byte escapes end here. Longer kinds not handled above, such as ESC ]
                // strings, also pass on their first two bytes here, and the rest follows as plain
                // text, still in order.
                screen_.feed(seq_);
                out_state_ = out_state::text;
            }
            break;
        case out_state::csi:
            seq_ += b;
            // Bytes 0x40 to 0x7e end a CSI sequence and 0x20 to 0x3f continue it. Anything else,
            // or more than 256 bytes, breaks it off.
            if (b >= 0x40 && b <= 0x7e) {
                control_sequence();
                out_state_ = out_state::text;
            } else if (b < 0x20 || b > 0x3f || seq_.size() > 256) {
                screen_.feed(seq_);  // broken off: the screen makes of it what it does
                out_state_ = out_state::text;
            }
            break;
        case out_state::dcs:
            seq_ += b;
            // An ESC may begin the terminator ESC backslash, which the next byte decides. The
            // 4096-byte limit keeps an unterminated string from swallowing all later output.
            if (b == '\x1b')
                out_state_ = out_state::dcs_esc;
            else if (seq_.size() > 4096)
                sequence_ends();
            break;
        case out_state::dcs_esc:
            seq_ += b;
            if (b == '\\')
                device_control_string();
            else
                screen_.feed(seq_);
            out_state_ = out_state::text;
            break;
        }
        // This byte went into seq_, so plain text can start after it at the earliest.
        text_from = i + 1;
    }
    // A sequence cut off by the end of the block is not fed yet: seq_ and out_state_ persist, and
    // the next read completes it.
    if (out_state_ == out_state::text)
        screen_.feed(bytes.substr(text_from));
}

// Gives up on a sequence that grew too long: what was gathered goes to the screen and the
// following bytes are plain text again.
void pty_session::sequence_ends()
{
    screen_.feed(seq_);
    out_state_ = out_state::text;
}

// seq_ holds a whole CSI sequence.
void pty_session::control_sequence()
{
    // Drops ESC, [ and the final byte: ESC [?2004h leaves "?2004" with 'h' as final.
    csi_ = seq_.substr(2, seq_.size() - 3);
    const char final = seq_.back();
    const char lead = csi_.empty() ? 0 : csi_[0];
    const bool priv = lead >= '<' && lead <= '?';
    // The numbers between the private marker and the intermediates.
    std::vector<int> numbers;
    size_t at = priv ? 1 : 0;
    int n = -1;
    // Runs one step past the end, where an imagined ';' stores the last number. "?1;;25" gives 1,
    // -1, 25, with -1 for an empty parameter. "?2026$" stores 2026 and stops at '$', which becomes
    // between. The cap of 1000000 keeps long digit strings from overflowing.
    for (; at <= csi_.size(); ++at) {
        const char c = at < csi_.size() ? csi_[at] : ';';
        if (c >= '0' && c <= '9') {
            n = std::min((n < 0 ? 0 : n) * 10 + (c - '0'), 1000000);
        } else if (c == ';') {
            numbers.push_back(n);
            n = -1;
        } else {
            if (n >= 0 || !numbers.empty())
                numbers.push_back(n);
            break;
        }
    }
    const std::string between = at < csi_.size() ? csi_.substr(at) : "";

    if (lead == '?' && between == "$" && final == 'p') {  // DECRQM
        // The state comes from mode_states_ as configured, not from modes_. With 2026 configured
        // as 2, ESC [?2026$p is answered ESC [?2026;2$y; a mode not listed is answered with 0.
        if (answers_state_ && !numbers.empty()) {
            int state = 0;
            for (const auto& [mode, s] : mode_states_)
                if (mode == numbers[0])
                    state = s;
            answer_locked("\x1b[?" + std::to_string(numbers[0]) + ";" + std::to_string(state) + "$y");
        }
        return;  // taken out: the screen never answers it itself
    }
    // Fed before anything is recorded, so the screen has already acted on the sequence when
    // kitty_sequence asks which screen is active.
    screen_.feed(seq_);
    if (lead == '?' && between.empty() && (final == 'h' || final == 'l')) {
        // One sequence may switch several modes, as in ESC [?1;25h. modes_ keeps one entry per
        // mode, holding the latest value.
        for (int mode : numbers) {
            auto it = std::find_if(modes_.begin(), modes_.end(), [&](const auto& m) { return m.first == mode; });
            if (it == modes_.end())
                modes_.push_back({mode, final == 'h'});
            else
                it->second = final == 'h';
        }
    } else if (!priv && between == " " && final == 'q') {  // DECSCUSR
        // A missing or empty parameter counts as 0.
        cursor_style_ = numbers.empty() || numbers[0] < 0 ? 0 : numbers[0];
    } else if (kitty_ && priv && final == 'u') {
        kitty_sequence();
    }
}

// seq_ holds a whole DCS string, ST included.
void pty_session::device_control_string()
{
    if (seq_.compare(0, 4, "\x1bP$q") != 0) {
        screen_.feed(seq_);
        return;
    }
    // DECRQSS: only the cursor style has an answer here.
    if (answers_state_) {
        // Cuts the four bytes of the opening and the two of the terminator, which leaves " q" for
        // a cursor style question. With style 2 the answer is ESC P1$r2 q ESC backslash; other
        // questions, or a negative style, get the refusal 0$r.
        const std::string asked = seq_.substr(4, seq_.size() - 6);
        if (asked == " q" && cursor_style_state_ >= 0)
            answer_locked("\x1bP1$r" + std::to_string(cursor_style_state_) + " q\x1b\\");
        else
            answer_locked("\x1bP0$r\x1b\\");
    }
}

// 1 when set, 0 when reset, -1 for a mode neither preset by the constructor nor switched by the
// program.
int pty_session::dec_mode(int mode)
{
    std::lock_guard lock(mutex_);
    for (const auto& [m, set] : modes_)
        if (m == mode)
            return set;
    return -1;
}

int pty_session::cursor_style()
{
    std::lock_guard lock(mutex_);
    return cursor_style_;
}

// Works on csi_ as control_sequence left it, with mutex_ held. The main and alternate screens have
// separate stacks, so changes on one leave the other's flags alone.
void pty_session::kitty_sequence()
{
    kitty_stack& st = screen_.alt_screen() ? kitty_alt_ : kitty_main_;
    std::vector<int> p;  // the parameters, -1 where empty
    int n = -1;
    for (size_t i = 1; i <= csi_.size(); ++i) {
        const char c = i < csi_.size() ? csi_[i] : ';';
        if (c >= '0' && c <= '9') {
            n = std::min((n < 0 ? 0 : n) * 10 + (c - '0'), 1000000);
        } else if (c == ';') {
            p.push_back(n);
            n = -1;
        } else {
            return;  // intermediates or subparameters: not one of these
        }
    }
    auto param = [&](size_t i, int fallback) { return i < p.size() && p[i] >= 0 ? p[i] : fallback; };
    switch (csi_[0]) {
    case '?':
        if (csi_.size() == 1)
            answer_locked("\x1b[?" + std::to_string(st.flags()) + "u");
        break;
    case '>':
        if (st.entries.size() == 16)  // a full stack loses its oldest entry
            st.entries.erase(st.entries.begin());
        st.entries.push_back(param(0, 0));
        break;
    case '<':
        // Pops one entry by default. Asking for more than there are, say 5 with 2 on the stack,
        // empties it and also clears the base flags.
        for (int k = param(0, 1); k > 0 && !st.entries.empty(); --k)
            st.entries.pop_back();
        if (st.entries.empty())
            st.base = 0;
        break;
    case '=': {
        // Changes the top entry, or the base when nothing was pushed. The second parameter picks
        // replace (1, the default), add (2) or remove (3): with flags 5, ESC [=1;3u leaves 4.
        int& f = st.entries.empty() ? st.base : st.entries.back();
        const int flags = param(0, 0);
        switch (param(1, 1)) {
        case 1: f = flags; break;
        case 2: f |= flags; break;
        case 3: f &= ~flags; break;
        default: break;
        }
        break;
    }
    default:
        break;
    }
}

int pty_session::kitty_flags(bool alt_screen)
{
    std::lock_guard lock(mutex_);
    return (alt_screen ? kitty_alt_ : kitty_main_).flags();
}

// Counts pushed entries; the base flags are not among them.
int pty_session::kitty_depth(bool alt_screen)
{
    std::lock_guard lock(mutex_);
    return static_cast<int>((alt_screen ? kitty_alt_ : kitty_main_).entries.size());
}

void pty_session::reader_loop()
{
    std::vector<char> buf(65536);
    while (!reader_done_) {
        // While draining is off the output stays in the pseudo-terminal, so a program that keeps
        // writing blocks once its buffer is full.
        if (!draining_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd pfd{master_, POLLIN, 0};
        // The 50 ms limit lets the loop notice reader_done_ or a change of draining_ even when the
        // program is silent.
        int r = ::poll(&pfd, 1, 50);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        ssize_t n = ::read(master_, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;  // EIO: no process has the terminal open any more
        // Taken after the read, so tests can look at the screen while the reader waits for output.
        // Raw output and screen change under one lock and therefore agree.
        std::lock_guard lock(mutex_);
        output_.append(buf.data(), static_cast<size_t>(n));
        feed_locked(std::string_view(buf.data(), static_cast<size_t>(n)));
        changed_.notify_all();
    }
    // Covers the end by a closed terminal as well: wait_exit waits for this flag.
    std::lock_guard lock(mutex_);
    reader_done_ = true;
    changed_.notify_all();
}

// Takes no lock on purpose: if the program stops reading until its output is drained, the reader
// must be able to go on while this write waits.
void pty_session::send(std::string_view bytes) { write_all(master_, bytes.data(), bytes.size()); }

// The predicate runs with mutex_ held, so it must use the screen it is given and not call session
// methods that lock. It is tested before the deadline, so even a timeout of 0 checks once. The
// wait releases the lock so the reader can update the screen.
bool pty_session::wait_for(const std::function<bool(const vt_screen&)>& pred, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pred(screen_))
            return true;
        if (clock_type::now() >= deadline)
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool pty_session::wait_for_text(std::string_view utf8, int timeout_ms)
{
    return wait_for([&](const vt_screen& s) { return s.contains(utf8); }, timeout_ms);
}

bool pty_session::wait_for_row(int y, std::string_view utf8, int timeout_ms)
{
    return wait_for([&](const vt_screen& s) { return s.text(y).find(utf8) != std::string::npos; }, timeout_ms);
}

// Waits for a visible character on the alternate screen and then for raw mode, with one timeout
// for both. Keys sent before raw mode would still go through the terminal's line editing and echo.
bool pty_session::wait_for_screen(int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    bool drawn = wait_for(
        [](const vt_screen& s) {
            if (!s.alt_screen())
                return false;
            for (int y = 1; y <= s.rows(); ++y)
                for (int x = 1; x <= s.cols(); ++x)
                    if (s.cell(x, y).ch != U' ')
                        return true;
            return false;
        },
        timeout_ms);
    if (!drawn)
        return false;
    // A change of terminal modes brings no output and so no notification; it has to be polled.
    while (clock_type::now() < deadline) {
        if (tty_is_raw(tty_modes()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Searches from that offset, so a caller can pass an earlier output_size() and ignore older
// matches. The search repeats over all of that range, which finds bytes split between two reads.
bool pty_session::wait_for_output(std::string_view bytes, size_t from, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (from <= output_.size() && output_.find(bytes, from) != std::string::npos)
            return true;
        if (clock_type::now() >= deadline)
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Quiet means that output_ has not grown for quiet_ms; each growth restarts the count. The count
// starts at the call, so a program that has not yet begun to write also passes for quiet.
bool pty_session::wait_quiet(int quiet_ms, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    size_t last = output_size();
    auto since = clock_type::now();
    while (clock_type::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        size_t now = output_size();
        if (now != last) {
            last = now;
            since = clock_type::now();
        } else if (clock_type::now() - since >= std::chrono::milliseconds(quiet_ms)) {
            return true;
        }
    }
    return false;
}

// This and the getters below lock for one call each, so the screen may change between two of them.
// with_screen gives one consistent view for several questions.
vt_cell pty_session::cell(int x, int y)
{
    std::lock_guard lock(mutex_);
    return screen_.cell(x, y);
}

std::string pty_session::text(int y, int from, int to)
{
    std::lock_guard lock(mutex_);
    return screen_.text(y, from, to);
}

std::string pty_session::dump()
{
    std::lock_guard lock(mutex_);
    return screen_.dump();
}

vt_cursor pty_session::cursor()
{
    std::lock_guard lock(mutex_);
    return screen_.cursor();
}

bool pty_session::alt_screen()
{
    std::lock_guard lock(mutex_);
    return screen_.alt_screen();
}

int pty_session::bells()
{
    std::lock_guard lock(mutex_);
    return screen_.bells();
}

// f runs with mutex_ held: it must not call locking methods of the session, and the reader waits
// until it returns.
void pty_session::with_screen(const std::function<void(const vt_screen&)>& f)
{
    std::lock_guard lock(mutex_);
    f(screen_);
}

std::string pty_session::output()
{
    std::lock_guard lock(mutex_);
    return output_;
}

size_t pty_session::output_size()
{
    std::lock_guard lock(mutex_);
    return output_.size();
}

void pty_session::resize(int rows, int cols)
{
    {
        // The screen changes size before the terminal does: the ioctl sends SIGWINCH, and a redraw
        // for the new size must not land on a screen of the old one.
        std::lock_guard lock(mutex_);
        screen_.resize(rows, cols);
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
}

// Asked through the master, which on Linux reports the modes the program set on its side. On
// failure the zeroed structure is returned.
termios pty_session::tty_modes()
{
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

// Takes effect at the reader's next round, so a block being read now may still arrive.
void pty_session::stop_draining() { draining_ = false; }

void pty_session::resume_draining() { draining_ = true; }

int pty_session::unread_input()
{
    // The slave is opened only for the moment of the question: while the
    // test holds it open, the end of the program would not end the reader.
    const char* name = ptsname(master_);
    // O_NOCTTY keeps the terminal from becoming the test process's controlling one. FIONREAD then
    // counts the input waiting for the program; -1 means it could not be asked.
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    if (slave < 0)
        return -1;
    int n = -1;
    if (ioctl(slave, FIONREAD, &n) != 0)
        n = -1;
    ::close(slave);
    return n;
}

void pty_session::signal(int sig)
{
    // After the child is reaped its pid may be given to another process, so nothing is sent then.
    if (pid_ > 0 && !exited_)
        ::kill(pid_, sig);
    // Going on: the stop seen before is over, and the next wait_stopped
    // waits for a new one instead of returning on the old report at once.
    if (sig == SIGCONT)
        stopped_ = false;
}

// Takes at most one report from waitpid without blocking. An end is final and fills status_; stops
// and continues just switch stopped_. With block_briefly it sleeps 5 ms when there is no report,
// which paces the wait loops.
void pty_session::poll_child(bool block_briefly)
{
    if (pid_ <= 0 || exited_)
        return;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG | WUNTRACED | WCONTINUED);
    if (r == pid_) {
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            exited_ = true;
            status_ = st;
        } else if (WIFSTOPPED(st)) {
            stopped_ = true;
        } else if (WIFCONTINUED(st)) {
            stopped_ = false;
        }
    } else if (block_briefly) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool pty_session::wait_exit(int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    while (!exited_) {
        if (clock_type::now() >= deadline)
            return false;
        poll_child(true);
    }
    // The process has ended, but its last output may still be in the pseudo-terminal, so this also
    // waits for the reader to finish. If another process keeps the terminal open, that can run
    // into the timeout. With draining off the reader would not get there, so it is not waited for.
    std::unique_lock lock(mutex_);
    while (!reader_done_ && draining_) {
        if (clock_type::now() >= deadline)
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

// Returns at once when a stop was already seen and no SIGCONT followed; gives up early when the
// program ends.
bool pty_session::wait_stopped(int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    while (!stopped_) {
        if (exited_ || clock_type::now() >= deadline)
            return false;
        poll_child(true);
    }
    return true;
}

// -1 while the program is not known to have ended, and also when a signal ended it, which
// exit_signal tells. 127 may come from exec_child failing before the program ran.
int pty_session::exit_code() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int pty_session::exit_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
