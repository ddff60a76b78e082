// The line store: the document format on reading, the loading edge cases,
// the slot operations and the one exit for failures.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

struct load_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

std::string numbered_lines(int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    return bytes;
}

}  // namespace

using line_store = editor_test;

TEST_F(line_store, reads_the_document_format)
{
    using namespace std::string_literals;
    const std::string a255 = repeat('a', 255), b45 = repeat('b', 45);
    const load_case cases[] = {
        {"abc without a line feed", "abc", {"abc"}},
        {"abc with CR LF", "abc\r\n", {"abc"}},
        {"line feeds alone end lines", "a\nb\n", {"a", "b"}},
        {"an empty file", "", {""}},
        {"only a Ctrl-Z", "\x1a", {""}},
        {"only CR LF", "\r\n", {""}},
        {"CR LF CR LF", "\r\n\r\n", {"", ""}},
        {"a 300-character line", a255 + b45 + "\r\n", {a255, b45}},
        {"exactly 255 characters", a255 + "\r\n", {a255, ""}},
        {"exactly 255 characters at the end", a255, {a255}},
        {"254 characters", repeat('c', 254) + "\r\n", {repeat('c', 254)}},
        {"twice 255 characters", a255 + a255 + "\r\n", {a255, a255, ""}},
        {"text after a Ctrl-Z", "ab\r\ncd\x1a" "ef\r\ngh\r\n", {"ab", "cd"}},
        {"a Ctrl-Z at a line start", "ab\r\n\x1a" "cd", {"ab"}},
        {"a lone CR inside a line", "a\rb\r\n", {"ab"}},
        {"dropped CRs do not count toward a piece", repeat('d', 200) + repeat('\r', 100) + repeat('e', 54) + "\r\n",
         {repeat('d', 200) + repeat('e', 54)}},
        {"a CR between 255 characters and their LF", a255 + "\r\r\n", {a255, ""}},
        {"a NUL ends a line's text", "ab\0cd\r\nef\r\n"s, {"ab", "ef"}},
        {"a NUL first", "\0xyz\r\nq"s, {"", "q"}},
        {"tabs and codes above 127 stay", "\t\x80\xfe\r\n", {"\t\x80\xfe"}},
        {"blank lines between", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        load_bytes(c.bytes);
        EXPECT_EQ(document(), c.lines);
        EXPECT_EQ(last_line, static_cast<int>(c.lines.size()) - 1);
        expect_storage_invariants();
    }
}

TEST_F(line_store, no_name_gives_one_empty_line)
{
    load_document();
    EXPECT_EQ(document(), std::vector<std::string>{""});
    EXPECT_STREQ(file_name, "");
    expect_storage_invariants();
}

TEST_F(line_store, names_that_open_nothing_give_one_empty_line_and_keep_the_name)
{
    write_file("a.txt", "not this\r\n");
    write_file("hidden.txt", "nor this\r\n");
    const bool hidden = setxattr((dir / "hidden.txt").c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    write_file("sub/in.txt", "x\r\n");
    struct named {
        const char* given;
        const char* kept;
    };
    const named cases[] = {
        {"missing.txt", "MISSING.TXT"},  // no such file
        {"sub", "SUB"},                  // a directory
        {"*.txt", "*.TXT"},              // the search finds a.txt, but the name opens nothing
        {"a?txt", "A?TXT"},
        {"hidden.txt", "HIDDEN.TXT"},    // not an ordinary file (hidden by its DOS attribute)
        {"x:\\doc.txt", "X:\\DOC.TXT"},  // no such drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        if (!hidden && std::string(c.given) == "hidden.txt")
            continue;  // the file system keeps no user attributes
        reset_editor_state();
        set_file_name(c.given);
        load_document();
        EXPECT_EQ(document(), std::vector<std::string>{""});
        EXPECT_STREQ(file_name, c.kept);
        expect_storage_invariants();
    }
}

TEST_F(line_store, a_lower_case_name_is_loaded_and_kept_in_upper_case)
{
    write_file("notes.txt", "first\r\nsecond\r\n");
    set_file_name("c:\\notes.txt");
    load_document();
    EXPECT_STREQ(file_name, "C:\\NOTES.TXT");
    EXPECT_EQ(document(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(line_store, holds_a_file_of_14000_lines)
{
    load_bytes(numbered_lines(14000));
    ASSERT_EQ(last_line, 13999);
    EXPECT_STREQ(line_table[0], "line 0");
    EXPECT_STREQ(line_table[13999], "line 13999");
    expect_storage_invariants();
}

TEST_F(line_store, refuses_a_file_of_14001_lines_and_leaves_it_alone)
{
    const std::string bytes = numbered_lines(14001);
    write_file("big.txt", bytes);
    set_file_name("big.txt");
    try {
        load_document();
        FAIL() << "a file of 14001 lines was opened";
    } catch (const program_ended& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(backend.standard_output, "ERROR\a\n");
    const std::string& err = backend.standard_error;
    EXPECT_NE(err.find("BIG.TXT"), std::string::npos) << err;
    EXPECT_NE(err.find("14000"), std::string::npos) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(read_file("big.txt"), bytes);
}

TEST_F(line_store, a_last_piece_beyond_the_table_is_refused_too)
{
    // 13999 short lines and one of 300 characters: 14001 document lines.
    write_file("long.txt", numbered_lines(13999) + repeat('z', 300) + "\r\n");
    set_file_name("long.txt");
    EXPECT_THROW(load_document(), program_ended);
    EXPECT_EQ(backend.standard_output, "ERROR\a\n");
}

TEST_F(line_store, a_read_error_ends_the_program)
{
    // Reading /proc/self/mem from its start fails with an I/O error.
    setenv("DOS_DRIVE_D", "/proc/self", 1);
    dos_setup();
    set_file_name("D:\\MEM");
    try {
        load_document();
        FAIL() << "a file that cannot be read was loaded";
    } catch (const program_ended& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(backend.standard_output, "ERROR\a\n");
}

// Loads the file in a child process whose data limit leaves `headroom`
// bytes above what it uses; the child's exit status: 0 loaded, 1 fatal_error
// (with "ERROR" and the bell on standard output), 99 anything else.
int load_with_headroom(const char* name, long long headroom, headless_backend& backend)
{
    const pid_t child = fork();
    if (child == 0) {
        long long in_use = -1;
        if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmData: %lld kB", &in_use) == 1)
                    break;
            std::fclose(f);
        }
        if (in_use < 0)
            _exit(99);
        const rlimit lim{static_cast<rlim_t>(in_use * 1024 + headroom), static_cast<rlim_t>(in_use * 1024 + headroom)};
        if (setrlimit(RLIMIT_DATA, &lim) != 0)
            _exit(99);
        std::snprintf(file_name, sizeof file_name, "%s", name);
        try {
            load_document();
        } catch (const program_ended& end) {
            _exit(end.status == 1 && backend.standard_output == "ERROR\a\n" ? 1 : 99);
        }
        _exit(last_line == 99 ? 0 : 99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(line_store, loading_keeps_a_reserve_of_free_memory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not run under a data limit";
#endif
    write_file("small.txt", numbered_lines(100));
    EXPECT_EQ(load_with_headroom("small.txt", 8000, backend), 1) << "less than 10000 bytes left";
    EXPECT_EQ(load_with_headroom("small.txt", 8 << 20, backend), 0) << "enough left";
}

TEST_F(line_store, fatal_error_writes_the_word_and_a_bell_and_fails)
{
    try {
        fatal_error();
    } catch (const program_ended& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(backend.standard_output, "ERROR\a\n");
}

TEST_F(line_store, insert_line_slot_opens_an_empty_slot_at_the_line_given)
{
    const struct {
        int at;
        std::vector<std::string> after;
    } cases[] = {
        {0, {"<new>", "a", "b", "c"}},
        {1, {"a", "<new>", "b", "c"}},
        {2, {"a", "b", "<new>", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        reset_editor_state();
        load_lines({"a", "b", "c"});
        insert_line_slot(static_cast<int16_t>(c.at));
        EXPECT_EQ(last_line, 3);
        EXPECT_EQ(line_table[c.at], nullptr);
        line_table[c.at] = new_line_block("<new>", 5);
        EXPECT_EQ(document(), c.after);
        expect_storage_invariants();
    }
}

TEST_F(line_store, insert_line_slot_never_writes_past_a_full_table)
{
    load_bytes(numbered_lines(14000));
    char* line5 = line_table[5];
    insert_line_slot(5);
    EXPECT_EQ(last_line, 13999);
    EXPECT_EQ(line_table[5], line5);
    EXPECT_STREQ(line_table[13999], "line 13999");
}

TEST_F(line_store, remove_line_slot_takes_a_line_out_but_never_the_last_one)
{
    const struct {
        const char* what;
        std::vector<std::string> before;
        int at;
        std::vector<std::string> after;
    } cases[] = {
        {"the only line", {"only"}, 0, {""}},
        {"the last of several is emptied", {"a", "b", "c"}, 2, {"a", "b", ""}},
        {"the first", {"a", "b", "c"}, 0, {"b", "c"}},
        {"one in the middle", {"a", "b", "c"}, 1, {"a", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        load_lines(c.before);
        remove_line_slot(static_cast<int16_t>(c.at));
        EXPECT_EQ(document(), c.after);
        EXPECT_EQ(last_line, static_cast<int>(c.after.size()) - 1);
        expect_storage_invariants();
    }
}

TEST_F(line_store, store_line_gives_the_line_a_block_of_its_new_length)
{
    load_lines({"one", "two", "three"});
    std::snprintf(line_buffer, sizeof line_buffer, "%s", "a longer second line");
    store_line(1);
    std::snprintf(line_buffer, sizeof line_buffer, "%s", "");
    store_line(2);
    EXPECT_EQ(document(), (std::vector<std::string>{"one", "a longer second line", ""}));
    expect_storage_invariants();
}
