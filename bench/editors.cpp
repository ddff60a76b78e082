// The editor beside the editors its users would pick instead: orv, nano,
// vim and mg started in the same run, each in an 80x25 pseudo-terminal with
// TERM=xterm-256color, taking turns in every repetition. Printed for each
// figure: median [min-max] per editor, the ratio orv / best peer, and the
// floor a perfect program would reach, with how it was worked out.
//
//   bench/editors [--reps N] [--quiet MS] [--orv PATH] [--orv-b PATH] [--only start,keys,paste,save]
//                 [--editors orv,nano,vim,mg,floor] [--keep] [--show]
//
// Times run from the first byte sent (or the spawn) to the last byte the
// editor wrote before its output went quiet for --quiet ms; a figure never
// includes the quiet wait itself. Keys are sent as xterm sends them, in the
// cursor-key mode the editor set.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "vt_screen.h"

namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t0, steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// How long a program must stay silent before its answer counts as finished; --quiet sets it, to 20
// at the least. Too short a value takes a pause inside an answer for its end.
int quiet_ms = 200;
bool show_screens = false;

// --- the documents -------------------------------------------------------------

// 14000 lines of 0 to 200 characters, mean about 60.
std::vector<std::string> mixed_lines(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    // The cut at 200 and the rounding down pull the mean of 64 to a little above 60.
    std::exponential_distribution<double> len(1.0 / 64);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(printable_line(rng, std::min<size_t>(200, static_cast<size_t>(len(rng)))));
    return lines;
}

// --- the editors -----------------------------------------------------------------

struct editor {
    // Also the key under which samples are stored. The names "orv", "floor" and those of the peers
    // are compared as text further down, so renaming one empties its column or its floor.
    std::string name;
    std::vector<std::string> argv;  // the file name is appended
    std::string typing_prefix;      // what puts the editor into typing ("i" for vim)
    // Makes the document count as changed where a save needs it and opens
    // the save's prompt; the save is timed from save_keys, which confirm it.
    std::string save_prep;
    std::string save_keys;
    // save() works out the expected file size from this; a wrong value means the save is never
    // seen as complete.
    bool saves_crlf = false;        // orv writes CR LF line ends
    // Keys the editor's users press; empty: as xterm sends the key.
    std::map<key, std::string> own_keys;
};

// --- a program in a pseudo-terminal ---------------------------------------------------

struct cellv {
    // Cells compare by character and attributes together, so a blank whose background changed
    // counts as a changed cell. Colour -1 is what blank_screen and blank_cell use for an untouched
    // screen.
    char32_t ch;
    int fg, bg;
    bool bold, blink, reverse, underline;
    bool operator==(const cellv&) const = default;
};

// A copy of the emulated screen, indexed [row][column] from 0, while the cursor counts from 1;
// floor_from subtracts the 1. The cells have no initial value, so whoever creates one must fill
// all 2000.
struct snapshot {
    cellv cells[25][80];
    int cx = 1, cy = 1;  // the cursor, 1-based
};

// Runs one program from construction to destruction and keeps its emulated screen, its whole
// output and the times of the last bytes in and out. Nothing moves in the background: output is
// read and keys are sent only inside pump(), which send() and wait_quiet() call. The emulator
// holds a pointer to the object and the destructor kills the process, so a session must not be
// copied or moved.
class session {
public:
    session(const std::vector<std::string>& argv, const std::string& cwd)
    {
        // The emulator calls this from feed(), in the middle of pump(), when the program asks the
        // terminal something. The answer only joins the queue here; pump() writes it.
        vt_.reply = [](const char* b, size_t n, void* user) {
            auto* s = static_cast<session*>(user);
            s->pending_.insert(0, b, n);  // answers go before keys not yet sent
        };
        vt_.reply_user = this;
        // Taken before the fork, so that start-up times include creating the process and loading
        // the program. Using it as the last output too gives wait_quiet() a point to count from
        // before anything is written.
        started_ = steady::now();
        last_output_ = started_;
        pid_ = start_in_terminal(argv, cwd, master_);
    }
    ~session() { end_in_terminal(pid_, master_); }

    pid_t pid() const { return pid_; }
    steady::time_point started() const { return started_; }
    steady::time_point last_output() const { return last_output_; }
    size_t bytes() const { return output_.size(); }
    bool app_cursor() const { return app_cursor_; }

    // Queues the bytes and tries one write without waiting. What the terminal does not take at
    // once stays in pending_, so a caller has to go on with pump() or wait_quiet() for the rest to
    // go out.
    void send(const std::string& bytes)
    {
        pending_ += bytes;
        pump(0);
    }

