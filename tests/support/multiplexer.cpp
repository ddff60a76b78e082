/*
 * Runs a program in a real tmux or screen session on a pseudo-terminal and reads back what the
 * multiplexer holds as its screen. The constructor writes a shell script and a configuration, then
 * starts the client on them. Later questions go through the multiplexer's own command line: dump
 * sends them with run and turns the answer into a screen_grid. The program's exit status comes
 * back through a file that the script leaves behind. All these files have fixed names in the
 * options' folder, so sessions alive together need separate folders.
 */
#include "multiplexer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Limits one command in run and, counted anew, the wait for the hardcopy file in dump.
constexpr int tool_timeout_ms = 10000;
// One name serves every session because each has its own socket or socket directory in its folder.
const char* const session_name = "orvtest";

// Single-quoted for sh.
std::string quoted(const std::string& s)
{
    // Inside single quotes only the quote itself is special, so it is written by closing, escaping
    // and reopening: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// A file that cannot be opened reads as empty, which program_status relies on.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Variables of the test's own environment that would tie a multiplexer
// started here to one the test itself may run in.
bool inherited_tie(std::string_view entry)
{
    // The "=" is part of each name, so that "WINDOW=" does not also match WINDOWID.
    for (std::string_view name : {"TMUX=", "TMUX_PANE=", "STY=", "WINDOW=", "SCREENDIR="})
        if (entry.substr(0, name.size()) == name)
            return true;
    return false;
}

}  // namespace

const char* mux_name(mux_kind kind) { return kind == mux_kind::tmux ? "tmux" : "screen"; }

