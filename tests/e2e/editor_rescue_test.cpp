// The rescue on SIGTERM in a pseudo-terminal, run as an ordinary user in a
// folder that takes no file (it is the working folder too): the document
// goes to the home folder, or when that takes none either to the
// temporary folder, and the line on the normal screen names the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_facts.h"
#include "pty_session.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test fills docs, picks which folder acts as HOME, and lets edit_and_terminate run the
// editor there as an unprivileged user until SIGTERM ends it. The screen text that comes back is
// checked for the message, then the folders are checked for where the rescue landed and what
// stayed untouched. The permission bits set by the fixture, or changed by a test before the editor
// starts, decide which folder can take the file.
const char* const orv_path = ORV_BUILD_DIR "/orv";
constexpr int nobody = 65534;

class editor_rescue : public scratch_folder {
protected:
    editor_rescue() : scratch_folder("orv-rescue")
    {
        // The editor runs under another user id, which has to pass through this folder to reach
        // the four below it.
        chmod(dir.c_str(), 0755);
        for (const char* sub : {"docs", "home", "tmp", "shut"})
            fs::create_directory(dir / sub);
        // Mode 0555 still lets the editor enter and read, but not create a file. chmod sets the
        // modes after creation because the umask does not cut them down.
        chmod((dir / "docs").c_str(), 0555);  // the document's folder and the working folder
        chmod((dir / "home").c_str(), 0777);
        chmod((dir / "tmp").c_str(), 0777);
        chmod((dir / "shut").c_str(), 0555);
    }

    pty_options options(const fs::path& home)
    {
        pty_options o;
        o.argv = {orv_path, "doc.txt"};
        o.env = {{"DOS_DRIVE_C", dir.string()}, {"HOME", home.string()}, {"TMPDIR", (dir / "tmp").string()}};
        o.cwd = (dir / "docs").string();
        // Root would not be held back by the folder modes, so both ids have to change.
        o.uid = o.gid = nobody;
        return o;
    }

    // Starts the editor on docs/doc.txt, types, and ends it with SIGTERM;
    // returns what the normal screen shows afterwards.
    std::string edit_and_terminate(const fs::path& home)
    {
        pty_session s(options(home));
        EXPECT_TRUE(s.wait_for_screen());
        EXPECT_TRUE(s.wait_for_row(1, "text")) << s.dump();
        s.send("changed ");
        // Typing starts at the top left, so "text" becomes "changed text". Waiting for it ensures
        // the edit has been taken in before the signal comes.
        EXPECT_TRUE(s.wait_for_row(1, "changed text")) << s.dump();
        s.signal(SIGTERM);
        EXPECT_TRUE(s.wait_exit());
        // 128 + 15 gives 143, the shell's convention for death by a signal.
        EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        EXPECT_FALSE(s.alt_screen());
        return s.dump();
    }
};

TEST_F(editor_rescue, a_document_whose_folder_takes_no_file_is_rescued_in_the_home_folder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the editor as another user";
    write_bytes(dir / "docs" / "doc.txt", "text\r\n");
    // The file belongs to root, so the editor's user needs the read bit for others, whatever the
    // umask was.
    chmod((dir / "docs" / "doc.txt").c_str(), 0644);
    const file_facts before = facts_of((dir / "docs" / "doc.txt").string());

    const std::string screen = edit_and_terminate(dir / "home");
    const fs::path rescued = dir / "home" / "orv.save";
    EXPECT_NE(screen.find("orv: the changed document was saved as " + rescued.string()), std::string::npos)
        << screen;
    const file_facts saved = facts_of(rescued.string());
    EXPECT_EQ(saved.bytes, "changed text\r\n");
    EXPECT_EQ(saved.mode, 0600u);
    EXPECT_EQ(saved.owner, uid_t(nobody));
    EXPECT_EQ(facts_of((dir / "docs" / "doc.txt").string()), before);
    EXPECT_EQ(names_in(dir / "docs"), std::vector<std::string>{"doc.txt"});
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(editor_rescue, without_a_home_folder_that_takes_it_the_temporary_folder_gets_the_rescue)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the editor as another user";
    write_bytes(dir / "docs" / "doc.txt", "text\r\n");
    // Taking the plain name forces the rescue on to orv.save.1, and the older file must keep its
    // bytes.
    write_bytes(dir / "tmp" / "orv.save", "an earlier rescue\r\n");

    const std::string screen = edit_and_terminate(dir / "shut");
    const fs::path rescued = dir / "tmp" / "orv.save.1";
    EXPECT_NE(screen.find("orv: the changed document was saved as " + rescued.string()), std::string::npos)
        << screen;
    EXPECT_EQ(read_bytes(rescued), "changed text\r\n");
    EXPECT_EQ(read_bytes(dir / "tmp" / "orv.save"), "an earlier rescue\r\n");
    EXPECT_EQ(read_bytes(dir / "docs" / "doc.txt"), "text\r\n");
    EXPECT_TRUE(fs::is_empty(dir / "shut"));
}

TEST_F(editor_rescue, when_no_folder_takes_the_rescue_the_line_says_why)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the editor as another user";
    write_bytes(dir / "docs" / "doc.txt", "text\r\n");
    // HOME is shut here, so with tmp closed too no candidate is left. The home folder stays
    // writable but is not named to the editor, so it must stay empty.
    chmod((dir / "tmp").c_str(), 0555);

    const std::string screen = edit_and_terminate(dir / "shut");
    EXPECT_NE(screen.find("orv: the changed document could not be saved: Permission denied"), std::string::npos)
        << screen;
    EXPECT_EQ(read_bytes(dir / "docs" / "doc.txt"), "text\r\n");
    for (const char* sub : {"home", "tmp", "shut"})
        EXPECT_TRUE(fs::is_empty(dir / sub)) << sub;
}

}  // namespace