    // Reads what the program wrote and writes what is pending, waiting up to
    // timeout_ms for something to happen.
    void pump(int timeout_ms)
    {
        // POLLOUT is asked for only while something is queued. A terminal is nearly always
        // writable, so asking each time would make poll return at once and turn waiting into a
        // busy loop.
        pollfd p{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            return;
        // A hang-up is handled by reading as well: output left in the terminal is still collected,
        // and the read that then fails marks the end.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            // One buffer serves all sessions, which works because the benchmark runs in a single
            // thread and the bytes are copied before pump() returns.
            static char buf[1 << 16];
            for (;;) {
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) {
                    // EAGAIN only means that the terminal is drained for now, and EINTR that a
                    // later pump() reads on. End of file or another error, such as the EIO Linux
                    // gives once the program's side is closed, means the program is gone.
                    if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        gone_ = true;
                    break;
                }
                // Stamped after each read, so the final value belongs to the last piece of an
                // answer. Every time figure is measured up to here.
                last_output_ = steady::now();
                // The mode scan goes back 8 bytes, because a sequence such as the five bytes of
                // CSI ? 1 h can be split between two reads. Scanning old bytes again does no harm,
                // as the last setting wins.
                const size_t from = output_.size() > 8 ? output_.size() - 8 : 0;
                output_.append(buf, static_cast<size_t>(n));
                vt_.feed(std::string_view(buf, static_cast<size_t>(n)));
                track_modes(from);
            }
        }
        if (!pending_.empty() && (p.revents & POLLOUT)) {
            // The terminal may take only part of a long paste. The part taken is removed and the
            // rest waits for the next POLLOUT.
            ssize_t n = ::write(master_, pending_.data(), pending_.size());
            if (n > 0) {
                pending_.erase(0, static_cast<size_t>(n));
                last_input_ = steady::now();
            }
        }
    }

    // Waits until everything is sent and nothing was written for quiet_ms.
    bool wait_quiet(int limit_ms = 60000)
    {
        // Returns false only when the limit passes first. A program that has exited counts as
        // quiet, so callers that care must also ask exited().
        const auto deadline = steady::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            const auto now = steady::now();
            if (now > deadline)
                return false;
            if (gone_)
                return true;
            // Silence is counted from the later of the last output and the last bytes sent, which
            // gives the program the full quiet time to begin its answer to a key.
            const auto latest = std::max(last_output_, last_input_);
            const double idle = ms_since(latest, now);
            if (pending_.empty() && idle >= quiet_ms)
                return true;
            // Sleeps just for the rest of the quiet time: 150 ms into 200 it waits up to 50 more.
            // The floor of 1 ms matters when the rest is below a millisecond, since 0 would spin.
            // With keys still queued, 50 ms bounds each try.
            pump(pending_.empty() ? std::max(1, static_cast<int>(quiet_ms - idle)) : 50);
        }
    }

    snapshot snap() const
    {
        snapshot s;
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                vt_cell c = vt_.cell(x, y);
                // A cell without a character becomes a blank, so that it compares equal to one the
                // program wrote as a space.
                s.cells[y - 1][x - 1] = {c.ch ? c.ch : U' ', c.fg, c.bg, c.bold, c.blink, c.reverse, c.underline};
            }
        vt_cursor c = vt_.cursor();
        s.cx = c.x;
        s.cy = c.y;
        return s;
    }
    std::string dump() const { return vt_.dump(); }
    // Bytes written from offset `from` on, readable: ESC as \e, controls as \xNN.
    std::string written(size_t from) const
    {
        std::string r;
        for (size_t i = from; i < output_.size(); ++i) {
            // Without the unsigned type, the bytes of UTF-8 characters would be negative and pass
            // for controls; this way they are copied unchanged.
            const unsigned char c = static_cast<unsigned char>(output_[i]);
            char b[8];
            if (c == 0x1b)
                r += "\\e";
            else if (c < 0x20 || c == 0x7f) {
                std::snprintf(b, sizeof b, "\\x%02X", c);
                r += b;
            } else
                r += static_cast<char>(c);
        }
        return r;
    }
    bool exited() const { return gone_; }

    // VmHWM of the program, in bytes; -1 when it cannot be read.
    long long peak_rss() const
    {
        char path[64];
        // The peak has to be read while the program still runs: once it has exited, the kernel no
        // longer lists its memory.
        std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid_));
        FILE* f = std::fopen(path, "r");
        if (!f)
            return -1;
        char line[256];
        long long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kb = std::strtoll(line + 6, nullptr, 10);
        std::fclose(f);
        return kb < 0 ? -1 : kb * 1024;
    }

    // CPU time the program has run so far, from the scheduler, in ms.
    double cpu_ms() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid_));
        FILE* f = std::fopen(path, "r");
        if (!f)
            return NAN;
        unsigned long long ns = 0;
        // The first number in schedstat is the time spent on a CPU in nanoseconds, hence the
        // division by a million.
        const bool ok = std::fscanf(f, "%llu", &ns) == 1;
        std::fclose(f);
        return ok ? ns / 1e6 : NAN;
    }

private:
    void track_modes(size_t from) { note_cursor_key_mode(std::string_view(output_).substr(from), app_cursor_); }

    pid_t pid_ = -1;
    int master_ = -1;
    // The size has to match the terminal that start_in_terminal opens and the array in snapshot.
    vt_screen vt_{25, 80};
    // The whole output is kept, so bytes() doubles as an offset: a caller notes it before a key
    // and passes it to written() or subtracts it later.
    std::string output_, pending_;
    // last_input_ starts at the clock's epoch, so until something is sent the later of the two
    // times is that of the output.
    steady::time_point started_, last_output_, last_input_{};
    bool app_cursor_ = false;
    bool gone_ = false;
};

// --- the floor of a change, from the screens ----------------------------------------------

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// The shortest cursor move, 0-based positions; fx < 0: position unknown.
int move_cost(int fx, int fy, int tx, int ty)
{
    // Both positions are compared before anything else, so staying put costs nothing; an unknown
    // position never equals a target.
    if (fx == tx && fy == ty)
        return 0;
    // CUP in bytes: CSI H for the top left, else the row and, past column 0, a semicolon and the
    // column. Row 10, column 35 is CSI 11;36 H, 3 + 2 + 1 + 2 = 8 bytes.
    const int cup = (tx == 0 && ty == 0) ? 3 : 3 + digits(ty + 1) + (tx > 0 ? 1 + digits(tx + 1) : 0);
    if (fx < 0)
        return cup;
    // The relative way adds a vertical and a horizontal part. Five rows down cost min(5, 3 + 1) =
    // 4, as CUD beats five line feeds; one column right costs 3, as CUF needs no count for 1. The
    // cheaper of this and CUP is returned.
    int v = 0, h = 0;
    const int dy = ty - fy, dx = tx - fx;
    if (dy > 0)
        v = std::min(dy, 3 + (dy > 1 ? digits(dy) : 0));  // LF (raw mode) or CUD
    else if (dy < 0)
        v = dy == -1 ? 2 : 3 + digits(-dy);  // RI or CUU
    if (dx != 0) {
        if (tx == 0)
            h = 1;  // CR
        else if (dx < 0)
            h = std::min(-dx, 3 + (dx < -1 ? digits(-dx) : 0));  // BS or CUB
        else
            h = 3 + (dx > 1 ? digits(dx) : 0);  // CUF
    }
    return std::min(cup, v + h);
}

// The length of the character in UTF-8, by its code point.
int glyph_bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
bool same_attr(const cellv& a, const cellv& b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse &&
           a.underline == b.underline;
}
// Looks at the character alone. A blank in reverse video or on a coloured background passes too,
// so callers that erase compare the attributes as well.
bool is_blank(const cellv& c) { return c.ch == U' '; }
constexpr cellv blank_cell{U' ', -1, -1, false, false, false, false};

// bytes includes glyphs; the difference is what moves, erases and attribute changes cost. The
// targets scale the two parts differently.
struct floor_count {
    int bytes = 0;   // all of it
    int glyphs = 0;  // the UTF-8 bytes of the cells written
};

// The terminal's state between two writes. It is passed by reference from row to row, so each
// row's first move and attribute change are priced from where the previous row ended.
struct pen {
    int x, y;      // 0-based, -1 unknown
    cellv attr;    // the attribute in force
    bool attr_known;
};

constexpr int sgr_cost = 4;  // the shortest attribute change, e.g. CSI 7 m