// Returns the full path of the first executable match, or an empty string, which the other methods
// take as "not installed".
std::string mux_tool(mux_kind kind)
{
    const std::string name = mux_name(kind);
    const char* path = std::getenv("PATH");
    // The two usual folders come after PATH, so the tool is found even when PATH is unset; the
    // empty entry this leaves in front is skipped below.
    std::string dirs = std::string(path && *path ? path : "") + ":/usr/bin:/bin";
    std::stringstream ss(dirs);
    for (std::string dir; std::getline(ss, dir, ':');) {
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The script and the configuration must be on disk before the client starts, since the multiplexer
// reads them at once.
mux_session::mux_session(const mux_options& o) : o_(o), tool_(mux_tool(o.kind))
{
    status_file_ = o.folder + "/mux-status";
    const std::string script = o.folder + "/mux-program.sh";
    // If the folder cannot be entered, the script ends here without writing a status, and
    // program_status stays at -1.
    std::string s = "cd " + quoted(o.cwd.empty() ? o.folder : o.cwd) + " || exit 126\n";
    // Cleared before the exports from o.env, so a test can still set any of them itself.
    s += "unset COLORTERM SSH_TTY LC_ALL LC_CTYPE\n";
    s += "export LANG=C.UTF-8\n";
    for (const auto& [name, value] : o.env)
        s += "export " + name + "=" + quoted(value) + "\n";
    for (const std::string& a : o.argv)
        s += quoted(a) + " ";
    // The status is written under another name and then renamed, so a reader finds either no file
    // or the whole number, never a half-written one.
    s += "\necho $? > " + quoted(status_file_ + ".part") + " && mv " + quoted(status_file_ + ".part") + " " +
         quoted(status_file_) + "\n";
    write_text(script, s);

    pty_options p;
    p.rows = o.rows;
    p.cols = o.cols;
    p.cwd = o.folder;
    // With TMUX set, tmux would refuse to start a session inside another.
    p.unset_env = {"TMUX", "TMUX_PANE", "STY", "WINDOW"};
    session_ = session_name;
    if (o.kind == mux_kind::tmux) {
        socket_ = o.folder + "/tmux.sock";
        const std::string conf = o.folder + "/tmux.conf";
        write_text(conf,
                   // A lone Esc goes to the program at once, not after 500 ms.
                   "set -g escape-time 0\n"
                   // The program's window is the whole terminal, 80x25.
                   "set -g status off\n"
                   "set -g default-terminal " + quoted(o.term.empty() ? "tmux-256color" : o.term) + "\n"
                   // Without its terminal (the test died) the session ends.
                   "set -g destroy-unattached on\n"
                   "set -g prefix None\n"
                   "set -g prefix2 None\n"
                   "set -g set-titles off\n");
        // The socket path gives this test a server of its own, apart from any the user runs, and
        // -f replaces the user's configuration.
        p.argv = {tool_, "-u", "-S", socket_, "-f", conf, "new-session", "-s", session_, "/bin/sh", script};
    } else {
        screendir_ = o.folder + "/screens";
        mkdir(screendir_.c_str(), 0700);
        // mkdir's mode is cut by the umask and does nothing for a folder already there; screen
        // insists on 0700.
        chmod(screendir_.c_str(), 0700);
        const std::string conf = o.folder + "/screenrc";
        write_text(conf,
                   "startup_message off\n"
                   // Keys are the program's: the command character is one it never gets.
                   "escape ^]]\n"
                   "maptimeout 0\n"
                   // Without its terminal (the test died) the session ends.
                   "autodetach off\n"
                   "defutf8 on\n"
                   "term " + (o.term.empty() ? std::string("screen") : o.term) + "\n"
                   "vbell off\n"
                   "bell_msg \"\"\n"
                   "defscrollback 0\n"
                   // No utmp entry: its failure would be a message on the bottom row.
                   "deflogin off\n");
        // Only this configuration: not the system's either (SYSSCREENRC).
        p.env = {{"SCREENDIR", screendir_}, {"SYSSCREENRC", "/dev/null"}};
        p.argv = {tool_, "-c", conf, "-S", session_, "/bin/sh", script};
    }
    // Without the tool a client with default options is still made, so client_ is never null after
    // construction.
    if (!tool_.empty())
        client_ = std::make_unique<pty_session>(p);
    else
        client_ = std::make_unique<pty_session>(pty_options{});
}

// Ends the session through the multiplexer first and drops the client after it. Errors are
// ignored, as the session may already be over.
mux_session::~mux_session()
{
    std::string ignored;
    if (!tool_.empty()) {
        if (o_.kind == mux_kind::tmux)
            run({tool_, "-S", socket_, "kill-server"}, nullptr, ignored);
        else
            run({tool_, "-S", session_, "-X", "quit"}, nullptr, ignored);
    }
    client_.reset();
}

// Runs one command to its end and returns true only for exit status 0; otherwise error says why.
// Output goes to out, if given, even when the command fails.
bool mux_session::run(const std::vector<std::string>& args, std::string* out, std::string& error)
{
    std::vector<std::string> env_strings;
    // LANG and SCREENDIR are left out here because this session's own values are added below.
    for (char** e = environ; *e; ++e)
        if (!inherited_tie(*e) && std::strncmp(*e, "LANG=", 5) != 0 && std::strncmp(*e, "LC_ALL=", 7) != 0)
            env_strings.emplace_back(*e);
    env_strings.emplace_back("LANG=C.UTF-8");
    if (!screendir_.empty())
        env_strings.push_back("SCREENDIR=" + screendir_);
    std::vector<char*> envp, argv;
    // envp and argv point into these strings, so neither vector may change before execve. Building
    // them before fork leaves the child only system calls to make.
    for (auto& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copy = args;
    for (auto& a : arg_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the spare pipe ends out of the command; the copies dup2 makes on 1 and 2
    // stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return error = "pipe failed", false;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return error = "pipe failed", false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        // execve does not search PATH, so the first argument must be the full path from mux_tool.
        execve(argv[0], argv.data(), envp.data());
        // _exit leaves the parent's buffers and exit handlers alone; 127 is reported as a failure
        // below.
        _exit(127);
    }
    // While the parent held these write ends, the reads below would never see the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return error = "fork failed", false;
    }
    std::string text, err;
    const auto deadline = clock_type::now() + std::chrono::milliseconds(tool_timeout_ms);
    // Both pipes are read together: a command blocked on a full error pipe would never finish its
    // output.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool timed_out = false;
    while (open_fds > 0) {
        // Worked out anew each round, so the limit covers the whole command and not each wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? text : err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe keeps its place in the
                // array.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    // Without the kill, waitpid could wait forever for a command that hangs.
    if (timed_out)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out)
        *out = std::move(text);
    std::string command;
    for (const std::string& a : args)
        command += (command.empty() ? "" : " ") + a;
    if (timed_out)
        return error = command + ": no answer", false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return error = command + " failed: " + err, false;
    return true;
}

bool mux_session::dump(screen_grid& out, std::string& error)
{
    if (tool_.empty())
        return error = std::string(mux_name(o_.kind)) + " is not installed", false;
    if (o_.kind == mux_kind::tmux) {
        std::string text, cursor;
        // -N keeps each row to its last written cell, blanks included.
        if (!run({tool_, "-u", "-S", socket_, "capture-pane", "-p", "-e", "-N", "-t", session_}, &text, error))
            return false;
        if (!run({tool_, "-S", socket_, "display-message", "-p", "-t", session_,
                  "#{cursor_x} #{cursor_y} #{cursor_flag}"},
                 &cursor, error))
            return false;
        out = grid_of_sgr_dump(text, o_.rows, o_.cols);
        int x = 0, y = 0, shown = 0;
        // tmux counts the cursor from 0 and the grid from 1: "0 0 1" becomes column 1, row 1,
        // visible.
        if (std::sscanf(cursor.c_str(), "%d %d %d", &x, &y, &shown) == 3) {
            out.has_cursor = true;
            out.cursor.x = x + 1;
            out.cursor.y = y + 1;
            out.cursor.visible = shown != 0;
        }
        return true;
    }
    // hardcopy writes the file from the session itself, after the command
    // returned: wait until it is there whole.
    const std::string file = o_.folder + "/hardcopy." + std::to_string(++dumps_);
    // The number in the name grows with each dump, so an earlier dump's file is not taken for this
    // one.
    if (!run({tool_, "-S", session_, "-X", "hardcopy", file}, nullptr, error))
        return false;
    const auto deadline = clock_type::now() + std::chrono::milliseconds(tool_timeout_ms);
    std::string text;
    for (;;) {
        struct stat st;
        if (stat(file.c_str(), &st) == 0) {
            text = read_all(file);
            // Every row ends in a newline.
            if (std::count(text.begin(), text.end(), '\n') >= o_.rows)
                break;
        }
        if (clock_type::now() > deadline)
            return error = "screen wrote no hardcopy to " + file, false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    unlink(file.c_str());
    out = grid_of_low_bytes(text, o_.rows, o_.cols);
    return true;
}

// Gives -1 until the script has written the status. The shell reports death by a signal as 128
// plus its number, so SIGSEGV reads as 139.
int mux_session::program_status()
{
    const std::string s = read_all(status_file_);
    if (s.empty())
        return -1;
    return std::atoi(s.c_str());
}
