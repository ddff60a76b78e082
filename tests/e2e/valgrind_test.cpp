// The editor under valgrind in a pseudo-terminal: an editing session with a
// save and Alt-X, and one ended by SIGTERM with a rescue, both without a
// memory error or a leak. Skipped, saying why, where valgrind is missing,
// the programs are built with a sanitizer (valgrind cannot run those), or
// no dynamically linked editor is there (valgrind cannot follow the heap of
// a static one). The editor tried: $ORV_VALGRIND_ORV, then
// <build>/tests/orv_dynamic, then <build>/orv.
#include <gtest/gtest.h>

#include <elf.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pty_session.h"
#include "scratch_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_SANITIZED 1
#endif
#endif

namespace {

constexpr int slow_ms = 60000;  // everything takes many times longer under valgrind

std::string find_valgrind()
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const std::string candidate = (d.empty() ? "." : d) + "/valgrind";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// True for an ELF executable that names a program interpreter, that is, one
// linked dynamically.
bool dynamically_linked(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<Elf64_Off>(i) * eh.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return false;
        if (ph.p_type == PT_INTERP)
            return true;
    }
    return false;
}

std::string find_editor()
{
    const char* chosen = std::getenv("ORV_VALGRIND_ORV");
    for (const std::string& candidate : {std::string(chosen ? chosen : ""), std::string(ORV_BUILD_DIR "/tests/orv_dynamic"),
                                        std::string(ORV_BUILD_DIR "/orv")})
        if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0 && dynamically_linked(candidate))
            return candidate;
    return "";
}

class editor_valgrind : public scratch_folder {
protected:
    std::string valgrind, orv_path;

    void SetUp() override
    {
#ifdef ORV_SANITIZED
        GTEST_SKIP() << "built with a sanitizer: valgrind cannot run these programs (the normal build runs this test)";
#endif
        valgrind = find_valgrind();
        if (valgrind.empty())
            GTEST_SKIP() << "valgrind is not installed: the editing session under valgrind was not run "
                            "(apt-get install valgrind)";
        orv_path = find_editor();
        if (orv_path.empty())
            GTEST_SKIP() << "no dynamically linked editor: " ORV_BUILD_DIR "/orv is linked statically, and valgrind "
                            "cannot follow the heap of a static program; build " ORV_BUILD_DIR "/tests/orv_dynamic "
                            "or name one in ORV_VALGRIND_ORV";
    }

    pty_options options()
    {
        pty_options o;
        // A line's block carries its size in front of it, so the line table
        // points inside the malloc block: valgrind calls the lines still in
        // use at the end "possibly lost". Lost memory is a definite leak.
        o.argv = {valgrind,
                  "--error-exitcode=1",
                  "--leak-check=full",
                  "--errors-for-leak-kinds=definite,indirect",
                  "--log-file=" + (dir / "valgrind.log").string(),
                  orv_path,
                  "DOC.TXT"};
        o.env = {{"DOS_DRIVE_C", dir.string()}};
        o.cwd = dir.string();
        write_file("doc.txt", "first line\r\nsecond line\r\n");
        return o;
    }

    void expect_clean_log()
    {
        const std::string log = read_file("valgrind.log");
        EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
        EXPECT_EQ(log.find("definitely lost: "), log.find("definitely lost: 0 bytes")) << log;
    }
};

TEST_F(editor_valgrind, editing_saving_and_leaving_make_no_memory_error_and_leak_nothing)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen(slow_ms)) << read_file("valgrind.log");
    ASSERT_TRUE(s.wait_for_row(1, "first line", slow_ms));
    // Typing, a split, a join, deleting a line and a character.
    s.send("new ");
    ASSERT_TRUE(s.wait_for_row(1, "new first line", slow_ms));
    s.send("\r\x7f\x1b[B\x19\x1b[A\x1b[H\x1b[3~");
    ASSERT_TRUE(s.wait_for_row(1, "ew first line", slow_ms)) << s.dump();
    s.send("\x1bs");
    ASSERT_TRUE(s.wait_for_text("[ FILENAME ]", slow_ms));
    s.send("\r");
    ASSERT_TRUE(s.wait_for([](const vt_screen& vt) { return !vt.contains("[ FILENAME ]"); }, slow_ms));
    s.send("\x1bx");
    ASSERT_TRUE(s.wait_for_text("Save Document?", slow_ms));
    s.send("n");
    ASSERT_TRUE(s.wait_exit(slow_ms));
    EXPECT_EQ(s.exit_code(), 0) << "valgrind found errors:\n" << read_file("valgrind.log");
    EXPECT_EQ(read_file("doc.txt"), "ew first line\r\n\r\n");
    EXPECT_EQ(read_file("doc.bak"), "first line\r\nsecond line\r\n");
    expect_clean_log();
}

TEST_F(editor_valgrind, the_rescue_on_sigterm_makes_no_memory_error)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen(slow_ms)) << read_file("valgrind.log");
    ASSERT_TRUE(s.wait_for_row(1, "first line", slow_ms));
    s.send("X");
    ASSERT_TRUE(s.wait_for_row(1, "Xfirst line", slow_ms));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(slow_ms));
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM) << "valgrind found errors:\n" << read_file("valgrind.log");
    EXPECT_EQ(read_file("doc.txt.save"), "Xfirst line\r\nsecond line\r\n");
    expect_clean_log();
}

}  // namespace