// Writes the cells of row y that differ from `have`; returns the bytes.
floor_count row_cost(int y, const cellv* want, const cellv* have, pen& p)
{
    floor_count f;
    // Charges for an attribute only when it differs from the one in force. With nothing known yet
    // the first one is free, which keeps the result a lower bound where the real state is not
    // recorded.
    auto set_attr = [&](const cellv& c) {
        if (!p.attr_known || !same_attr(p.attr, c)) {
            // The first attribute is taken as the one in force.
            f.bytes += p.attr_known ? sgr_cost : 0;
            p.attr = c;
            p.attr_known = true;
        }
    };
    int x = 0;
    while (x < 80) {
        // Unchanged cells cost nothing by themselves; the move over them is charged when the next
        // changed cell is reached.
        if (want[x] == have[x]) {
            ++x;
            continue;
        }
        // Paid once for each run of changed cells, from wherever the last write or erase left the
        // cursor.
        f.bytes += move_cost(p.x, p.y, x, y);
        // Nothing but blanks from here to the row's end: one EL.
        bool blank_rest = true;
        for (int i = x; i < 80 && blank_rest; ++i)
            blank_rest = is_blank(want[i]) && same_attr(want[i], want[x]);
        // EL is three bytes, so it pays only for more than three cells; up to three blanks are no
        // dearer to write out.
        if (blank_rest && 80 - x > 3) {
            // Erased cells take the attribute in force, so it has to be set before the erase is
            // counted.
            set_attr(want[x]);
            f.bytes += 3;
            // Erasing does not move the cursor, so the next row's move starts from the first
            // erased cell.
            p.x = x;
            p.y = y;
            break;
        }
        // A run of changed cells; a gap of unchanged ones inside it is
        // written again where that is no dearer than moving over it.
        int end = x + 1;
        // Each pass either takes one more changed cell into the run or ends it. With no gap,
        // gap_end equals end and the next cell simply joins.
        for (;;) {
            int gap_end = end;
            while (gap_end < 80 && want[gap_end] == have[gap_end])
                ++gap_end;
            // Only unchanged cells follow up to the edge, so the run ends at the last changed one.
            if (gap_end == 80)
                break;
            int gap_bytes = 0;
            for (int i = end; i < gap_end; ++i)
                gap_bytes += glyph_bytes(want[i].ch);
            const int gap = gap_end - end;
            // Compares rewriting the gap with CUF over it. Four ASCII cells cost 4 against 3 + 1
            // and are rewritten; five cost 5 against 4 and end the run. Attributes inside the gap
            // play no part in this choice, though writing it charges for them.
            if (gap > 0 && gap_bytes > 3 + (gap > 1 ? digits(gap) : 0))
                break;
            end = gap_end + 1;
        }
        // A blank tail of the run is erased (EL at the row's end, ECH inside)
        // where that is shorter.
        int tail = end;
        // Walks back over blanks that share the last cell's attribute, since one erase leaves one
        // attribute. If the last cell is no blank, tail stays at end and nothing is erased.
        while (tail > x && is_blank(want[tail - 1]) && same_attr(want[tail - 1], want[end - 1]))
            --tail;
        for (int i = x; i < tail;) {
            set_attr(want[i]);
            // A glyph repeated is written once and then REP.
            int r = 1;
            // Repeated cells must match in attributes too, as REP repeats the character in the
            // attribute in force.
            while (i + r < tail && want[i + r] == want[i])
                ++r;
            const int g = glyph_bytes(want[i].ch);
            const int rep = 3 + (r - 1 > 1 ? digits(r - 1) : 0);
            // Six equal ASCII characters cost 1 + 4 = 5 with REP instead of 6. At five, the 4
            // bytes of REP equal the four characters they would replace, so those are written out.
            if (r > 1 && rep < (r - 1) * g) {
                f.bytes += g + rep;
                f.glyphs += g;
            } else {
                f.bytes += r * g;
                f.glyphs += r * g;
            }
            i += r;
        }
        const int blanks = end - tail;
        if (blanks > 0) {
            set_attr(want[tail]);
            // EL at the edge takes 3 bytes, ECH inside the row 4, or 5 from ten cells on. Four
            // blanks inside a row are therefore written, five are erased.
            const int erase = end == 80 ? 3 : 4 + (blanks > 9 ? 1 : 0);
            if (erase < blanks) {
                // EL and ECH leave the cursor where it stands.
                f.bytes += erase;
                p.x = tail;
                p.y = y;
                // Continues past the erased cells while the cursor stays at their start, so the
                // move to the next run is priced from there and not from end.
                x = end;
                continue;
            }
            f.bytes += blanks;
            f.glyphs += blanks;
        }
        // At the last column the cursor stays put (autowrap off): trust nothing.
        p.x = end >= 80 ? -1 : end;
        p.y = end >= 80 ? -1 : y;
        x = end;
    }
    return f;
}

// The row drawn at its cheapest: as it is, or after shifting its tail
// sideways by up to 16 cells (ICH/DCH).
floor_count best_row(int y, const cellv* want, cellv* have, pen& p)
{
    // Cells before the first difference never move; the shift is tried only at this column.
    int first = 0;
    while (first < 80 && want[first] == have[first])
        ++first;
    // An equal row costs nothing and leaves the pen alone, so the next row's move is still priced
    // from the old position.
    if (first == 80)
        return {};
    // Each candidate gets its own copy of the pen. Only the winner's copy goes back to the caller,
    // as each way of drawing leaves the cursor and attribute in a different state.
    pen bp = p;
    floor_count best = row_cost(y, want, have, bp);
    for (int d = -16; d <= 16; ++d) {
        if (d == 0)
            continue;
        // d > 0: ICH of d cells at `first`; d < 0: DCH. Both leave blanks.
        cellv shifted[80];
        for (int i = 0; i < 80; ++i) {
            // With d = 1 and first = 35, cell 36 takes the old cell 35 and cell 35 becomes blank,
            // as after inserting one cell. With d = -1, cell 35 takes the old 36 and the last
            // column becomes blank.
            const int src = i < first ? i : i - d;
            shifted[i] = src >= first && src < 80 ? have[src] : i < first ? have[i] : blank_cell;
        }
        pen tp = p;
        floor_count f;
        // The move to the shift's column, then three bytes for ICH or DCH, plus a count above 1.
        // What the shift did not put right is priced next, with the cursor still at first.
        f.bytes = move_cost(tp.x, tp.y, first, y) + 3 + (std::abs(d) > 1 ? digits(std::abs(d)) : 0);
        tp.x = first;
        tp.y = y;
        floor_count r = row_cost(y, want, shifted, tp);
        f.bytes += r.bytes;
        f.glyphs = r.glyphs;
        // The plain drawing was priced first and wins a tie.
        if (f.bytes < best.bytes) {
            best = f;
            bp = tp;
        }
    }
    p = bp;
    // have now shows the row as drawn, keeping the model in step with the terminal.
    std::copy(want, want + 80, have);
    return best;
}

// A rough cost of drawing row `want` over `have`, for choosing scrolls.
int estimate(int y, const cellv* want, const cellv* have)
{
    // An unknown pen makes the estimate independent of the rows above, so before and after a trial
    // scroll are compared on equal terms. Sideways shifts are not tried here.
    pen p{-1, -1, {}, false};
    return row_cost(y, want, have, p).bytes;
}

