/*
 * Builds the fixed documents and key presses for benchmarks that drive editors, runs a program on
 * a pseudo-terminal and reduces measured values to quantiles. The random text comes from
 * generators with constant seeds, so runs with the same standard library see the same lines. A
 * caller filters the editor list, starts an editor to get its process id and terminal descriptor,
 * passes the bytes it reads through the cursor-key scan, and hands the resulting mode back when it
 * asks for a key's bytes. The caller keeps the process id and descriptor until it ends the program
 * with both.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string printable_line(std::mt19937& rng, size_t length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:()[]{}=+-*/";
    std::string s;
    while (s.size() < length) {
        // Past the first character, one draw in six asks for a blank, which a preceding blank
        // refuses. The number and order of the draws decide the text, so a change here changes
        // every document built from a seed.
        if (!s.empty() && rng() % 6 == 0 && s.back() != ' ')
            s += ' ';
        else
            s += alphabet[rng() % (sizeof alphabet - 1)];
    }
    // The last character can come out as a blank; replacing it keeps the length, where trimming
    // would shorten the line.
    if (!s.empty() && s.back() == ' ')
        s.back() = 'x';
    return s;
}

std::vector<std::string> full_document()
{
    std::mt19937 rng(500);
    std::exponential_distribution<double> len(1.0 / 64);
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
        size_t n = i < 30 ? static_cast<size_t>(20 + (i * 37) % 58) : std::min<size_t>(200, static_cast<size_t>(len(rng)));
        if (i == 8)
            n = 20;
        if (i == 10)
            n = 70;
        if (i == 12)
            n = 200;
        if (i == 14)
            n = 30;
        if (i == 15)
            n = 40;
        lines.push_back(printable_line(rng, n));
    }
    return lines;
}

