// The memory a key touches: the distinct 64-byte lines of code and of data
// that an editor fetches or stores from the read that takes a key to the
// last write of its answer, as valgrind's lackey traces them. Between two
// keys of a user's the caches and predictors go cold, so each line of code
// that runs costs tens of nanoseconds then, one after the other (fetching
// the code ahead does not help): the code count, more than the
// instructions, is what a key's own time is made of. Lines of data cost
// less, as their fetches overlap. orv, nano, vim, mg and the floor
// program each run under lackey in an 80x25 pseudo-terminal and get the
// single keys of bench/latency, a few samples each.
//
//   bench/touched [--samples N] [--only CASE,...] [--editors orv,nano,...] [--orv PATH]
//
// lackey's trace, with the system calls, comes through a FIFO and is
// counted as it comes: a window opens at a read of standard input that
// returns bytes (reads before the first write of the answer, the rest of a
// key that came in pieces, stay in it) and closes at the next one; what it
// counts is what was touched until its last write. Under lackey the
// programs run some hundred times slower: a run of every case takes about
// a quarter of an hour.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_support.h"

namespace {

using steady = std::chrono::steady_clock;

// --- lackey's trace --------------------------------------------------------------

struct window {
    size_t code = 0, data = 0;  // lines touched by its last write
};

// Reads the trace from the FIFO until its writer closes it.
class trace_reader {
public:
    explicit trace_reader(std::string fifo) : fifo_(std::move(fifo)) { thread_ = std::thread([this] { run(); }); }
    ~trace_reader() { finish(); }
    trace_reader(const trace_reader&) = delete;
    trace_reader& operator=(const trace_reader&) = delete;

    size_t windows_opened() const { return opened_.load(); }
    unsigned long long lines_read() const { return lines_.load(); }
    // Waits for the end of the trace, once the program is gone; the
    // windows, in the order opened.
    const std::vector<window>& finish()
    {
        if (!thread_.joinable())
            return windows_;
        // Where the program never opened the FIFO, the reader still waits
        // in open(): a writer that comes and goes lets it see the end.
        while (!done_.load()) {
            const int w = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0)
                ::close(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_.join();
        return windows_;
    }

private:
    void run()
    {
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            done_.store(true);
            return;
        }
        std::vector<char> chunk(1 << 20);
        char* buf = chunk.data();
        std::string partial;
        for (;;) {
            const ssize_t n = ::read(fd, buf, chunk.size());
            if (n <= 0)
                break;
            size_t from = 0;
            for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                if (buf[i] != '\n')
                    continue;
                if (partial.empty()) {
                    line(std::string_view(buf + from, i - from));
                } else {
                    partial.append(buf + from, i - from);
                    line(partial);
                    partial.clear();
                }
                from = i + 1;
            }
            partial.append(buf + from, static_cast<size_t>(n) - from);
        }
        ::close(fd);
        close_window();
        done_.store(true);
    }

    static unsigned long long hex_after(std::string_view s, std::string_view mark)
    {
        const size_t at = s.find(mark);
        return at == std::string_view::npos ? 0 : std::strtoull(std::string(s.substr(at + mark.size())).c_str(), nullptr, 16);
    }

    void line(std::string_view s)
    {
        lines_.fetch_add(1, std::memory_order_relaxed);
        if (s.starts_with("SYSCALL[")) {
            syscall(s);
            return;
        }
        if (!open_ || s.size() < 4)
            return;
        // "I  addr,size" for an instruction; " L", " S" or " M" and the same
        // for a load, a store or both.
        const char kind = s[0] == 'I' ? 'I' : s[1];
        if (kind != 'I' && kind != 'L' && kind != 'S' && kind != 'M')
            return;
        char* end = nullptr;
        const std::string text(s.substr(2));
        const unsigned long long addr = std::strtoull(text.c_str(), &end, 16);
        const unsigned long long size = end && *end == ',' ? std::strtoull(end + 1, nullptr, 10) : 1;
        auto& set = kind == 'I' ? code_ : data_;
        for (unsigned long long l = addr >> 6; l <= (addr + std::max(size, 1ULL) - 1) >> 6; ++l)
            set.insert(l);
    }

