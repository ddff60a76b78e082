// The editor soaked: a full document (14000 lines of 255 characters) edited
// by a million seeded random keys through the headless backend. Prints the
// keys per second and the memory in use at the end beside its floor: the
// sum of the line blocks (each its length plus 2) and the fixed tables.
//
//   <build>/bench/soak [KEYS [SEED]]
//
// "In use" is the anonymous memory the process gained from just before the
// document was loaded to the end (every allocator's slack and unreturned
// free space included), plus the fixed tables, which were there before.
// The dialogs (Alt-S, Alt-X) are left out: the run measures editing.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/screen_view.h"
#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"

namespace {

constexpr int document_lines = 14000;
constexpr int line_chars = 255;

// Anonymous resident memory of the process, in bytes.
long long anonymous_memory()
{
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return -1;
    long long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kb = std::strtoll(line + 8, nullptr, 10);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// Keys made up as they are read: no script of a million keys in memory.
// Mostly typing and moving, with every editing command in the mix.
class random_keys : public headless_backend {
public:
    random_keys(long count, unsigned seed) : left_(count), rng_(seed) {}

    int read_key() override
    {
        if (pending_ >= 0) {
            const int code = pending_;
            pending_ = -1;
            return code;
        }
        if (left_ == 0)
            throw keys_exhausted{};
        if (left_-- == total_)
            start_ = std::chrono::steady_clock::now();
        const unsigned r = rng_() % 1000;
        if (r < 380)
            return 0x20 + static_cast<int>(rng_() % 95);  // printable
        if (r < 400)
            return 0x80 + static_cast<int>(rng_() % 128);  // the upper half of the code page
        if (r < 460)
            return 8;  // Backspace (joins at a line start)
        if (r < 470)
            return 9;  // Tab
        if (r < 500)
            return 13;  // Enter
        if (r < 515)
            return 25;  // Ctrl-Y
        if (r < 525)
            return 0x7f;  // Ctrl-Backspace
        if (r < 530)
            return extended(0x52);  // Ins
        if (r < 540) {
            pending_ = "bkBKxyz"[rng_() % 7];  // Ctrl-K and what follows
            return 11;
        }
        static const uint8_t moves[] = {0x4B, 0x4D, 0x48, 0x50, 0x4B, 0x4D, 0x48, 0x50,
                                        0x47, 0x4F, 0x49, 0x51, 0x53, 0x53, 0x40};
        if (r < 995)
            return extended(moves[rng_() % sizeof moves]);  // motion, Del, F6
        return extended(rng_() % 2 ? 0x76 : 0x84);  // Ctrl-PgDn, Ctrl-PgUp
    }

    long total_ = 0;
    std::chrono::steady_clock::time_point start_;

private:
    int extended(int scan)
    {
        pending_ = scan;
        return 0;
    }

    long left_;
    std::mt19937 rng_;
    int pending_ = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;

    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("orv-soak-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // Pieces of 255 characters with no line feed: each is one line.
        std::ofstream out(dir / "doc.txt", std::ios::binary);
        for (int i = 0; i < document_lines; ++i)
            out << std::string(line_chars, static_cast<char>('a' + i % 26));
    }
    setenv("DOS_DRIVE_C", dir.c_str(), 1);
    dos_setup();

    random_keys keys(count, seed);
    keys.total_ = count;
    con_attach(&keys);
    const long long memory_before = anonymous_memory();
    const struct mallinfo2 malloc_before = mallinfo2();

    char prog[] = "orv";
    char name[] = "C:\\DOC.TXT";
    char* args[] = {prog, name, nullptr};
    const auto load_start = std::chrono::steady_clock::now();
    try {
        run_editor(2, args);
    } catch (const keys_exhausted&) {
    } catch (const program_ended& e) {
        std::fprintf(stderr, "soak: the editor ended with status %d\n", e.status);
        return 1;
    }
    const auto end = std::chrono::steady_clock::now();
    const long long memory_after = anonymous_memory();
    const struct mallinfo2 malloc_after = mallinfo2();

    long long blocks = 0;
    long long longest = 0;
    for (int i = 0; i <= last_line; ++i) {
        const long long length = static_cast<long long>(std::strlen(line_table[i]));
        if (dos_block_size(line_table[i]) != static_cast<size_t>(length) + 2 || length > line_chars) {
            std::fprintf(stderr, "soak: line %d breaks the storage rule\n", i);
            return 1;
        }
        blocks += length + 2;
        longest = std::max(longest, length);
    }
    const long long tables = static_cast<long long>(sizeof line_table + sizeof line_buffer + sizeof file_name +
                                                    sizeof screen_save);
    const double seconds = std::chrono::duration<double>(end - keys.start_).count();
    const long long heap = memory_after - memory_before;
    const long long malloc_heap = static_cast<long long>(malloc_after.uordblks + malloc_after.hblkhd) -
                                  static_cast<long long>(malloc_before.uordblks + malloc_before.hblkhd);

    std::printf("soak: %ld keys (seed %u) on %d lines of %d characters\n", count, seed, document_lines, line_chars);
    std::printf("  load and first screen   %10.3f s\n",
                std::chrono::duration<double>(keys.start_ - load_start).count());
    std::printf("  keys                    %10.3f s   %.0f keys/s\n", seconds, seconds > 0 ? count / seconds : 0.0);
    std::printf("  document at the end     %10d lines, the longest %lld characters\n", last_line + 1, longest);
    std::printf("  line blocks (length+2)  %10lld bytes\n", blocks);
    std::printf("  fixed tables            %10lld bytes\n", tables);
    std::printf("  floor                   %10lld bytes\n", blocks + tables);
    std::printf("  in use at the end       %10lld bytes   %.2f x the floor\n", heap + tables,
                double(heap + tables) / double(blocks + tables));
    std::printf("    of it through malloc  %10lld bytes\n", malloc_heap);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