// The floor from screen a to screen b: the best scroll of a block of rows
// (a scrolling region), then every row at its cheapest, then the cursor
// move. Attribute changes count 4 bytes each.
floor_count floor_from(const snapshot& a, const snapshot& b, bool clear_first);

floor_count floor_of(const snapshot& a, const snapshot& b)
{
    // Both ways are priced in full; clearing tends to pay where little of the old screen survives.
    // On a tie the screen is kept.
    const floor_count kept = floor_from(a, b, false), cleared = floor_from(a, b, true);
    return cleared.bytes < kept.bytes ? cleared : kept;
}

// clear_first: the screen is first cleared (ED, 4 bytes) to the blank that
// b holds most.
floor_count floor_from(const snapshot& a, const snapshot& b, bool clear_first)
{
    cellv have[25][80];
    // The rows lie one after another in memory, so the whole screen is copied as one run of 2000
    // cells.
    std::copy(&a.cells[0][0], &a.cells[0][0] + 25 * 80, &have[0][0]);
    // The cursor starts where the old screen left it; the attribute in force is not part of a
    // snapshot and stays unknown.
    pen p{a.cx - 1, a.cy - 1, {}, false};
    floor_count f;
    cellv blank{U' ', -1, -1, false, false, false, false};
    if (clear_first) {
        std::map<std::tuple<int, int, bool, bool, bool, bool>, int> seen;
        int most = 0;
        for (const auto& row : b.cells)
            for (const cellv& c : row)
                if (is_blank(c)) {
                    // Counts blanks by their attributes, leaving the character out of the key.
                    // Clearing to the most frequent kind leaves the fewest blanks to put right
                    // afterwards.
                    const int n = ++seen[{c.fg, c.bg, c.bold, c.blink, c.reverse, c.underline}];
                    if (n > most) {
                        most = n;
                        blank = c;
                    }
                }
        for (auto& row : have)
            for (cellv& c : row)
                c = blank;
        f.bytes += 4;
        // The cleared cells carry this attribute, so it counts as in force from here on. The
        // cursor position stays valid, because ED does not move the cursor.
        p.attr = blank;
        p.attr_known = true;
    }
    // At most two scrolls, chosen greedily: the second is looked for on the screen the first one
    // leaves.
    for (int round = 0; round < 2; ++round) {
        int best_gain = 0, bt = 0, bb = 0, bk = 0;
        for (int k = -23; k <= 23; ++k) {
            if (k == 0)
                continue;
            // k > 0: rows move down by k.
            for (int top = 0; top < 25; ++top)
                for (int bottom = top + std::abs(k); bottom < 25; ++bottom) {
                    int before = 0, after = 0;
                    for (int r = top; r <= bottom; ++r) {
                        // Row r receives what stood k rows above it. With k = 1 and region 3 to 6,
                        // row 5 gets old row 4, while row 3 would come from row 2 outside the
                        // region and is blank.
                        const int src = r - k;
                        cellv row[80];
                        for (int x = 0; x < 80; ++x)
                            row[x] = src >= top && src <= bottom ? have[src][x] : blank;
                        before += estimate(r, b.cells[r], have[r]);
                        after += estimate(r, b.cells[r], row);
                    }
                    // The price used for choosing does not depend on k: 11 bytes plus the digits
                    // of the two rows. The charge below is 9 to 11 plus those digits, so the
                    // choice never underrates it.
                    const int overhead = 3 + digits(top + 1) + digits(bottom + 1) + 4 + 3 + 1;
                    const int gain = before - after - overhead;
                    // Only a strict gain counts, so of equal scrolls the first one tried stays.
                    if (gain > best_gain) {
                        best_gain = gain;
                        bt = top;
                        bb = bottom;
                        bk = k;
                    }
                }
        }
        if (best_gain <= 0)
            break;
        f.bytes += 3 + digits(bt + 1) + digits(bb + 1) + 3 + (std::abs(bk) > 1 ? digits(std::abs(bk)) : 0) + 3;
        // Source and target rows overlap, so the region is built aside before it is copied back.
        cellv moved[25][80];
        for (int r = bt; r <= bb; ++r)
            for (int x = 0; x < 80; ++x) {
                const int src = r - bk;
                moved[r][x] = src >= bt && src <= bb ? have[src][x] : blank;
            }
        for (int r = bt; r <= bb; ++r)
            std::copy(moved[r], moved[r] + 80, have[r]);
        p.x = p.y = -1;  // DECSTBM homes the cursor
    }
    // Rows are drawn from top to bottom with one shared pen, and best_row brings have in line with
    // the new screen on the way.
    for (int y = 0; y < 25; ++y) {
        floor_count r = best_row(y, b.cells[y], have[y], p);
        f.bytes += r.bytes;
        f.glyphs += r.glyphs;
    }
    // The cursor must end where the new screen has it, even if no cell changed: for a plain Down
    // this move is paid on top of any changed status cells.
    f.bytes += move_cost(p.x, p.y, b.cx - 1, b.cy - 1);
    return f;
}

snapshot blank_screen()
{
    // The default cursor is the top left, which is where the start-up floor begins drawing.
    snapshot s;
    for (auto& row : s.cells)
        for (auto& c : row)
            c = {U' ', -1, -1, false, false, false, false};
    return s;
}

// --- figures ------------------------------------------------------------------------


struct figure {
    std::string name, unit;
    std::map<std::string, samples> by_editor;
    // Stays NAN, printed as "-", until the floors are worked out after the last repetition, and
    // for good where neither a floor run nor orv's screens exist.
    double floor = NAN;
    std::string floor_how;
};

std::vector<figure> figures;
// Finds a figure by name alone and appends it when new; the unit matters only then. The order of
// first use is the order of the table. A later new figure can move the vector's contents, so the
// reference is for immediate use and not to be kept.
figure& fig(const std::string& name, const std::string& unit)
{
    for (auto& f : figures)
        if (f.name == name)
            return f;
    figures.push_back({name, unit, {}, NAN, {}});
    return figures.back();
}

// Snapshots of orv's screens, for the floors of the byte figures.
std::map<std::string, std::pair<snapshot, snapshot>> orv_screens;

// --- the runs -------------------------------------------------------------------------

struct setup {
    // The working directory of every editor; file names are passed to them relative to it.
    std::string dir;
    std::string orv;
    std::string floor_program;
    std::vector<std::string> mixed, wide, keys_doc, tiny;
};

// The caller owns the session and wraps it at once in a unique_ptr, whose end kills the editor.
// The editor's own argv is copied, so the file name does not pile up over the runs.
session* start(const editor& e, const std::string& file, const setup& s)
{
    auto argv = e.argv;
    argv.push_back(file);
    return new session(argv, s.dir);
}

