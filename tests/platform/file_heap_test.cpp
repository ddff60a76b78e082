// The heap, the free-memory query and the end of the program.
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "file_fixture.h"
#include "platform/display.h"
#include "platform/headless.h"

// Checks the heap's block sizes and failures, the free-memory query under process limits, and what
// dos_exit does with files still open. Resource limits and a real exit would affect the tests that
// follow, so those parts run in a child process that reports through its exit status. The last
// test instead attaches a backend that turns the exit into an exception, so it can stay in the
// test process.
TEST(file_heap, blocks_keep_their_size_and_contents)
{
    char* a = static_cast<char*>(dos_alloc(10));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_block_size(a), 10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    // Nine digits and the terminator fill the 10 bytes exactly, so the block can be compared as a
    // string after it grows.
    std::memcpy(a, "012345678", 10);

    char* b = static_cast<char*>(dos_realloc(a, 100000));  // it may move
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos_block_size(b), 100000u);
    EXPECT_STREQ(b, "012345678");
    b = static_cast<char*>(dos_realloc(b, 4));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos_block_size(b), 4u);
    // Cut to 4 bytes the block has no terminator any more, so it is compared by length.
    EXPECT_EQ(std::memcmp(b, "0123", 4), 0);
    dos_free(b);

    void* z = dos_alloc(0);
    // A block of size 0 is still a real block: not null, and to be freed like the others.
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(dos_block_size(z), 0u);
    dos_free(z);
    void* fresh = dos_realloc(nullptr, 7);
    EXPECT_EQ(dos_block_size(fresh), 7u);
    dos_free(fresh);
    dos_free(nullptr);
    EXPECT_EQ(dos_block_size(nullptr), 0u);
}

TEST(file_heap, impossible_sizes_fail)
{
    EXPECT_EQ(dos_alloc(size_t(-1)), nullptr);
    // Adding a few bytes to a size this large wraps round: 16 more would give 7. Such a request
    // must fail and not return a tiny block.
    EXPECT_EQ(dos_alloc(size_t(-1) - 8), nullptr);
    void* a = dos_alloc(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_realloc(a, size_t(-1) / 2), nullptr);
    // After a failed realloc the old pointer is still valid and still has to be freed.
    EXPECT_EQ(dos_block_size(a), 16u);  // the block is kept
    dos_free(a);
}

TEST(file_heap, free_memory_follows_the_address_space_limit)
{
    long long unlimited = dos_free_memory();
    ASSERT_GT(unlimited, 0);

    // In a child, so that the limit stays there.
    int status = in_child([unlimited] {
        // Stays 0 when the file cannot be opened or has no such line, and the child then ends with
        // 10.
        long long size_kb = 0;
        std::FILE* f = std::fopen("/proc/self/status", "r");
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmSize:", 7) == 0)
                size_kb = std::atoll(line + 7);
        if (f)
            std::fclose(f);
        if (size_kb <= 0)
            return 10;
        const long long room = 64ll << 20;
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        // VmSize is in kilobytes, hence the 1024. The limit lies 64 MiB above what the process
        // already uses, so the query can report no more than that.
        lim.rlim_cur = rlim_t(size_kb * 1024 + room);
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            return 11;
        long long limited = dos_free_memory();
        if (limited >= unlimited || limited > room || limited <= 0)
            return 12;
        // Beyond the limit: a clean failure, not a crash.
        if (dos_alloc(size_t(room) * 4) != nullptr)
            return 13;
        void* small = dos_alloc(1000);
        if (!small)
            return 14;
        // 128 MiB cannot fit in the 64 MiB left, so growing must fail and leave the small block at
        // its 1000 bytes.
        void* grown = dos_realloc(small, size_t(room) * 2);
        if (grown != nullptr || dos_block_size(small) != 1000)
            return 15;
        dos_free(small);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(file_heap, free_memory_follows_the_data_limit)
{
    int status = in_child([] {
        long long before = dos_free_memory();
        rlimit lim{};
        getrlimit(RLIMIT_DATA, &lim);
        lim.rlim_cur = 1;  // below what is in use: nothing is left
        if (setrlimit(RLIMIT_DATA, &lim) != 0)
            return 11;
        long long after = dos_free_memory();
        // The use is already above the limit, so the answer must be 0 and not a negative
        // difference.
        return after == 0 && before > 0 ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

// These tests need the drive map and the scratch folder, which the heap tests above do without.
class file_exit : public dos_files_test {};

TEST_F(file_exit, exit_completes_open_files_and_ends_with_the_status)
{
    standard_drives();
    write_bytes(c_root + "/in.txt", "input");
    int status = in_child([] {
        // With no backend attached, dos_exit ends the process itself, and the child's status is
        // then the 7 passed to it.
        con_attach(nullptr);
        dos_file* in = dos_open("C:\\IN.TXT", dos_mode::text);
        dos_file* out = dos_create("C:\\OUT.TXT", dos_mode::text);
        if (!in || !out)
            return 1;
        // Neither flushed nor closed here: the text reaches out.txt only if dos_exit completes the
        // file.
        dos_puts("written\n", out);
        dos_exit(7);
    });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(read_bytes(c_root + "/out.txt"), "written\r\n");
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST_F(file_exit, exit_goes_through_the_backend)
{
    standard_drives();
    headless_backend backend;
    con_attach(&backend);
    dos_file* out = dos_create("C:\\OUT.TXT", dos_mode::binary);
    ASSERT_NE(out, nullptr);
    dos_puts("kept", out);
    // Stays at -1 if dos_exit returns without throwing, so the comparison with 3 would fail.
    int ended = -1;
    try {
        dos_exit(3);
    } catch (const program_ended& e) {
        ended = e.status;
    }
    // The backend is a local object, so it is detached before it goes out of scope.
    con_attach(nullptr);
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(read_bytes(c_root + "/out.txt"), "kept");
}
