// The floor for the editors benchmark: a throwaway program that does only
// what every editor must do, as cheaply as the system allows. It reads the
// file in one piece, finds the first 24 lines, takes the terminal (raw mode,
// alternate screen), paints those lines and a status row in one write, and
// then answers every burst of input with 4 bytes that move the cursor one
// column, right and left by turns, so that every answer shows on the
// screen (the latency benchmark waits for that). A burst that ends in PgDn
// or PgUp is answered with the next or the previous page, painted as the
// first one was: a page must reach the terminal, so that is the least any
// program can send for it. ESC s followed by CR
// writes the whole file back (one write to a temporary file, fsync, rename),
// as an editor's save must. Nothing here is the editor; its timings and its
// peak memory are the floor the benchmark prints beside the editors'.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void save(const char* path, const char* text, size_t size)
{
    std::string temp = std::string(path) + ".floor-tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, text, size);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path);
}

// The rows of the page that starts at line `first` and the status row, in
// one string: the answer to PgDn and PgUp, worked out before any key.
std::string page(const char* text, size_t size, const std::vector<size_t>& starts, size_t first)
{
    std::string screen = "\x1b[H\x1b[2J";
    for (size_t line = first; line < first + 24 && line < starts.size(); ++line) {
        const size_t pos = starts[line];
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        const size_t end = nl ? static_cast<size_t>(nl - text) : size;
        screen.append(text + pos, std::min<size_t>(end - pos, 80));
        screen += "\r\n";
    }
    screen += "\x1b[25HFLOOR     ROW:" + std::to_string(first + 1) + "  COL:1\x1b[H";
    return screen;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : nullptr;
    char* text = nullptr;
    size_t size = 0;
    if (path) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            text = static_cast<char*>(std::malloc(static_cast<size_t>(st.st_size)));
            ssize_t n = text ? ::read(fd, text, static_cast<size_t>(st.st_size)) : -1;
            size = n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (fd >= 0)
            ::close(fd);
    }

    termios saved, raw;
    ::tcgetattr(0, &saved);
    raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);

    std::vector<size_t> starts;  // where each line of the first two pages begins
    for (size_t pos = 0; pos < size && starts.size() < 48;) {
        starts.push_back(pos);
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        pos = nl ? static_cast<size_t>(nl - text) + 1 : size;
    }
    std::string pages[2];  // the answers to PgUp and PgDn
    pages[0] = page(text, size, starts, 0);
    const std::string first = "\x1b[?1049h" + pages[0];
    write_all(1, first.data(), first.size());
    pages[1] = page(text, size, starts, 24);  // after the first screen: start-up stays what it was

    static char buf[65536];
    bool escape = false, save_asked = false, right = true;
    uint32_t last = 0;  // the last four bytes read
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0)
            continue;
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            last = last << 8 | static_cast<uint8_t>(buf[i]);
            if (save_asked && buf[i] == '\r') {
                save_asked = false;
                if (path)
                    save(path, text, size);
            }
            save_asked = save_asked || (escape && buf[i] == 's');
            escape = buf[i] == 0x1b;
        }
        pollfd more{0, POLLIN, 0};
        if (::poll(&more, 1, 0) == 0) {
            const bool pgdn = last == 0x1b5b367e, pgup = last == 0x1b5b357e;  // ESC [ 6 ~, ESC [ 5 ~
            if (pgdn || pgup) {
                const std::string& shown = pages[pgdn ? 1 : 0];
                write_all(1, shown.data(), shown.size());
            } else {
                write_all(1, right ? "\x1b[1C" : "\x1b[1D", 4);
                right = !right;
            }
        }
    }
    ::tcsetattr(0, TCSANOW, &saved);
    return 0;
}