// Depends on the cursor-key mode seen so far, so it should be asked only after the editor has
// started and gone quiet.
std::string key_of(const editor& e, const session& s, key k)
{
    auto it = e.own_keys.find(k);
    return it != e.own_keys.end() ? it->second : xterm_key(k, s.app_cursor());
}

void show(const char* what, const editor& e, session& s)
{
    if (!show_screens)
        return;
    std::printf("---- %s, %s (cursor %d,%d)\n%s\n", e.name.c_str(), what, s.snap().cx, s.snap().cy,
                s.dump().c_str());
}

// One start of an editor on a given file, giving four samples. Memory and CPU time are read from
// /proc while the editor is still running, before the session's destructor kills it.
void start_up(const editor& e, const setup& s, const char* file, const std::string& label)
{
    std::unique_ptr<session> ses(start(e, file, s));
    if (!ses->wait_quiet())
        std::fprintf(stderr, "%s: %s never went quiet\n", e.name.c_str(), label.c_str());
    fig("start-up, " + label, "ms").by_editor[e.name].v.push_back(ms_since(ses->started(), ses->last_output()));
    fig("start-up CPU time, " + label, "ms").by_editor[e.name].v.push_back(ses->cpu_ms());
    fig("start-up bytes, " + label, "B").by_editor[e.name].v.push_back(static_cast<double>(ses->bytes()));
    fig("peak memory, " + label, "MiB").by_editor[e.name].v.push_back(ses->peak_rss() / 1048576.0);
    // The key must equal the name of the byte figure above, because the floor loop finds the
    // screens by figure name. Each repetition overwrites the pair, so the last one sets the floor.
    if (e.name == "orv")
        orv_screens["start-up bytes, " + label] = {blank_screen(), ses->snap()};
    show(label.c_str(), e, *ses);
}

struct key_case {
    std::string label;
    int down;          // Down presses to the line
    int right;         // Right presses along it
    bool typing;       // the editor must be in its typing mode
    // Called just before the key is sent rather than stored as bytes, since the cursor keys depend
    // on the mode the editor has set by then.
    std::function<std::string(const editor&, const session&)> key;
};

// Starts a fresh editor for each sample, so no earlier key can affect it. Placing the cursor ends
// in a quiet wait before the measurement, which keeps its output out of the time and the bytes.
void one_key(const editor& e, const setup& s, const key_case& c)
{
    std::unique_ptr<session> ses(start(e, "keys.txt", s));
    ses->wait_quiet();
    // The prefix goes first, so the arrows are already pressed in typing mode and the cursor ends
    // where the character will go.
    std::string place = c.typing ? e.typing_prefix : "";
    for (int i = 0; i < c.down; ++i)
        place += key_of(e, *ses, key::down);
    for (int i = 0; i < c.right; ++i)
        place += key_of(e, *ses, key::right);
    if (!place.empty()) {
        ses->send(place);
        ses->wait_quiet();
    }
    show((c.label + ", placed").c_str(), e, *ses);
    const snapshot before = ses->snap();
    const size_t from = ses->bytes();
    const auto t0 = steady::now();
    ses->send(c.key(e, *ses));
    ses->wait_quiet();
    // An editor that wrote nothing still has its last output before t0; that counts as 0 ms rather
    // than a negative time.
    const double t = ses->last_output() > t0 ? ms_since(t0, ses->last_output()) : 0.0;
    fig("bytes, " + c.label, "B").by_editor[e.name].v.push_back(static_cast<double>(ses->bytes() - from));
    fig("time, " + c.label, "ms").by_editor[e.name].v.push_back(t);
    if (e.name == "orv")
        orv_screens["bytes, " + c.label] = {before, ses->snap()};
    show(c.label.c_str(), e, *ses);
    if (show_screens)
        std::printf("---- %s, %s: the bytes\n%s\n", e.name.c_str(), c.label.c_str(), ses->written(from).c_str());
}

std::string paste_text()
{
    std::mt19937 rng(60);
    std::string s;
    int n = 0;
    while (n < 20000) {
        std::string l = printable_line(rng, 60);
        // Only the text counts towards 20000. The carriage return after every 60th character comes
        // on top: 333 of them, 20333 bytes in all, with a last line of 20 characters.
        for (char ch : l) {
            if (n == 20000)
                break;
            s += ch;
            ++n;
            if (n % 60 == 0)
                s += '\r';
        }
    }
    return s;
}

void paste(const editor& e, const setup& s, int rep)
{
    // A name of its own for each editor and repetition, so every paste starts from a file that
    // does not exist yet.
    const std::string file = "paste-" + e.name + "-" + std::to_string(rep) + ".txt";
    std::unique_ptr<session> ses(start(e, file, s));
    ses->wait_quiet();
    if (!e.typing_prefix.empty()) {
        ses->send(e.typing_prefix);
        ses->wait_quiet();
    }
    const snapshot before = ses->snap();
    const size_t from = ses->bytes();
    // Built at the first paste and reused, so all editors get the same text and building it falls
    // outside the timed part.
    static const std::string text = paste_text();
    const auto t0 = steady::now();
    ses->send(text);
    ses->wait_quiet(120000);
    fig("paste 20000 chars, time", "ms").by_editor[e.name].v.push_back(ms_since(t0, ses->last_output()));
    fig("paste 20000 chars, bytes", "B").by_editor[e.name].v.push_back(static_cast<double>(ses->bytes() - from));
    if (e.name == "orv")
        orv_screens["paste 20000 chars, bytes"] = {before, ses->snap()};
    show("paste", e, *ses);
}