    void syscall(std::string_view s)
    {
        if (s.find(" sys_read ( 0,") != std::string_view::npos) {
            if (s.find("--> Success(0x") != std::string_view::npos) {
                if (hex_after(s, "--> Success(0x") > 0)
                    open_window();
            } else if (s.find("[async]") != std::string_view::npos) {
                read_pending_ = true;
            }
            return;
        }
        if (read_pending_ && s.find("[async] --> ") != std::string_view::npos) {
            read_pending_ = false;
            if (hex_after(s, "--> Success(0x") > 0)
                open_window();
            return;
        }
        if (open_ && s.find(" sys_write (") != std::string_view::npos) {
            at_last_write_ = {code_.size(), data_.size()};
            wrote_ = true;
        }
    }

    void open_window()
    {
        if (open_ && !wrote_)
            return;  // more of the same key
        close_window();
        open_ = true;
        wrote_ = false;
        opened_.fetch_add(1);
    }

    void close_window()
    {
        if (!open_)
            return;
        windows_.push_back(at_last_write_);
        at_last_write_ = {};
        code_.clear();
        data_.clear();
        open_ = false;
    }

    std::string fifo_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<size_t> opened_{0};
    std::atomic<unsigned long long> lines_{0};
    bool open_ = false, wrote_ = false, read_pending_ = false;
    std::unordered_set<unsigned long long> code_, data_;
    window at_last_write_;
    std::vector<window> windows_;
};

// --- an editor under lackey ----------------------------------------------------------

using editor = key_editor;

class program {
public:
    program(const std::vector<std::string>& argv, const std::string& cwd) { pid_ = start_in_terminal(argv, cwd, master_); }
    ~program() { end_in_terminal(pid_, master_); }
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    bool app_cursor() const { return app_cursor_; }

    void send(const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                drain(10);
        }
    }

    // Reads what the program writes until neither it nor its trace has
    // moved for quiet_ms.
    void settle(const trace_reader& trace, int quiet_ms)
    {
        const auto limit = steady::now() + std::chrono::seconds(120);
        auto lines = trace.lines_read();
        auto still_since = steady::now();
        while (steady::now() < limit) {
            const bool wrote = drain(20);
            const auto now_lines = trace.lines_read();
            if (wrote || now_lines != lines) {
                lines = now_lines;
                still_since = steady::now();
            } else if (steady::now() - still_since >= std::chrono::milliseconds(quiet_ms)) {
                return;
            }
        }
    }