std::vector<std::string> short_document()
{
    std::mt19937 rng(5);
    std::vector<std::string> lines;
    for (size_t n : {40, 60, 30, 50, 20})
        lines.push_back(printable_line(rng, n));
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

std::string xterm_key(key k, bool app_cursor)
{
    switch (k) {
    case key::up: return app_cursor ? "\x1bOA" : "\x1b[A";
    case key::down: return app_cursor ? "\x1bOB" : "\x1b[B";
    case key::right: return app_cursor ? "\x1bOC" : "\x1b[C";
    case key::home: return app_cursor ? "\x1bOH" : "\x1b[H";
    case key::end: return app_cursor ? "\x1bOF" : "\x1b[F";
    case key::pgup: return "\x1b[5~";
    case key::pgdn: return "\x1b[6~";
    case key::enter: return "\r";
    case key::backspace: return "\x7f";
    }
    return {};
}

const std::vector<single_key>& single_keys()
{
    static const std::vector<single_key> keys = {
        {"char", "a character typed mid-line (line 11, column 36, a full screen)", false, 10, 35, {}, key::backspace},
        {"char-short", "a character typed in a short file (5 lines, line 2, column 31)", true, 1, 30, {}, key::backspace},
        {"enter", "Enter mid-line (line 11, column 36, a full screen)", false, 10, 35, key::enter, key::backspace},
        {"enter-short", "Enter in a short file (line 2, column 31)", true, 1, 30, key::enter, key::backspace},
        {"backspace", "Backspace at a line start (line 16 joins line 15)", false, 15, 0, key::backspace, key::enter},
        {"down", "Down within the screen (line 6 to 7)", false, 5, 0, key::down, key::up},
        {"pgdn", "PgDn from the first page", false, 0, 0, key::pgdn, key::pgup},
        {"end", "End on a 200-character line (line 13)", false, 12, 0, key::end, key::home},
    };
    return keys;
}

std::vector<key_editor> key_editors(const std::string& orv, const std::string& floor)
{
    return {
        {"orv", {orv}, ""},
        {"nano", {"nano", "--ignorercfiles"}, ""},
        // Backspace joins lines, as in the other editors.
        {"vim", {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-c", "set backspace=indent,eol,start"}, "i"},
        // mg takes xterm's Home for something else: its own Ctrl-A.
        {"mg", {"mg"}, "", {{key::home, "\x01"}}},
        {"floor", {floor}, ""},
    };
}

void keep_chosen_editors(std::vector<key_editor>& editors, const std::string& chosen)
{
    // The commas on both sides make the match a whole name, so choosing "orv-b" does not also keep
    // "orv".
    if (!chosen.empty())
        std::erase_if(editors,
                      [&](const key_editor& e) { return chosen.find("," + e.name + ",") == std::string::npos; });
    std::erase_if(editors, [](const key_editor& e) {
        if (on_path(e.argv[0]))
            return false;
        std::fprintf(stderr, "%s is not there: left out (%s)\n", e.name.c_str(), e.argv[0].c_str());
        return true;
    });
}

std::string users_key(const key_editor& e, key k, bool app_cursor)
{
    const auto own = e.own_keys.find(k);
    return own != e.own_keys.end() ? own->second : xterm_key(k, app_cursor);
}

std::string command_text(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

void write_file(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose counts as part of the write, because buffered bytes may fail only when they are
    // flushed.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

pid_t start_in_terminal(const std::vector<std::string>& argv, const std::string& cwd, int& master)
{
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (pid == 0) {
        // LC_ALL and LC_CTYPE would override the LANG set below, and COLUMNS and LINES would
        // override the window size in programs that heed them.
        for (const char* name : {"SSH_TTY", "LC_ALL", "LC_CTYPE", "COLORTERM", "COLUMNS", "LINES"})
            unsetenv(name);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        // The pointers lead into the strings of argv, which outlive the call; execvp does not
        // write through them despite the cast. argv needs at least one word.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "exec %s: %s\r\n", args[0], std::strerror(errno));
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise be flushed a second time.
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return pid;
}

void end_in_terminal(pid_t pid, int master)
{
    ::kill(pid, SIGKILL);
    int st;
    // A signal can interrupt the wait; trying again makes sure the child is reaped and leaves no
    // zombie.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
}

void note_cursor_key_mode(std::string_view bytes, bool& app_cursor)
{
    // CSI ? 1049 h starts the same way, and the character after the 1 tells the two apart. A
    // sequence cut off at the end of bytes changes nothing, so a caller that reads in pieces has
    // to pass some earlier bytes again.
    for (size_t i = bytes.find("\x1b[?1"); i != std::string_view::npos; i = bytes.find("\x1b[?1", i + 1)) {
        const size_t j = i + 4;
        if (j < bytes.size() && (bytes[j] == 'h' || bytes[j] == 'l')) {
            app_cursor = bytes[j] == 'h';
        } else if (j < bytes.size() && bytes[j] == ';') {
            // CSI ? 1 ; ... h: the first parameter is 1.
            const size_t end = bytes.find_first_of("hl", j);
            if (end != std::string_view::npos)
                app_cursor = bytes[end] == 'h';
        }
    }
}

bool on_path(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        // After the last colon find gives npos, which min turns into the string's end. For "/a:/b"
        // the entries span 0 to 2 and 3 to 5; then from is 6 and the loop ends.
        const size_t end = std::min(dirs.find(':', from), dirs.size());
        if (access((dirs.substr(from, end - from) + "/" + program).c_str(), X_OK) == 0)
            return true;
        from = end + 1;
    }
    return false;
}

std::string load_average()
{
    FILE* f = std::fopen("/proc/loadavg", "r");
    char buf[128] = "";
    if (f) {
        if (!std::fgets(buf, sizeof buf, f))
            buf[0] = '\0';
        std::fclose(f);
    }
    // The first three fields.
    std::string s = buf;
    size_t end = 0;
    // In "0.10 0.20 0.30 1/99 7" the blanks found are at 4, 9 and 14, so 14 characters stay. An
    // empty string gives npos at once and is returned as it is.
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = s.find(' ', end + (field ? 1 : 0));
    return s.substr(0, end);
}

double samples::at(double q) const
{
    if (v.empty())
        return NAN;
    auto s = v;
    std::sort(s.begin(), s.end());
    // Five samples at q = 0.5 give ceil(2.5) - 1 = 2, the third smallest. At q = 0 nothing is
    // subtracted, which would wrap the unsigned index.
    const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(s.size()))) - (q > 0 ? 1 : 0);
    return s[std::min(i, s.size() - 1)];
}

double samples::median() const
{
    if (v.empty())
        return NAN;
    auto s = v;
    std::sort(s.begin(), s.end());
    // An even count averages the middle two: of four samples, s[1] and s[2].
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
}

double samples::min() const { return v.empty() ? NAN : *std::min_element(v.begin(), v.end()); }
double samples::max() const { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }
