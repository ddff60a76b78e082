// The line store: the document format on reading, the loading edge cases,
// the files it refuses, the slot operations and the one exit for failures.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

// A file's exact bytes and the lines the editor must hold after reading them.
struct load_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The lines differ in length once the number gains a digit, so tests take byte offsets from the
// size of the result instead of multiplying.
std::string numbered_lines(int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    return bytes;
}

}  // namespace

using line_store = editor_test;

// Each case compares the whole document and then the storage rules, so a line with the right text
// in a block of the wrong size fails as well.
TEST_F(line_store, reads_the_document_format)
{
    using namespace std::string_literals;
    // 255 characters is the longest line the store holds; a longer one is cut into pieces of 255.
    // A piece is complete at its 255th character, before the line end is seen, so 255 characters
    // and CR LF give a full line and an empty one, while 255 at the end of the file give just one.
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
        {"line ends and Ctrl-Z bytes after a Ctrl-Z", "ab\r\ncd\x1a\r\n\x1a\n\r\x1a", {"ab", "cd"}},
        {"a Ctrl-Z at a line start", "ab\r\n\x1a", {"ab"}},
        {"a Ctrl-Z after 255 characters", a255 + "\x1a\r\n", {a255}},
        {"a lone CR inside a line", "a\rb\r\n", {"ab"}},
        {"dropped CRs do not count toward a piece", repeat('d', 200) + repeat('\r', 100) + repeat('e', 54) + "\r\n",
         {repeat('d', 200) + repeat('e', 54)}},
        {"a CR between 255 characters and their LF", a255 + "\r\r\n", {a255, ""}},
        {"tabs and codes above 127 stay", "\t\x80\xfe\r\n", {"\t\x80\xfe"}},
        {"blank lines between", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
    };
    // The state is reset for each case so that no line of the previous document can stand in for a
    // missing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        load_bytes(c.bytes);
        EXPECT_EQ(document(), c.lines);
        EXPECT_EQ(last_line, static_cast<int>(c.lines.size()) - 1);
        expect_storage_invariants();
    }
}

// 255 lines of 254 characters and CR LF: 65280 bytes, so that what follows
// stands at 64 KiB, where a block read of the file ends.
const std::string filler_lines = [] {
    std::string bytes;
    // Each line is 254 + 2 = 256 bytes, and 254 characters stay below the cut, so each gives one
    // line of the document.
    for (int i = 0; i < 255; ++i)
        bytes += std::string(254, 'y') + "\r\n";
    return bytes;
}();

// The tail begins 256 bytes before offset 65536. With 255 'w' the CR falls on 65535 and its LF on
// 65536, so the reader must carry the state of the line from one block to the next.
TEST_F(line_store, pieces_and_line_ends_across_64_kib)
{
    const std::string y254(254, 'y');
    const struct {
        const char* what;
        std::string tail;  // from offset 65280 on
        std::vector<std::string> lines;
    } cases[] = {
        {"a long line cut after 255 characters across it", repeat('v', 300) + "\r\n", {repeat('v', 255), repeat('v', 45)}},
        {"a CR last, its LF first", repeat('w', 255) + "\r\n", {repeat('w', 255), ""}},
        {"CR LF just before", repeat('u', 254) + "\r\nnext", {repeat('u', 254), "next"}},
        {"a Ctrl-Z last, line ends behind it", repeat('u', 255) + "\x1a\r\n\x1a", {repeat('u', 255)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        load_bytes(filler_lines + c.tail);
        // The filler's 255 lines must come back unchanged in front of the lines of the tail.
        std::vector<std::string> expected(255, y254);
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(document(), expected);
        expect_storage_invariants();
    }
}

// Checks the kind of refusal, the offsets and the message, and that neither the document nor the
// file on disk is touched by a refused read.
TEST_F(line_store, refuses_a_nul_byte_text_after_a_ctrl_z_and_a_14001st_line)
{
    using namespace std::string_literals;
    const std::string lines_14000 = numbered_lines(14000);
    const struct {
        const char* what;
        std::string bytes;
        load_problem problem;
        // Offsets count bytes of the file from 0, dropped CRs included; ctrl_z_offset is -1 when
        // no Ctrl-Z is involved. In "ab", CR LF, "cd", Ctrl-Z, "ef" the Ctrl-Z is at 6 and the
        // text at 7. A NUL behind a Ctrl-Z is reported as text after it, not as a NUL byte. The
        // literals are split after \x1a because a hex escape would take in following hex digits,
        // and the s suffix keeps the bytes from a NUL on.
        long long offset, ctrl_z_offset;
        const char* said;  // in the line on standard error
    } cases[] = {
        {"a NUL inside a line", "ab\0cd\r\nef\r\n"s, load_problem::nul_byte, 2, -1, "a NUL byte at offset 2;"},
        {"a NUL first", "\0xyz\r\nq"s, load_problem::nul_byte, 0, -1, "offset 0"},
        {"a NUL in a last line without a line feed", "a\r\nb\0"s, load_problem::nul_byte, 4, -1, "offset 4"},
        {"a NUL after 64 KiB", filler_lines + repeat('u', 256) + "\0"s, load_problem::nul_byte, 65536, -1,
         "offset 65536"},
        {"text after a Ctrl-Z", "ab\r\ncd\x1a" "ef\r\ngh\r\n", load_problem::text_after_ctrl_z, 7, 6,
         "text at offset 7 after the Ctrl-Z at offset 6"},
        {"text behind a Ctrl-Z at a line start", "ab\r\n\x1a" "cd", load_problem::text_after_ctrl_z, 5, 4, "offset 5"},
        {"a blank behind line ends and a second Ctrl-Z", "a\x1a\r\n\x1a \r\n", load_problem::text_after_ctrl_z, 5, 1,
         "offset 5"},
        {"a NUL behind the Ctrl-Z", "a\x1a\r\n\0"s, load_problem::text_after_ctrl_z, 4, 1, "offset 4"},
        {"a tab behind the Ctrl-Z", "a\x1a\t", load_problem::text_after_ctrl_z, 2, 1, "offset 2"},
        {"text behind a Ctrl-Z, across 64 KiB", filler_lines + repeat('u', 255) + "\x1a" "x",
         load_problem::text_after_ctrl_z, 65536, 65535, "text at offset 65536 after the Ctrl-Z at offset 65535"},
        {"a 14001st line", lines_14000 + "one more\r\n", load_problem::too_many_lines,
         static_cast<long long>(lines_14000.size()), -1, "line 14001 begins at offset"},
        {"a 14001st line that a Ctrl-Z ends", lines_14000 + "z\x1a", load_problem::too_many_lines,
         static_cast<long long>(lines_14000.size()), -1, "more than 14000 lines"},
        {"a 14001st piece of a long last line", numbered_lines(13999) + repeat('z', 300) + "\r\n",
         load_problem::too_many_lines, static_cast<long long>(numbered_lines(13999).size()) + 255, -1,
         "the editor holds at most 14000 lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        write_file("bad.txt", c.bytes);
        set_file_name("bad.txt");
        // read_document() returns the refusal to its caller, where load_document() would end the
        // program, so all cases can run in one test.
        const load_outcome refused = read_document();
        EXPECT_EQ(refused.problem, c.problem);
        EXPECT_EQ(refused.offset, c.offset);
        EXPECT_EQ(refused.ctrl_z_offset, c.ctrl_z_offset);
        EXPECT_EQ(document(), std::vector<std::string>{""}) << "nothing of the file is kept";
        expect_storage_invariants();
        const std::string line = refusal_line(refused);
        // The file was named in lower case; the message gives the name in the upper case that
        // reading leaves in file_name.
        EXPECT_EQ(line.rfind("orv: BAD.TXT: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.said), std::string::npos) << line;
        EXPECT_NE(line.find("will not open it"), std::string::npos) << line;
        // The first line feed is also the last character, so the message is one complete line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        EXPECT_EQ(read_file("bad.txt"), c.bytes);
    }
}

TEST_F(line_store, no_name_gives_one_empty_line)
{
    load_document();
    EXPECT_EQ(document(), std::vector<std::string>{""});
    EXPECT_STREQ(file_name, "");
    expect_storage_invariants();
}

// Unlike the refusals, these names count as a new document: the outcome is load_problem::none and
// the name stays, in upper case, for a later save.
TEST_F(line_store, names_that_open_nothing_give_one_empty_line_and_keep_the_name)
{
    write_file("a.txt", "not this\r\n");
    write_file("hidden.txt", "nor this\r\n");
    write_file("system.txt", "nor this\r\n");
    // A file system without user extended attributes makes setxattr fail. The hidden and system
    // cases are then skipped, because both files would be ordinary ones and would load.
    const bool attributes_kept = setxattr((dir / "hidden.txt").c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0 &&
                                 setxattr((dir / "system.txt").c_str(), "user.DOSATTRIB", "0x4", 3, 0) == 0;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    write_file("sub/in.txt", "x\r\n");
    // The name as the user gives it, and file_name as reading must leave it.
    struct named {
        const char* given;
        const char* kept;
    };
    const named cases[] = {
        {"missing.txt", "MISSING.TXT"},  // no such file
        {"sub\\missing.txt", "SUB\\MISSING.TXT"},
        {"a.txt\\in.txt", "A.TXT\\IN.TXT"},  // a file is no folder
        {"*.txt", "*.TXT"},              // the search finds a.txt, but the name opens nothing
        {"a?txt", "A?TXT"},
        {"hidden.txt", "HIDDEN.TXT"},    // not an ordinary file (hidden by its DOS attribute)
        {"x:\\doc.txt", "X:\\DOC.TXT"},  // no such drive
        {"system.txt", "SYSTEM.TXT"},    // a system file, where its attribute is kept
    };
    for (const auto& c : cases) {
        if (!attributes_kept && (std::strcmp(c.given, "system.txt") == 0 || std::strcmp(c.given, "hidden.txt") == 0))
            continue;
        SCOPED_TRACE(c.given);
        reset_editor_state();
        set_file_name(c.given);
        EXPECT_EQ(read_document().problem, load_problem::none);
        EXPECT_EQ(document(), std::vector<std::string>{""});
        EXPECT_STREQ(file_name, c.kept);
        expect_storage_invariants();
    }
}

// Here something does exist under each name but cannot be read as a document, so an empty document
// would hide it and the name is refused.
TEST_F(line_store, refuses_names_that_are_no_file_it_can_read)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);  // nothing writes to it: a wait would hang
    // The link points to itself, so opening it fails with ELOOP, whose text the message must
    // carry.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    // The drive variables are set before dos_setup() runs again, as in SetUp, so that D: and P:
    // are mapped. SetUp unsets all drive variables first, so these do not reach the next test.
    setenv("DOS_DRIVE_D", "/dev", 1);
    setenv("DOS_DRIVE_P", "/proc/self", 1);  // reading MEM from its start fails
    dos_setup();
    const struct {
        const char* given;
        load_problem problem;
        // -1 where the refusal concerns the file as a whole; the failing read has a position, 0,
        // because its first byte cannot be read.
        long long offset;
        const char* said;
    } cases[] = {
        {"sub", load_problem::directory, -1, "orv: SUB: a directory, not a file; the editor"},
        {"sub\\", load_problem::directory, -1, "a directory"},
        {"c:\\", load_problem::directory, -1, "orv: C:\\: a directory"},
        {"pipe", load_problem::not_a_file, -1, "orv: PIPE: a FIFO, not a regular file;"},
        {"d:\\null", load_problem::not_a_file, -1, "a character device"},
        {"loop", load_problem::unreadable, -1, std::strerror(ELOOP)},
        {"p:\\mem", load_problem::unreadable, 0, "a read error at offset 0 (Input/output error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        reset_editor_state();
        set_file_name(c.given);
        const load_outcome refused = read_document();
        EXPECT_EQ(refused.problem, c.problem);
        EXPECT_EQ(refused.offset, c.offset);
        EXPECT_EQ(document(), std::vector<std::string>{""});
        const std::string line = refusal_line(refused);
        EXPECT_NE(line.find(c.said), std::string::npos) << line;
        EXPECT_NE(line.find("will not open it"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    }
}

// A file the user may write but not read (for root: in a child that has
// given up root, as the user it belongs to).
TEST_F(line_store, refuses_a_file_it_may_not_read)
{
    write_file("secret.txt", "the text\r\n");
    // Mode 0200 lets the owner write but not read.
    ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0200), 0);
    // The child may go on as another user, who needs to be able to enter the folder; otherwise the
    // lookup would fail instead of the read.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t child = fork();
    if (child == 0) {
        // Root is not stopped by the file's mode. The order matters: chown, setgroups and setgid
        // need root's rights, so setuid comes last. Exit status 99 marks a failed preparation,
        // apart from 1 for a wrong result.
        if (geteuid() == 0 && (chown((dir / "secret.txt").c_str(), 65534, 65534) != 0 || setgroups(0, nullptr) != 0 ||
                               setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        set_file_name("secret.txt");
        const load_outcome refused = read_document();
        const std::string line = refusal_line(refused);
        const bool said = line == std::string("orv: SECRET.TXT: the file cannot be read (") + std::strerror(EACCES) +
                                      "); the editor opens only a file it can read whole and will not open it\n";
        // _exit leaves the child at once, without running the test framework's or the fixture's
        // clean-up a second time. The verdict travels in the exit status, since a failed
        // expectation in the child would not reach the parent.
        _exit(refused.problem == load_problem::unreadable && said && last_line == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("secret.txt"), "the text\r\n");
}

// The name has a drive and is in lower case; the file on disk is in lower case too, so the
// upper-case name that is kept must still find it.
TEST_F(line_store, a_lower_case_name_is_loaded_and_kept_in_upper_case)
{
    write_file("notes.txt", "first\r\nsecond\r\n");
    set_file_name("c:\\notes.txt");
    load_document();
    EXPECT_STREQ(file_name, "C:\\NOTES.TXT");
    EXPECT_EQ(document(), (std::vector<std::string>{"first", "second"}));
}

// The largest document accepted: 14000 lines, with indexes 0 to 13999.
TEST_F(line_store, holds_a_file_of_14000_lines)
{
    load_bytes(numbered_lines(14000));
    ASSERT_EQ(last_line, 13999);
    EXPECT_STREQ(line_table[0], "line 0");
    EXPECT_STREQ(line_table[13999], "line 13999");
    expect_storage_invariants();
}

// Checks the path the program takes at start-up: load_document() writes the refusal itself and
// ends the program, where read_document() just returns it.
TEST_F(line_store, loading_a_refused_file_ends_with_its_line_and_status_1)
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
    EXPECT_EQ(backend.standard_output, "") << "no ERROR: the refusal says what is wrong";
    load_outcome expected;
    expected.problem = load_problem::too_many_lines;
    expected.offset = static_cast<long long>(numbered_lines(14000).size());
    EXPECT_EQ(backend.standard_error, refusal_line(expected));
    EXPECT_NE(backend.standard_error.find("BIG.TXT"), std::string::npos);
    EXPECT_EQ(read_file("big.txt"), bytes);
}

// Loads the file in a child process whose data limit leaves `headroom`
// bytes above what it uses; the child's exit status: 0 loaded, 1 fatal_error
// (with "ERROR" and the bell on standard output), 99 anything else.
int load_with_headroom(const char* name, long long headroom, headless_backend& backend)
{
    // The limit holds for a whole process, so it is set in a child and the tests that follow keep
    // their memory.
    const pid_t child = fork();
    if (child == 0) {
        // Stays -1 if the status file cannot be opened or has no VmData line; the child then gives
        // up with 99 instead of setting a meaningless limit.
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
        // VmData is given in kB, hence the 1024. Soft and hard limit are the same value: 3000 kB
        // in use and 8000 bytes of headroom give 3080000.
        const rlimit lim{static_cast<rlim_t>(in_use * 1024 + headroom), static_cast<rlim_t>(in_use * 1024 + headroom)};
        if (setrlimit(RLIMIT_DATA, &lim) != 0)
            _exit(99);
        std::snprintf(file_name, sizeof file_name, "%s", name);
        try {
            load_document();
        } catch (const program_ended& end) {
            // The child has its own copy of the backend, so the output must be compared here; the
            // parent's copy stays empty.
            _exit(end.status == 1 && backend.standard_output == "ERROR\a\n" ? 1 : 99);
        }
        // Index 99 is the last of 100 lines, so this helper fits files of exactly that length.
        _exit(last_line == 99 ? 0 : 99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Loading the same small file must fail or succeed by the free memory alone. With 8000 bytes the
// exit is the one of fatal_error(), not a refusal of the file; 8 << 20 is 8 MiB, ample for 100
// short lines.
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
    // The same text that load_with_headroom() looks for, so a change to it must be made in both
    // places.
    EXPECT_EQ(backend.standard_output, "ERROR\a\n");
}

// The line at the given index and those behind it move down by one, and last_line grows by one.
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
        // The new slot has no block yet. The caller must fill it before the storage rules hold
        // again, as the next line does.
        EXPECT_EQ(line_table[c.at], nullptr);
        // The length is given without the terminating zero; the block must come out as 5 + 2 = 7
        // bytes to pass expect_storage_invariants().
        line_table[c.at] = new_line_block("<new>", 5);
        EXPECT_EQ(document(), c.after);
        expect_storage_invariants();
    }
}

// With all 14000 lines in use the call must change nothing, since moving the lines down would push
// the last one out of the table.
TEST_F(line_store, insert_line_slot_never_writes_past_a_full_table)
{
    load_bytes(numbered_lines(14000));
    // Comparing the pointer, not the text, shows that slot 5 was neither cleared nor given another
    // line.
    char* line5 = line_table[5];
    insert_line_slot(5);
    EXPECT_EQ(last_line, 13999);
    EXPECT_EQ(line_table[5], line5);
    EXPECT_STREQ(line_table[13999], "line 13999");
}

// Removing the line at last_line empties it and keeps the count, so the document has at least one
// line; an earlier line is taken out and those behind it move up. Thus index 2 of a, b, c gives
// three lines and index 1 gives two.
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

// The save's judgement of its own file agrees with the loader's: the bytes
// a save writes (each line and a CR LF, a line feed inside a line as CR LF)
// open again exactly when saved_form_loads says so.
TEST_F(line_store, the_saved_form_is_judged_as_reading_takes_it)
{
    std::vector<std::string> x13997(13997, "x"), x13998(13998, "x"), x13999(13999, "x"), x14000(14000, "x");
    // Takes its lists by value, so the long vectors can be used again in several cases.
    auto with = [](std::vector<std::string> lines, std::vector<std::string> more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // Read back, 509 characters are pieces of 255 and 254, two lines. 510 are two full pieces and
    // the empty line behind them, three lines.
    const std::string w255(255, 'w'), w509(509, 'w'), w510(510, 'w');
    // The line feed makes two lines of the file out of this one, so x13999 stands for 14000 saved
    // lines. With w255 added, which reads back as two, that gives the 14002 in the cases below.
    x13999[5] = "a\nb";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* reason;  // empty when it opens again
    } cases[] = {
        {"plain lines", {"a", "", "b"}, ""},
        {"a Ctrl-Z at the end", {"a\x1a", "", "\x1a\n\x1a"}, ""},
        {"text behind a Ctrl-Z", {"a\x1a" "b"}, "Line 1 has text after a Ctrl-Z: it could not be reopened"},
        {"a line behind a Ctrl-Z", {"a", "\x1a", "b"}, "Line 2 has text after a Ctrl-Z: it could not be reopened"},
        {"a line of 255 read back as two: 14000 lines", with(x13998, {w255}), ""},
        {"a line of 255 and a line feed: 14002 lines", with(x13999, {w255}),
         "Read back it would be 14002 lines; the editor holds 14000"},
        {"a line of 509 read back as two: 14000 lines", with(x13998, {w509}), ""},
        {"a line of 510 read back as three: 14000 lines", with(x13997, {w510}), ""},
        {"a line of 510 read back as three: 14001 lines", with(x13998, {w510}),
         "Read back it would be 14001 lines; the editor holds 14000"},
        {"a carriage return counts for no character: 14000 lines", with(x13998, {w255 + "\r"}), ""},
        {"a line feed inside a line: 14000 lines", x13999, ""},
        {"a line feed inside a line: 14001 lines", with(x13999, {"y"}),
         "Read back it would be 14001 lines; the editor holds 14000"},
        {"a Ctrl-Z ends the text before a 14001st line", with({"a\x1a"}, std::vector<std::string>(13999, "")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        ASSERT_LE(c.lines.size(), static_cast<size_t>(line_capacity));
        // The lines go straight into the table, past the editing commands, so that they can be
        // longer than the loader would make them. The storage rules are therefore not checked
        // here.
        for (size_t i = 0; i < c.lines.size(); ++i)
            put_new_line(static_cast<int16_t>(i), c.lines[i].data(), c.lines[i].size());
        last_line = static_cast<int16_t>(c.lines.size() - 1);
        std::string reason;
        const bool loads = saved_form_loads(reason);
        EXPECT_EQ(reason, c.reason);
        // A reason is given exactly when the file would not open again.
        EXPECT_EQ(loads, reason.empty());

        // The file's bytes are built here independently of the save, so that the judgement is
        // compared with what the reader really does.
        std::string bytes;
        for (const auto& line : c.lines) {
            for (char ch : line)
                bytes += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            bytes += "\r\n";
        }
        // Clears the lines set by hand; the outcome below then comes from the file alone.
        reset_editor_state();
        write_file("saved.txt", bytes);
        set_file_name("saved.txt");
        EXPECT_EQ(read_document().problem == load_problem::none, loads);
    }
}

// store_line() takes the new text from line_buffer. The line grows from 3 to 20 characters, so its
// block must become 22 bytes; the emptied line keeps a block, of 2 bytes.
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
