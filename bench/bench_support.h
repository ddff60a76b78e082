// What the benchmarks that drive editors in pseudo-terminals share: their
// documents' lines, the program started in an 80x25 terminal, the cursor
// key mode it set, the machine's state, and the samples' statistics.
#pragma once

#include <sys/types.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

// Words of letters, digits and punctuation between single blanks, of the
// given length; no blank at either end.
std::string printable_line(std::mt19937& rng, size_t length);

// Writes text to path; a failure ends the benchmark.
void write_file(const std::string& path, const std::string& text);

// Starts argv in cwd on a new 80x25 pseudo-terminal as an xterm with a
// UTF-8 locale, free of the caller's terminal settings (locale, size, SSH,
// 24-bit colours). master: the terminal's side, non-blocking. Returns the
// program's process id; a failure ends the benchmark.
pid_t start_in_terminal(const std::vector<std::string>& argv, const std::string& cwd, int& master);

// Kills the program, waits for it and closes the terminal.
void end_in_terminal(pid_t pid, int master);

// DECCKM in what the program wrote: after CSI ? 1 h xterm sends SS3
// cursor keys, after CSI ? 1 l CSI ones. app_cursor ends as the last one
// in bytes set it.
void note_cursor_key_mode(std::string_view bytes, bool& app_cursor);

// The program's name finds an executable on PATH, or its path is one.
bool on_path(const std::string& program);

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string load_average();

struct samples {
    std::vector<double> v;
    double at(double q) const;  // the q-quantile, nearest rank
    double median() const;
    double min() const;
    double max() const;
};