void save(const editor& e, const setup& s, int rep)
{
    const std::string name = "save-" + e.name + "-" + std::to_string(rep) + ".txt";
    const std::string path = s.dir + "/" + name;
    // Each save gets its own copy, as the editor replaces the file.
    write_file(path, joined(s.wide));
    size_t expected = 0;
    // 14000 lines of 254 characters make 3570000 bytes with LF and 3584000 with CR LF.
    for (const auto& l : s.wide)
        expected += l.size() + (e.saves_crlf ? 2 : 1);
    // Remembers the inode and modification time before the editor starts, to tell a saved file
    // from the one just written.
    struct stat st0;
    stat(path.c_str(), &st0);
    std::unique_ptr<session> ses(start(e, name, s));
    ses->wait_quiet();
    // Preparation goes quiet before the clock starts, so only the confirming keys and what follows
    // are timed.
    if (!e.save_prep.empty()) {
        ses->send(e.save_prep);
        ses->wait_quiet();
    }
    const auto t0 = steady::now();
    ses->send(e.save_keys);
    // The save takes until the editor's answer on the screen ends (the last
    // byte before it went quiet), whatever it does after writing the file
    // (fsync, renames, the backup); the file must be complete by then.
    // Quiet before the file is complete is a pause within the save.
    auto complete = [&] {
        // The size alone would not do: an editor that keeps LF ends writes a file just as long as
        // the one it replaces. A new inode shows a rename into place, a new time a rewrite of the
        // same file.
        struct stat st;
        return stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == expected &&
               (st.st_ino != st0.st_ino || st.st_mtim.tv_sec != st0.st_mtim.tv_sec ||
                st.st_mtim.tv_nsec != st0.st_mtim.tv_nsec);
    };
    double t = NAN;
    const auto deadline = t0 + std::chrono::seconds(60);
    // Goes round again when the output was quiet but the file not yet complete. It stops after a
    // minute or once the editor has exited, leaving t at NAN, which is reported instead of stored.
    while (steady::now() < deadline && !ses->exited()) {
        ses->wait_quiet(60000);
        if (complete()) {
            t = ms_since(t0, ses->last_output());
            break;
        }
        ses->pump(50);
    }
    if (std::isnan(t))
        std::fprintf(stderr, "%s: the save never completed\n%s\n", e.name.c_str(), ses->dump().c_str());
    else
        fig("save 3.6 MB, time", "ms").by_editor[e.name].v.push_back(t);
    show("save", e, *ses);
    // The editor is killed first, so that it cannot write a file again after the clean-up below.
    ses.reset();
    unlink(path.c_str());
    const std::string bak = s.dir + "/save-" + e.name + "-" + std::to_string(rep) + ".BAK";
    unlink(bak.c_str());
    unlink((path + "~").c_str());
}

// --- output ---------------------------------------------------------------------------

