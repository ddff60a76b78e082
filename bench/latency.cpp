// Key latency: how long a key takes, from the moment it is written to the
// editor's terminal to the last byte of the editor's answer, and to the
// moment the screen (read through libvterm) shows the change; and how much
// CPU time the editor spends on it. orv, nano, vim, mg and the floor program
// (bench/floor_editor, which only answers) run side by side, each in an
// 80x25 pseudo-terminal with TERM=xterm-256color, taking turns sample by
// sample, in an order drawn anew each round.
//
//   bench/latency [--samples N] [--quiet MS] [--only CASE,...] [--editors orv,nano,...]
//                 [--orv PATH] [--orv-b PATH] [--show]
//
// Every sample is one key (or one burst of keys) followed, once its answer
// has gone quiet for --quiet ms, by the key that undoes it, which is not
// measured. Times are taken when write() is called and when read() returns
// the answer; the screen time is that of the first piece of the answer
// after which the screen (cells and cursor) no longer changes. CPU time is
// the editor's own (every thread), user and system, from the scheduler
// (/proc/PID/task/*/schedstat), around the sample. With --orv-b, a second
// build of orv takes its turns beside the first, and the difference of the
// two, round by round, is printed with its 95 % interval.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "vt_screen.h"

namespace {

using steady = std::chrono::steady_clock;

double ms_between(steady::time_point a, steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int quiet_ms = 20;
bool show_screens = false;

using editor = key_editor;

// --- a program in a pseudo-terminal ----------------------------------------------------

struct shot {
    vt_cell cells[25][80];
    vt_cursor cursor;
};

bool same_cell(const vt_cell& a, const vt_cell& b)
{
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.fg_rgb == b.fg_rgb && a.bg_rgb == b.bg_rgb &&
           a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse && a.underline == b.underline;
}

bool same_screen(const shot& a, const shot& b)
{
    if (a.cursor.x != b.cursor.x || a.cursor.y != b.cursor.y || a.cursor.visible != b.cursor.visible)
        return false;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            if (!same_cell(a.cells[y][x], b.cells[y][x]))
                return false;
    return true;
}

struct piece {
    steady::time_point at;  // when read() returned it
    std::string bytes;
};

class session {
public:
    session(const std::vector<std::string>& argv, const std::string& cwd)
    {
        vt_.reply = [](const char* b, size_t n, void* user) {
            static_cast<session*>(user)->answers_.append(b, n);
        };
        vt_.reply_user = this;
        pid_ = start_in_terminal(argv, cwd, master_);
    }
    ~session() { end_in_terminal(pid_, master_); }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    bool app_cursor() const { return app_cursor_; }
    bool gone() const { return gone_; }

    // Writes all of the bytes, reading what comes meanwhile.
    void send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size() && !gone_) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                read_some(10000, nullptr);
        }
    }

    // Waits up to timeout_us for output and reads all there is. Pieces go
    // to `into` when given (the screen sees them later, in feed()), else
    // to the screen at once.
    bool read_some(long long timeout_us, std::vector<piece>* into)
    {
        pollfd p{master_, POLLIN, 0};
        const timespec ts{static_cast<time_t>(timeout_us / 1000000), static_cast<long>(timeout_us % 1000000) * 1000};
        if (::ppoll(&p, 1, &ts, nullptr) <= 0)
            return false;
        bool got = false;
        for (;;) {
            const ssize_t n = ::read(master_, buf_, sizeof buf_);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    gone_ = true;
                break;
            }
            got = true;
            const auto now = steady::now();
            if (into)
                into->push_back({now, std::string(buf_, static_cast<size_t>(n))});
            else
                feed(std::string_view(buf_, static_cast<size_t>(n)));
        }
        return got;
    }

    // Hands bytes the program wrote to the screen; the terminal's answers
    // (to device attribute queries and the like) go back to the program.
    void feed(std::string_view bytes)
    {
        vt_.feed(bytes);
        track_modes(bytes);
        if (!answers_.empty()) {
            const std::string a = std::move(answers_);
            answers_.clear();
            send(a);
        }
    }

    // Reads and shows everything until nothing came for quiet ms.
    void settle(int quiet, int limit_ms = 20000)
    {
        const auto deadline = steady::now() + std::chrono::milliseconds(limit_ms);
        while (!gone_ && steady::now() < deadline && read_some(quiet * 1000LL, nullptr)) {
        }
    }

    shot screen() const
    {
        shot s;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x)
                s.cells[y][x] = vt_.cell(x + 1, y + 1);
        s.cursor = vt_.cursor();
        return s;
    }
    std::string dump() const { return vt_.dump(); }

    // CPU time of every thread of the program so far, in microseconds.
    double cpu_us() const
    {
        char dir[64];
        std::snprintf(dir, sizeof dir, "/proc/%d/task", static_cast<int>(pid_));
        DIR* d = opendir(dir);
        if (!d)
            return NAN;
        unsigned long long total = 0;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string path = std::string(dir) + "/" + e->d_name + "/schedstat";
            FILE* f = std::fopen(path.c_str(), "r");
            unsigned long long ns = 0;
            if (f && std::fscanf(f, "%llu", &ns) == 1)
                total += ns;
            if (f)
                std::fclose(f);
        }
        closedir(d);
        return total / 1e3;
    }

    // Writes each key at its time (start + i * spacing), reading all the
    // while, until the answer went quiet. Returns the writes' times and the
    // CPU time before each write and at the end.
    struct exchange {
        std::vector<steady::time_point> writes;
        std::vector<double> cpu;  // before each write, and after the answer
        std::vector<piece> pieces;
    };
    exchange keys(const std::vector<std::string>& keys, int spacing_ms)
    {
        exchange x;
        const auto start = steady::now() + std::chrono::microseconds(200);
        for (size_t i = 0; i < keys.size(); ++i) {
            const auto when = start + std::chrono::milliseconds(spacing_ms * static_cast<int>(i));
            // Read the answers until the key's time.
            for (auto now = steady::now(); now < when; now = steady::now())
                read_some(std::chrono::duration_cast<std::chrono::microseconds>(when - now).count() + 1, &x.pieces);
            if (spacing_ms > 0 || i == 0)
                x.cpu.push_back(cpu_us());
            x.writes.push_back(steady::now());
            size_t done = 0;
            while (done < keys[i].size()) {
                const ssize_t n = ::write(master_, keys[i].data() + done, keys[i].size() - done);
                if (n > 0)
                    done += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
        }
        while (!gone_ && read_some(quiet_ms * 1000LL, &x.pieces)) {
        }
        x.cpu.push_back(cpu_us());
        return x;
    }

private:
    // A sequence split between two pieces is caught by keeping the last
    // few bytes.
    void track_modes(std::string_view bytes)
    {
        tail_ += bytes;
        note_cursor_key_mode(tail_, app_cursor_);
        if (tail_.size() > 16)
            tail_.erase(0, tail_.size() - 16);
    }

    pid_t pid_ = -1;
    int master_ = -1;
    vt_screen vt_{25, 80};
    std::string answers_, tail_;
    bool app_cursor_ = false;
    bool gone_ = false;
    char buf_[1 << 16];
};