private:
    bool drain(int timeout_ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            return false;
        char buf[1 << 14];
        bool got = false;
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) {
            got = true;
            tail_.append(buf, static_cast<size_t>(n));
            note_cursor_key_mode(tail_, app_cursor_);
            if (tail_.size() > 16)
                tail_.erase(0, tail_.size() - 16);
        }
        return got;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string tail_;
    bool app_cursor_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    int count = 5;
    std::string only, chosen;
    std::string orv = ORV_BUILD_DIR "/orv";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--samples" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = std::string(",") + argv[++i] + ",";
        else if (a == "--editors" && i + 1 < argc)
            chosen = std::string(",") + argv[++i] + ",";
        else if (a == "--orv" && i + 1 < argc)
            orv = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--samples N] [--only CASE,...] [--editors orv,nano,vim,mg,floor] [--orv PATH]\n"
                         "cases: char, char-short, enter, enter-short, backspace, down, pgdn, end\n",
                         argv[0]);
            return 2;
        }
    }
    if (!on_path("valgrind")) {
        std::fprintf(stderr, "touched: needs valgrind (apt-get install valgrind)\n");
        return 1;
    }

    std::vector<editor> editors = key_editors(orv, ORV_BUILD_DIR "/bench/floor_editor");
    keep_chosen_editors(editors, chosen);

    std::vector<single_key> cases = single_keys();
    if (!only.empty())
        std::erase_if(cases, [&](const single_key& c) { return only.find("," + c.id + ",") == std::string::npos; });

    char dir[] = "/tmp/orv-touched-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const auto full = full_document(), brief = short_document();
    std::map<std::string, std::map<std::string, std::vector<window>>> results;  // case, editor
    constexpr int warm = 2;  // keys not counted: size classes of the heap and the like come in

    for (const single_key& c : cases) {
        std::fprintf(stderr, "%s\n", c.label.c_str());
        for (const editor& e : editors) {
            const std::string file = c.id + "-" + e.name + ".txt", fifo = std::string(dir) + "/" + c.id + "-" + e.name;
            write_file(std::string(dir) + "/" + file, joined(c.short_file ? brief : full));
            if (mkfifo(fifo.c_str(), 0600) != 0) {
                std::perror("mkfifo");
                return 1;
            }
            trace_reader trace(fifo);
            std::vector<std::string> args = {"valgrind", "--tool=lackey", "--trace-mem=yes", "--trace-syscalls=yes",
                                             "--log-file=" + fifo};
            args.insert(args.end(), e.argv.begin(), e.argv.end());
            args.push_back(file);
            std::vector<size_t> marks;  // the window each counted key opens
            {
                program p(args, dir);
                p.settle(trace, 1500);
                std::string place = e.typing_prefix;
                for (int i = 0; i < c.down; ++i)
                    place += xterm_key(key::down, p.app_cursor());
                for (int i = 0; i < c.right; ++i)
                    place += xterm_key(key::right, p.app_cursor());
                p.send(place);
                p.settle(trace, 1000);
                for (int k = -warm; k < count; ++k) {
                    if (k >= 0)
                        marks.push_back(trace.windows_opened());
                    p.send(c.pressed ? xterm_key(*c.pressed, p.app_cursor()) : "x");
                    p.settle(trace, 500);
                    p.send(users_key(e, c.undo, p.app_cursor()));
                    p.settle(trace, 500);
                }
            }
            const auto& windows = trace.finish();
            ::unlink(fifo.c_str());
            ::unlink((std::string(dir) + "/" + file).c_str());
            for (size_t m : marks)
                if (m < windows.size())
                    results[c.id][e.name].push_back(windows[m]);
        }
    }

    std::printf("Memory touched a key, from the read that takes it to the last write of its answer: distinct\n"
                "64-byte lines of code and of data (valgrind's lackey), medians of %d keys; each editor in an\n"
                "80x25 pseudo-terminal (TERM=xterm-256color)\n",
                count);
    for (const auto& e : editors)
        std::printf("  %-6s %s FILE\n", e.name.c_str(), command_text(e.argv).c_str());
    for (const single_key& c : cases) {
        std::printf("\n%s\n  editor |   code   data  total | total min   max\n", c.label.c_str());
        double orv_total = 0, floor_total = 0, best_peer = 0;
        for (const auto& e : editors) {
            const auto& w = results[c.id][e.name];
            if (w.empty()) {
                std::printf("  %-6s | no answer seen\n", e.name.c_str());
                continue;
            }
            samples code, data, total;
            for (const window& x : w) {
                code.v.push_back(static_cast<double>(x.code));
                data.v.push_back(static_cast<double>(x.data));
                total.v.push_back(static_cast<double>(x.code + x.data));
            }
            std::printf("  %-6s | %6.0f %6.0f %6.0f | %9.0f %5.0f\n", e.name.c_str(), code.median(), data.median(),
                        total.median(), total.min(), total.max());
            if (e.name == "orv")
                orv_total = total.median();
            else if (e.name == "floor")
                floor_total = total.median();
            else if (best_peer == 0 || total.median() < best_peer)
                best_peer = total.median();
        }
        if (orv_total > 0 && best_peer > 0)
            std::printf("  orv / best peer %.2f", orv_total / best_peer);
        if (orv_total > 0 && floor_total > 0)
            std::printf("%s orv / floor %.2f", best_peer > 0 ? "," : " ", orv_total / floor_total);
        std::printf("\n");
    }
    ::rmdir(dir);
    return 0;
}