std::string fmt(double v, const std::string& unit)
{
    char b[32];
    // No samples give a NAN median, shown as a dash, so an editor that was left out still fills
    // its column.
    if (std::isnan(v))
        return "-";
    if (unit == "B")
        std::snprintf(b, sizeof b, "%.0f", v);
    else if (unit == "MiB")
        std::snprintf(b, sizeof b, "%.2f", v);
    else
        std::snprintf(b, sizeof b, v < 10 ? "%.2f" : "%.1f", v);
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    int reps = 5;
    bool keep = false;
    std::string only;    // comma-separated: start, keys, paste, save
    std::string chosen;  // ",orv,floor,": only these editors
    std::string orv = ORV_BUILD_DIR "/orv";
    std::string floor_program = ORV_BUILD_DIR "/bench/floor_editor";
    std::string orv_b;  // a second build of orv, measured beside the first

    for (int i = 1; i < argc; ++i) {
        // An option whose value is missing fails its test and falls through to the usage text.
        std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--quiet" && i + 1 < argc)
            quiet_ms = std::max(20, std::atoi(argv[++i]));
        else if (a == "--orv" && i + 1 < argc)
            orv = argv[++i];
        else if (a == "--orv-b" && i + 1 < argc)
            orv_b = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--show")
            show_screens = true;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--editors" && i + 1 < argc)
            chosen = std::string(",") + argv[++i] + ",";
        else {
            std::fprintf(stderr, "usage: %s [--reps N] [--quiet MS] [--orv PATH] [--orv-b PATH] [--only start,keys,paste,save] [--editors orv,vim,...] [--keep] [--show]\n", argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);

    setup s;
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/orv-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    s.dir = dir;
    s.orv = orv;
    s.mixed = mixed_lines(14000, 14000);
    {
        std::mt19937 rng(254);
        for (int i = 0; i < 14000; ++i)
            s.wide.push_back(printable_line(rng, 254));
    }
    // The keys document: mixed lines, with a 70-character line 10 and a
    // 200-character line 12 (0-based).
    s.keys_doc = mixed_lines(500, 500);
    {
        std::mt19937 rng(70);
        s.keys_doc[10] = printable_line(rng, 70);
        s.keys_doc[12] = printable_line(rng, 200);
        // The other lines of the first screen get lengths from 20 to 77, so no row there wraps by
        // accident and Down moves by one row.
        for (int i = 0; i < 24; ++i)
            if (i != 10 && i != 12)
                s.keys_doc[i] = printable_line(rng, 20 + (i * 37) % 58);
    }
    // A tiny file: what the programs need beyond any document.
    {
        std::mt19937 rng(3);
        for (size_t n : {12, 30, 20})
            s.tiny.push_back(printable_line(rng, n));
    }
    write_file(s.dir + "/mixed.txt", joined(s.mixed));
    write_file(s.dir + "/wide.txt", joined(s.wide));
    write_file(s.dir + "/keys.txt", joined(s.keys_doc));
    write_file(s.dir + "/tiny.txt", joined(s.tiny));
    // Adds 2 bytes to each line's length; the result appears only in the explanation of the memory
    // floor and decides nothing.
    auto accounted = [](const std::vector<std::string>& lines) {
        double bytes = 0;
        for (const auto& l : lines)
            bytes += static_cast<double>(l.size()) + 2;
        return bytes;
    };

    // Each entry splits the save into preparation and timed keys. For mg the first half of the
    // two-key command, \x18, belongs to the preparation and only \x13 is timed; for vim ":w" is
    // typed beforehand and only the Enter is timed.
    std::vector<editor> editors = {
        {"orv", {orv}, "", "\x1bs", "\r", true, {}},
        {"nano", {"nano", "--ignorercfiles"}, "", "\x0f", "\r", false, {}},
        {"vim", {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n"}, "i", ":w", "\r", false, {}},
        // mg saves only a changed buffer: a character typed and rubbed out.
        {"mg", {"mg"}, "", "x\x7f\x18", "\x13", false, {}},
        {"floor", {floor_program}, "", "\x1bs", "\r", false, {}},
    };
    // Gets the same keys and file format as orv but only a column of its own; the floors are still
    // taken from the screens of "orv".
    if (!orv_b.empty())
        editors.push_back({"orv-b", {orv_b}, "", "\x1bs", "\r", true, {}});
    if (!chosen.empty())
        std::erase_if(editors, [&](const editor& e) { return chosen.find("," + e.name + ",") == std::string::npos; });
    // A program given by path must exist, or the run stops here. Bare names pass and are looked up
    // on PATH next, where a missing one is merely dropped.
    for (const auto& e : editors)
        if (access(e.argv[0].c_str(), X_OK) != 0 && e.argv[0].find('/') != std::string::npos) {
            std::fprintf(stderr, "%s is not built: %s\n", e.name.c_str(), e.argv[0].c_str());
            return 1;
        }
    // A peer that is not installed is left out, and said so.
    std::erase_if(editors, [](const editor& e) {
        if (on_path(e.argv[0]))
            return false;
        std::fprintf(stderr, "%s is not installed: left out (scripts/bench installs it)\n", e.name.c_str());
        return true;
    });

    const std::vector<key_case> cases = {
        {"one character typed mid-line", 10, 35, true, [](const editor&, const session&) { return "x"; }},
        {"Down within the screen", 5, 0, false,
         [](const editor& e, const session& ses) { return key_of(e, ses, key::down); }},
        {"PgDn", 0, 0, false, [](const editor& e, const session& ses) { return key_of(e, ses, key::pgdn); }},
        {"Enter mid-line", 10, 35, true,
         [](const editor& e, const session& ses) { return key_of(e, ses, key::enter); }},
        {"End on a 200-character line", 12, 0, false,
         [](const editor& e, const session& ses) { return key_of(e, ses, key::end); }},
    };

    std::fprintf(stderr, "bench: %d repetitions in %s, quiet after %d ms\n", reps, dir, quiet_ms);
    const std::string load_before = load_average();
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (int rep = 0; rep < reps; ++rep) {
        std::fprintf(stderr, "repetition %d/%d\n", rep + 1, reps);
        // The editors take turns; the one that starts moves on each time.
        std::vector<const editor*> order;
        // With five editors, repetition 1 runs them in the order 1, 2, 3, 4, 0. Drift in the
        // machine's load is thus not always borne by the same one.
        for (size_t i = 0; i < editors.size(); ++i)
            order.push_back(&editors[(i + static_cast<size_t>(rep)) % editors.size()]);
        // An empty --only means all parts; otherwise the part's name is looked for as text within
        // the list.
        auto wanted = [&](const char* part) { return only.empty() || only.find(part) != std::string::npos; };
        for (const editor* e : order)
            if (wanted("start"))
                start_up(*e, s, "mixed.txt", "14000 mixed lines");
        for (const editor* e : order)
            if (wanted("start"))
                start_up(*e, s, "wide.txt", "14000 x 254");
        for (const editor* e : order)
            if (wanted("start"))
                start_up(*e, s, "tiny.txt", "a tiny file (3 lines)");
        // For each key all editors run before the next key is tried, so the values being compared
        // lie close together in time.
        for (const auto& c : cases)
            for (const editor* e : order)
                if (wanted("keys"))
                    one_key(*e, s, c);
        for (const editor* e : order)
            if (wanted("paste"))
                paste(*e, s, rep);
        for (const editor* e : order)
            if (wanted("save"))
                save(*e, s, rep);
    }

    // --- the floors ---
    for (auto& f : figures) {
        // Creates an empty entry when the floor program was not run; its median is then NAN and
        // the figure has no measured floor.
        samples& fl = f.by_editor["floor"];
        auto scr = orv_screens.find(f.name);
        // rfind with position 0 tests for a prefix. This case has to come before the general
        // "start-up" one, which the same names would match as well.
        if (f.name.rfind("start-up bytes", 0) == 0 && scr != orv_screens.end()) {
            const floor_count c = floor_of(scr->second.first, scr->second.second);
            // The 8 is the length of CSI ?1049h, which the two screens cannot show.
            f.floor = c.bytes + 8;
            f.floor_how = "orv's first screen drawn from a blank one: " + std::to_string(c.glyphs) +
                          " glyph bytes, the moves between runs, erases and attribute changes, plus CSI ?1049h";
        } else if (f.name.rfind("start-up", 0) == 0 || f.name.rfind("time,", 0) == 0 ||
                   f.name.rfind("paste 20000 chars, time", 0) == 0 || f.name.rfind("save", 0) == 0) {
            // Times cannot be worked out from screens, so the floor program's own median stands
            // in.
            f.floor = fl.median();
            if (f.name.rfind("start-up", 0) == 0)
                f.floor_how = "measured here: bench/floor_editor, a C++ program linked the default way, reads "
                              "the file in one piece, takes the terminal, paints 24 rows and a status row in one "
                              "write";
            else if (f.name.rfind("save", 0) == 0)
                f.floor_how = "measured here: one write of the document to a new file, fsync, rename, a 4-byte answer";
            else if (f.name == "time, PgDn")
                f.floor_how = "measured here: a program that answers PgDn with the next page, painted in one write";
            else
                f.floor_how = "measured here: a program that answers each burst of input with 4 bytes";
        } else if (f.name.rfind("peak memory", 0) == 0) {
            const double doc = accounted(f.name.find("254") != std::string::npos ? s.wide
                                         : f.name.find("tiny") != std::string::npos ? s.tiny
                                                                                    : s.mixed);
            f.floor = fl.median();
            char how[200];
            std::snprintf(how, sizeof how,
                          "measured here: the floor program holding the file in one block; the document's own "
                          "accounting (length + 2 per line) is %.2f MiB",
                          doc / 1048576.0);
            f.floor_how = how;
        } else if (scr != orv_screens.end()) {
            // What is left are the byte counts of single keys and of the paste; their floor comes
            // from the screens before and after.
            const floor_count c = floor_of(scr->second.first, scr->second.second);
            f.floor = c.bytes;
            f.floor_how = "orv's screen before and after: " + std::to_string(c.glyphs) +
                          " glyph bytes of changed cells, shortest moves between runs, EL/ECH for blank runs, "
                          "ICH/DCH where a row's tail shifted, one scroll where rows moved, the final cursor move";
        }
    }

    // --- the table ---
    const std::vector<std::string> peers = {"nano", "vim", "mg"};
    std::printf("Editors, each in an 80x25 pseudo-terminal (TERM=xterm-256color), %d repetitions, taking turns:\n",
                reps);
    for (const auto& e : editors)
        std::printf("  %-6s %s FILE\n", e.name.c_str(), command_text(e.argv).c_str());
    std::printf("Load average (1, 5, 15 min) on %ld CPUs: before %s, after %s\n", cpus, load_before.c_str(),
                load_average().c_str());
    std::vector<std::string> columns = {"orv", "nano", "vim", "mg"};
    if (!orv_b.empty())
        columns.push_back("orv-b");
    std::printf("\n%-40s", "figure (median [min-max])");
    for (const auto& n : columns)
        std::printf(" %-22s", n.c_str());
    std::printf(" %-9s %s\n", "orv/best", "floor");
    for (auto& f : figures) {
        std::printf("%-40s", (f.name + " (" + f.unit + ")").c_str());
        // An editor without samples prints "- [---]", which keeps the columns aligned.
        for (const auto& n : columns) {
            const samples& sm = f.by_editor[n];
            std::string cell = fmt(sm.median(), f.unit) + " [" + fmt(sm.min(), f.unit) + "-" +
                               fmt(sm.max(), f.unit) + "]";
            std::printf(" %-22s", cell.c_str());
        }
        // The lowest median among the peers that were measured; NAN ones are passed over, as a
        // comparison with NAN would never replace them.
        double best = NAN;
        for (const auto& p : peers) {
            const double m = f.by_editor[p].median();
            if (!std::isnan(m) && (std::isnan(best) || m < best))
                best = m;
        }
        const double o = f.by_editor["orv"].median();
        char ratio[16] = "-";
        // False for NAN as well as 0, so the dash stays when no peer was measured or the division
        // would be by zero. Below 1, orv did better than its best peer.
        if (best > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", o / best);
        std::printf(" %-9s %s\n", ratio, fmt(f.floor, f.unit).c_str());
    }
    std::printf("\nHow each floor was worked out:\n");
    for (auto& f : figures)
        std::printf("  %s: %s\n", f.name.c_str(), f.floor_how.c_str());

    // --- the targets ---
    auto med = [&](const std::string& name, const std::string& ed) { return fig(name, "").by_editor[ed].median(); };
    auto best_peer = [&](const std::string& name) {
        double b = NAN;
        for (const auto& p : peers) {
            const double m = med(name, p);
            if (!std::isnan(m) && (std::isnan(b) || m < b))
                b = m;
        }
        return b;
    };
    auto floor_of_fig = [&](const std::string& name) { return fig(name, "").floor; };
    // Works the floor out again, because a figure keeps only the total and not the share of glyph
    // bytes.
    auto glyphs_of = [&](const std::string& name) {
        auto scr = orv_screens.find(name);
        return scr == orv_screens.end() ? floor_count{} : floor_of(scr->second.first, scr->second.second);
    };
    struct target {
        std::string what;
        bool met;
        std::string detail;
    };
    std::vector<target> targets;
    // The limit is for display; met is decided by the caller. If orv was measured but no peer was,
    // comparisons with NAN are false and a target that needs a peer shows as missed.
    auto add = [&](const std::string& what, bool met, double value, double limit) {
        if (std::isnan(value))
            return;  // not measured in this run (--only)
        char d[96];
        std::snprintf(d, sizeof d, "orv %.2f, limit %.2f", value, limit);
        targets.push_back({what, met, d});
    };
    for (const char* label : {"14000 mixed lines", "14000 x 254"}) {
        const std::string n = std::string("start-up, ") + label;
        // The printed limit is the stricter of the two conditions, so it is the one orv has to get
        // under.
        const double o = med(n, "orv"), limit = std::min(best_peer(n), 1.2 * floor_of_fig(n));
        add(n + ": below every peer, within 1.2 x the floor", o < best_peer(n) && o <= 1.2 * floor_of_fig(n), o,
            limit);
    }
    {
        const double lm = 3.8, lw = 6.4;
        const std::string m = "peak memory, 14000 mixed lines", w = "peak memory, 14000 x 254",
                          t = "peak memory, a tiny file (3 lines)";
        add(m + ": below every peer, at most 3.8 MiB", med(m, "orv") < best_peer(m) && med(m, "orv") <= lm,
            med(m, "orv"), std::min(lm, best_peer(m)));
        add(w + ": below every peer, at most 6.4 MiB", med(w, "orv") < best_peer(w) && med(w, "orv") <= lw,
            med(w, "orv"), std::min(lw, best_peer(w)));
        const double lt = 1.5 * floor_of_fig(t);
        add(t + ": below every peer, at most 1.5 x the floor",
            med(t, "orv") < best_peer(t) && med(t, "orv") <= lt, med(t, "orv"), std::min(lt, best_peer(t)));
    }
    for (const char* label : {"one character typed mid-line", "Enter mid-line"}) {
        const std::string n = std::string("bytes, ") + label;
        add(n + ": below every peer", med(n, "orv") < best_peer(n), med(n, "orv"), best_peer(n));
    }
    {
        const std::string n = "bytes, Down within the screen";
        // The limit never falls below 17 bytes, even if the floor for the same screens is lower.
        const double limit = std::max(17.0, floor_of_fig(n));
        add(n + ": the cursor move and the status digits (about 17)", med(n, "orv") <= limit, med(n, "orv"), limit);
    }
    for (auto [label, factor] : {std::pair<const char*, double>{"PgDn", 1.1}, {"End on a 200-character line", 1.2}}) {
        const std::string n = std::string("bytes, ") + label;
        const floor_count c = glyphs_of(n);
        // Only the glyph bytes get the allowance; moves and erases count as they are. With 1000
        // glyph bytes out of 1100 and a factor of 1.1, the limit is 1100 + 100 = 1200.
        const double limit = factor * c.glyphs + (c.bytes - c.glyphs);
        char what[128];
        std::snprintf(what, sizeof what, "%s: at most %.1f x the characters shown plus moves", n.c_str(), factor);
        add(what, med(n, "orv") <= limit, med(n, "orv"), limit);
    }
    {
        const std::string t = "paste 20000 chars, time", b = "paste 20000 chars, bytes";
        add(t + ": at most half the best peer's", med(t, "orv") <= 0.5 * best_peer(t), med(t, "orv"),
            0.5 * best_peer(t));
        add(b + ": under 2 KB", med(b, "orv") < 2048, med(b, "orv"), 2048);
    }
    {
        // Of the peers only vim syncs the file to the disk, as orv does.
        const std::string n = "save 3.6 MB, time";
        const double synced = med(n, "vim"), limit = 1.3 * floor_of_fig(n);
        add(n + ": at most vim's (which syncs too), within 1.3 x the floor",
            (std::isnan(synced) || med(n, "orv") <= synced) && med(n, "orv") <= limit, med(n, "orv"),
            std::isnan(synced) ? limit : std::min(synced, limit));
    }
    std::printf("\nTargets:\n");
    int missed = 0;
    for (const auto& t : targets) {
        std::printf("  %-4s %-70s %s\n", t.met ? "met" : "MISS", t.what.c_str(), t.detail.c_str());
        missed += !t.met;
    }
    std::printf("%d of %zu targets met\n", static_cast<int>(targets.size()) - missed, targets.size());

    if (!keep) {
        for (const char* f : {"mixed.txt", "wide.txt", "keys.txt", "tiny.txt"})
            unlink((s.dir + "/" + f).c_str());
        // Editors that never saved their paste left no file, and unlink then simply fails without
        // effect.
        for (int rep = 0; rep < reps; ++rep)
            for (const auto& e : editors) {
                const std::string base = s.dir + "/paste-" + e.name + "-" + std::to_string(rep);
                unlink((base + ".txt").c_str());
            }
        // The single quotes suffice, since the path is the fixed prefix with six characters filled
        // in by mkdtemp.
        std::string cmd = "rm -rf '" + s.dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", s.dir.c_str());
    }
    // Missed targets are only printed; the exit status stays 0.
    return 0;
}