// --- the samples ---------------------------------------------------------------------------


struct figures {
    samples last_byte, screen, cpu, bytes;  // ms, ms, µs, bytes
    std::vector<double> screen_each;        // by key, as cpu.v is: NaN where no answer came
    int silent = 0;   // keys that got no answer at all
    int drifted = 0;  // samples after which the undo did not bring the screen back
};

// A case: where the keys are pressed, the keys measured and the keys that
// undo them.
struct key_case {
    std::string id, label;
    bool short_file;
    int down, right;  // Down and Right presses that place the cursor
    std::function<std::vector<std::string>(const session&)> keys;
    std::function<std::string(const editor&, const session&)> undo;
    int spacing_ms = 0;  // between the keys of a burst
    bool per_key = true;  // a figure for each key; false: one for the whole burst
};

// Splits an exchange into the keys' figures.
void take(const session::exchange& x, session& s, bool per_key, figures& f)
{
    // The screen after every piece of the answer.
    std::vector<shot> after;
    after.reserve(x.pieces.size());
    for (const piece& p : x.pieces) {
        s.feed(p.bytes);
        after.push_back(s.screen());
    }
    const size_t keys = per_key ? x.writes.size() : 1;
    size_t first = 0;  // the first piece of this key's answer
    for (size_t k = 0; k < keys; ++k) {
        const auto from = x.writes[k];
        const bool last = k + 1 == keys;
        size_t end = first;
        while (end < x.pieces.size() && (last || x.pieces[end].at < x.writes[k + 1]))
            ++end;
        const double cpu = per_key ? x.cpu[k + 1] - x.cpu[k] : (x.cpu.back() - x.cpu.front()) / x.writes.size();
        f.cpu.v.push_back(cpu);
        if (end == first) {
            ++f.silent;
            f.screen_each.push_back(NAN);
            continue;
        }
        size_t settled = end - 1;  // the first piece after which the screen stays as at the end
        while (settled > first && same_screen(after[settled - 1], after[end - 1]))
            --settled;
        f.last_byte.v.push_back(ms_between(from, x.pieces[end - 1].at));
        f.screen.v.push_back(ms_between(from, x.pieces[settled].at));
        f.screen_each.push_back(f.screen.v.back());
        size_t bytes = 0;
        for (size_t i = first; i < end; ++i)
            bytes += x.pieces[i].bytes.size();
        f.bytes.v.push_back(static_cast<double>(bytes));
        first = end;
    }
}

