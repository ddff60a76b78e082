// What the benchmarks that drive editors in pseudo-terminals share: their
// documents' lines, the keys they press and the editors they press them
// in, the program started in an 80x25 terminal, the cursor key mode it
// set, the machine's state, and the samples' statistics.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Words of letters, digits and punctuation between single blanks, of the
// given length; no blank at either end.
std::string printable_line(std::mt19937& rng, size_t length);

// The documents of the key benchmarks. 500 lines; on the first screen
// lines of 20 to 77 characters, and the lines the keys are pressed on: 8
// (20 characters, the bursts are typed at its column 10), 10 (70), 12
// (200, for End), 14 and 15 (30 and 40: joined they still fit one row).
std::vector<std::string> full_document();
// Five lines and a screen of blank rows below them.
std::vector<std::string> short_document();
// The lines, each ended by a line feed.
std::string joined(const std::vector<std::string>& lines);

// The keys the benchmarks press, and what xterm sends for each (the
// cursor keys as the program's DECCKM asks).
enum class key { up, down, right, home, end, pgup, pgdn, enter, backspace };
std::string xterm_key(key k, bool app_cursor);

// The single keys the key benchmarks press: where (in which document,
// after how many Down and Right presses), and the key that undoes each.
struct single_key {
    std::string id, label;
    bool short_file;
    int down, right;
    std::optional<key> pressed;  // none: the character 'x' is typed
    key undo;
};
const std::vector<single_key>& single_keys();

// An editor the key benchmarks drive, as they start it.
struct key_editor {
    std::string name;
    std::vector<std::string> argv;  // the file name is appended
    std::string typing_prefix;      // what puts the editor into typing ("i" for vim)
    // Keys of the editor's own for undoing a sample, where the one xterm
    // sends does something else there. The keys measured are always xterm's.
    std::map<key, std::string> own_keys = {};
};
// orv, nano, vim, mg and the floor program, the first and the last as
// the paths given.
std::vector<key_editor> key_editors(const std::string& orv, const std::string& floor);
// Keeps the editors named in chosen (",orv,mg,", as --editors gives it;
// empty: all) that are installed, and says which others it left out.
void keep_chosen_editors(std::vector<key_editor>& editors, const std::string& chosen);
// The key as the editor's users press it: its own, where it has one, else
// as xterm sends it.
std::string users_key(const key_editor& e, key k, bool app_cursor);

// A command line, its words between blanks, as the tables show it.
std::string command_text(const std::vector<std::string>& argv);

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