std::string fmt(double v, int decimals)
{
    if (std::isnan(v))
        return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// The median of b - a over the samples of the same round, and the ranks
// around it that hold the true median with 95 % confidence whatever the
// distribution (the binomial's normal approximation).
std::string paired_difference(const std::vector<double>& a, const std::vector<double>& b, int decimals)
{
    std::vector<double> d;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        if (!std::isnan(a[k]) && !std::isnan(b[k]))
            d.push_back(b[k] - a[k]);
    if (d.size() < 10)
        return "-";
    std::sort(d.begin(), d.end());
    const double n = static_cast<double>(d.size()), half = 0.98 * std::sqrt(n);
    const size_t lo = static_cast<size_t>(std::max(0.0, std::floor(n / 2 - half)));
    const size_t hi = std::min(d.size() - 1, static_cast<size_t>(std::ceil(n / 2 + half)));
    samples m{d};
    char out[96];
    std::snprintf(out, sizeof out, "%+.*f [%+.*f, %+.*f]", decimals, m.median(), decimals, d[lo], decimals, d[hi]);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 200;
    std::string only, chosen;
    std::string orv = ORV_BUILD_DIR "/orv";
    std::string orv_b;  // a second build of orv, measured beside the first
    const std::string floor_program = ORV_BUILD_DIR "/bench/floor_editor";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--samples" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (a == "--quiet" && i + 1 < argc)
            quiet_ms = std::max(5, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = std::string(",") + argv[++i] + ",";
        else if (a == "--editors" && i + 1 < argc)
            chosen = std::string(",") + argv[++i] + ",";
        else if (a == "--orv" && i + 1 < argc)
            orv = argv[++i];
        else if (a == "--orv-b" && i + 1 < argc)
            orv_b = argv[++i];
        else if (a == "--show")
            show_screens = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--samples N] [--quiet MS] [--only CASE,...] [--editors orv,nano,vim,mg,floor] "
                         "[--orv PATH] [--orv-b PATH] [--show]\n"
                         "cases: char, char-short, enter, enter-short, backspace, down, pgdn, end, burst10, burst0\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);

    std::vector<editor> editors = key_editors(orv, floor_program);
    if (!orv_b.empty())
        editors.push_back({"orv-b", {orv_b}, ""});
    keep_chosen_editors(editors, chosen);
    if (editors.empty())
        return 1;

    char dir[] = "/tmp/orv-latency-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const auto full = full_document(), brief = short_document();

    auto k = [](key which) { return [which](const session& s) { return xterm_key(which, s.app_cursor()); }; };
    auto back = [](key which) {
        return [which](const editor& e, const session& s) { return users_key(e, which, s.app_cursor()); };
    };
    auto one = [](std::function<std::string(const session&)> f) {
        return [f](const session& s) { return std::vector<std::string>{f(s)}; };
    };
    auto typed = [](const session&) { return std::vector<std::string>{"x"}; };
    auto fifty = [](const session&) {
        std::vector<std::string> keys;
        for (int i = 0; i < 50; ++i)
            keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
        return keys;
    };
    auto fifty_back = [](const editor&, const session&) { return std::string(50, '\x7f'); };
    // The 10 ms burst gives a sample for each of its 50 keys, so a tenth
    // as many bursts give five times the samples; the burst written back
    // to back gives one for the whole burst, and is run once a sample.
    const int bursts = std::max(1, count / 10);
    std::vector<key_case> cases;
    for (const single_key& sk : single_keys()) {
        std::function<std::vector<std::string>(const session&)> pressed = typed;
        if (sk.pressed)
            pressed = one(k(*sk.pressed));
        cases.push_back({sk.id, sk.label, sk.short_file, sk.down, sk.right, pressed, back(sk.undo)});
    }
    cases.insert(cases.end(), {
        {"burst10", "50 characters typed 10 ms apart (line 9, column 11), each key", false, 8, 10, fifty, fifty_back,
         10},
        {"burst0", "50 characters written back to back (line 9, column 11), the whole burst", false, 8, 10, fifty,
         fifty_back, 0, false},
    });
    if (!only.empty())
        std::erase_if(cases, [&](const key_case& c) { return only.find("," + c.id + ",") == std::string::npos; });

    std::fprintf(stderr, "latency: %d samples a key (%d bursts 10 ms apart, %d back to back), quiet after %d ms, in %s\n",
                 count, bursts, count, quiet_ms, dir);
    const std::string load_before = load_average();
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::map<std::string, std::map<std::string, figures>> results;  // case, editor

    for (const key_case& c : cases) {
        std::fprintf(stderr, "%s\n", c.label.c_str());
        struct runner {
            const editor* e;
            std::unique_ptr<session> s;
            shot placed;
        };
        std::vector<runner> runners;
        for (const editor& e : editors) {
            const std::string file = c.id + "-" + e.name + ".txt";
            write_file(std::string(dir) + "/" + file, joined(c.short_file ? brief : full));
            auto argv_e = e.argv;
            argv_e.push_back(file);
            runner r{&e, std::make_unique<session>(argv_e, dir), {}};
            r.s->settle(300);
            std::string place = e.typing_prefix;
            for (int i = 0; i < c.down; ++i)
                place += xterm_key(key::down, r.s->app_cursor());
            for (int i = 0; i < c.right; ++i)
                place += xterm_key(key::right, r.s->app_cursor());
            r.s->send(place);
            r.s->settle(100);
            runners.push_back(std::move(r));
        }
        const bool burst = c.spacing_ms > 0 || !c.per_key;
        const int n = burst && c.per_key ? bursts : count;
        // Rounds that are not counted: flags such as "modified" come up,
        // messages go away (nano's after some 20 keys), caches warm.
        const int warm = burst ? 2 : 12;
        // Each round in an order of its own: what ran just before a sample
        // (how much of the caches it took, whether it still runs on) weighs
        // on it, and in a fixed rotation each editor would always follow
        // the same one. The same orders every run.
        std::mt19937 shuffler(20261221u);
        std::vector<size_t> order(runners.size());
        for (int round = -warm; round < n; ++round) {
            std::iota(order.begin(), order.end(), size_t{0});
            std::shuffle(order.begin(), order.end(), shuffler);
            for (size_t i = 0; i < runners.size(); ++i) {
                runner& r = runners[order[i]];
                figures scratch;
                figures& f = round < 0 ? scratch : results[c.id][r.e->name];
                const shot before = r.s->screen();
                const auto x = r.s->keys(c.keys(*r.s), c.spacing_ms);
                take(x, *r.s, c.per_key, f);
                if (show_screens && round == 0)
                    std::printf("---- %s, %s: after the keys (cursor %d,%d)\n%s\n", c.id.c_str(), r.e->name.c_str(),
                                r.s->screen().cursor.x, r.s->screen().cursor.y, r.s->dump().c_str());
                r.s->send(c.undo(*r.e, *r.s));
                r.s->settle(quiet_ms);
                // The floor's screen only says that it answered.
                if (round >= 0 && r.e->name != "floor" && !same_screen(before, r.s->screen()))
                    ++f.drifted;
                if (r.s->gone()) {
                    std::fprintf(stderr, "%s ended during %s\n", r.e->name.c_str(), c.id.c_str());
                    return 1;
                }
            }
        }
        if (show_screens)
            for (runner& r : runners)
                std::printf("---- %s, %s: placed (cursor %d,%d)\n%s\n", c.id.c_str(), r.e->name.c_str(),
                            r.s->screen().cursor.x, r.s->screen().cursor.y, r.s->dump().c_str());
    }

    // --- the tables ---
    std::printf("Key latency, each editor in an 80x25 pseudo-terminal (TERM=xterm-256color), taking turns in a new order "
                "each round; %d samples "
                "a key, %d bursts of 50 keys 10 ms apart, %d back to back\n",
                count, bursts, count);
    for (const auto& e : editors)
        std::printf("  %-6s %s FILE\n", e.name.c_str(), command_text(e.argv).c_str());
    std::printf("Load average (1, 5, 15 min) on %ld CPUs: before %s, after %s\n", cpus, load_before.c_str(),
                load_average().c_str());
    std::printf("Times in ms from the key's write() to the last byte of the answer, and to the screen showing the\n"
                "change; CPU time of the editor per key in microseconds; bytes of the answer (medians).\n");
    const std::vector<std::string> peers = {"nano", "vim", "mg"};
    struct target {
        std::string what;
        bool met;
        std::string detail;
    };
    std::vector<target> targets;
    for (const key_case& c : cases) {
        auto& by = results[c.id];
        std::printf("\n%s\n", c.label.c_str());
        std::printf("  %-6s | %-31s | %-31s | %-27s | %s\n", "", c.per_key ? "to the last byte (ms)" : "the burst to the last byte (ms)",
                    c.per_key ? "to the screen (ms)" : "the burst to the screen (ms)", "CPU per key (us)", "bytes");
        std::printf("  %-6s | %7s %7s %7s %7s | %7s %7s %7s %7s | %6s %6s %6s %6s | %s\n", "editor", "median", "p90",
                    "p99", "max", "median", "p90", "p99", "max", "median", "p90", "p99", "max", "median");
        for (const auto& e : editors) {
            const figures& f = by[e.name];
            std::printf("  %-6s | %7s %7s %7s %7s | %7s %7s %7s %7s | %6s %6s %6s %6s | %s", e.name.c_str(),
                        fmt(f.last_byte.median(), 3).c_str(), fmt(f.last_byte.at(0.9), 3).c_str(),
                        fmt(f.last_byte.at(0.99), 3).c_str(), fmt(f.last_byte.max(), 3).c_str(),
                        fmt(f.screen.median(), 3).c_str(), fmt(f.screen.at(0.9), 3).c_str(),
                        fmt(f.screen.at(0.99), 3).c_str(), fmt(f.screen.max(), 3).c_str(),
                        fmt(f.cpu.median(), 0).c_str(), fmt(f.cpu.at(0.9), 0).c_str(), fmt(f.cpu.at(0.99), 0).c_str(),
                        fmt(f.cpu.max(), 0).c_str(), fmt(f.bytes.median(), 0).c_str());
            if (f.silent)
                std::printf("  (%d keys unanswered)", f.silent);
            if (f.drifted)
                std::printf("  (%d undos left another screen)", f.drifted);
            std::printf("\n");
        }
        if (!by.count("orv"))
            continue;
        if (by.count("orv-b")) {
            // Two builds side by side: their medians move with the machine
            // from run to run by more than most changes do; the difference
            // sample by sample mostly does not. What is left moves with
            // each process's memory layout: compare both ways round.
            const figures &a = by["orv"], &b = by["orv-b"];
            std::printf("  orv-b - orv, paired by round (median, 95 %% interval): screen %s ms, CPU %s us; bytes, of the medians: %s\n",
                        paired_difference(a.screen_each, b.screen_each, 3).c_str(),
                        paired_difference(a.cpu.v, b.cpu.v, 1).c_str(),
                        fmt(b.bytes.median() - a.bytes.median(), 0).c_str());
        }
        double best_screen = NAN, best_cpu = NAN, best_last = NAN;
        for (const auto& p : peers) {
            if (!by.count(p))
                continue;
            const figures& f = by[p];
            if (std::isnan(best_screen) || f.screen.median() < best_screen)
                best_screen = f.screen.median();
            if (std::isnan(best_last) || f.last_byte.median() < best_last)
                best_last = f.last_byte.median();
            if (std::isnan(best_cpu) || f.cpu.median() < best_cpu)
                best_cpu = f.cpu.median();
        }
        const figures& o = by["orv"];
        const figures* fl = by.count("floor") ? &by["floor"] : nullptr;
        std::printf("  orv / best peer (medians): last byte %s, screen %s, CPU %s",
                    fmt(o.last_byte.median() / best_last, 2).c_str(), fmt(o.screen.median() / best_screen, 2).c_str(),
                    fmt(o.cpu.median() / best_cpu, 2).c_str());
        if (fl)
            std::printf(";  orv / floor: last byte %s, screen %s, CPU %s",
                        fmt(o.last_byte.median() / fl->last_byte.median(), 2).c_str(),
                        fmt(o.screen.median() / fl->screen.median(), 2).c_str(),
                        fmt(o.cpu.median() / fl->cpu.median(), 2).c_str());
        std::printf("\n");
        char d[160];
        const double limit = std::min(best_screen, fl ? 1.15 * fl->screen.median() : INFINITY);
        std::snprintf(d, sizeof d, "orv %.3f ms, limit %.3f ms", o.screen.median(), limit);
        targets.push_back({c.id + ": median to the screen below every peer's, within 1.15 x the floor",
                           o.screen.median() < best_screen && (!fl || o.screen.median() <= 1.15 * fl->screen.median()),
                           d});
        std::snprintf(d, sizeof d, "orv %.0f us, limit %.0f us", o.cpu.median(), best_cpu);
        targets.push_back({c.id + ": CPU per key at most the best peer's", o.cpu.median() <= best_cpu, d});
    }
    if (!targets.empty()) {
        std::printf("\nTargets (medians):\n");
        int missed = 0;
        for (const auto& t : targets) {
            std::printf("  %-4s %-72s %s\n", t.met ? "met" : "MISS", t.what.c_str(), t.detail.c_str());
            missed += !t.met;
        }
        std::printf("%d of %zu targets met\n", static_cast<int>(targets.size()) - missed, targets.size());
    }

    std::string cmd = std::string("rm -rf '") + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir);
    return 0;
}
