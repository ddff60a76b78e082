// The editor in a pseudo-terminal replacing files: the backup of a file
// saved through a link, backup names taken by something else, other users'
// and hard-linked files, dot-files and hidden files, the modes of saved
// files, and FIFOs that never hang the editor. Each test lays its files
// out, and checks their bytes, owners, modes, link counts and extended
// attributes before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_facts.h"
#include "pty_session.h"
#include "orv_options.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string backspace = "\x7f";
const std::string alt_s = "\x1bs", alt_x = "\x1bx";
constexpr int nobody = 65534;

class editor_replace : public scratch_folder {
protected:
    editor_replace() : scratch_folder("orv-replace") {}

    pty_options options(const std::string& document, int uid = -1)
    {
        pty_options o = orv_in(dir, {document});
        o.uid = o.gid = uid;
        return o;
    }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    // Every entry below the folder with its facts.
    std::map<std::string, file_facts> everything() const
    {
        std::map<std::string, file_facts> all;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            all[fs::relative(e.path(), dir).string()] = facts_of(e.path().string());
        return all;
    }

    static bool mark(const std::string& path, const char* name, const std::string& value)
    {
        return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
    }

    // Alt-S, then Enter on the name the box offers (text, shown on row);
    // waits until the box is gone.
    static void save_offered(pty_session& s, const std::string& text, int row = 12)
    {
        s.send(alt_s);
        ASSERT_TRUE(s.wait_for_row(row, text)) << s.dump();
        s.send("\r");
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ FILENAME ]"); })) << s.dump();
    }

    // Alt-S, then the name box: erase the offered name, type another, Enter.
    static void save_as(pty_session& s, size_t offered, const std::string& name)
    {
        s.send(alt_s);
        ASSERT_TRUE(s.wait_for_row(11, "[ FILENAME ]")) << s.dump();
        std::string keys;
        for (size_t i = 0; i < offered; ++i)
            keys += backspace;
        s.send(keys);
        s.send(name + "\r");
    }

    // The error box with its reason; a key closes it and editing goes on.
    static void expect_failure_box(pty_session& s, const std::string& reason, int timeout_ms = 10000)
    {
        ASSERT_TRUE(s.wait_for_text("[ ERROR ]", timeout_ms)) << s.dump();
        EXPECT_TRUE(s.wait_for_row(12, reason)) << s.dump();
        EXPECT_EQ(s.dump().find("Success"), std::string::npos);
        s.send("q");
        ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return !v.contains("[ ERROR ]"); })) << s.dump();
        EXPECT_FALSE(s.exited());
    }

    // Alt-X, N: the editor ends with status 0 and gives the terminal back.
    static void leave(pty_session& s)
    {
        s.send(alt_x);
        ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
        s.send("n");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        EXPECT_FALSE(s.alt_screen());
    }
};

// --- the backup ------------------------------------------------------------------------

TEST_F(editor_replace, a_save_through_a_link_keeps_the_link_and_a_backup_of_the_old_text)
{
    fs::create_directory(dir / "real");
    write_file("real/notes.txt", "old text\r\n");
    chmod(at("real/notes.txt").c_str(), 0640);
    const bool attributes = mark(at("real/notes.txt"), "user.note", "the user's");
    fs::create_symlink("real/notes.txt", dir / "doc.txt");
    const file_facts target_before = facts_of(at("real/notes.txt"));

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "old text")) << s.dump();
    s.send("new ");
    save_offered(s, "DOC.TXT");
    leave(s);

    // The link is the same link; the file it names has the new text and
    // all it was; the backup beside the link is the old file itself.
    EXPECT_EQ(facts_of(at("doc.txt")).type, "link");
    EXPECT_EQ(fs::read_symlink(dir / "doc.txt"), "real/notes.txt");
    const file_facts target = facts_of(at("real/notes.txt"));
    EXPECT_EQ(target.bytes, "new old text\r\n");
    EXPECT_TRUE(target.same_identity(target_before)) << target << "\n" << target_before;
    const file_facts backup = facts_of(at("doc.bak"));
    EXPECT_EQ(backup.bytes, "old text\r\n");
    EXPECT_TRUE(backup.same_file_as(target_before));
    EXPECT_EQ(backup.mode, 0640u);
    if (attributes) {
        EXPECT_EQ(backup.attributes.at("user.note"), "the user's");
        EXPECT_EQ(target.attributes.at("user.note"), "the user's");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.bak", "doc.txt", "real"}));
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"notes.txt"});
}

TEST_F(editor_replace, a_directory_named_like_the_backup_is_left_and_the_save_goes_on)
{
    write_file("doc.txt", "old\r\n");
    fs::create_directory(dir / "doc.bak");
    write_file("doc.bak/inside", "kept\r\n");
    const auto before = everything();

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "old")) << s.dump();
    s.send("x");
    save_offered(s, "DOC.TXT");
    EXPECT_FALSE(s.dump().find("[ ERROR ]") != std::string::npos) << s.dump();
    leave(s);

    const auto after = everything();
    EXPECT_EQ(after.at("doc.txt").bytes, "xold\r\n");
    EXPECT_TRUE(after.at("doc.txt").same_identity(before.at("doc.txt")));
    EXPECT_EQ(after.at("doc.bak"), before.at("doc.bak"));
    EXPECT_EQ(after.at("doc.bak/inside"), before.at("doc.bak/inside"));
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(editor_replace, leftover_numbered_backups_and_a_read_only_backup_block_nothing_and_stay)
{
    // Ten DOC.$B0 .. DOC.$B9 that an earlier version left, and an old
    // backup that DOS would not delete (read-only by its DOS attribute).
    write_file("doc.txt", "old\r\n");
    for (int i = 0; i < 10; ++i)
        write_file("DOC.$B" + std::to_string(i), "leftover " + std::to_string(i) + "\r\n");
    write_file("doc.bak", "protected backup\r\n");
    if (!mark(at("doc.bak"), "user.DOSATTRIB", "0x21"))
        GTEST_SKIP() << "the file system keeps no user attributes";
    const auto before = everything();

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "old")) << s.dump();
    s.send("y");
    save_offered(s, "DOC.TXT");
    EXPECT_EQ(s.dump().find("[ ERROR ]"), std::string::npos) << s.dump();
    leave(s);

    // The document has its new text; every other entry is as it was, and
    // there is no other.
    const auto after = everything();
    EXPECT_EQ(after.at("doc.txt").bytes, "yold\r\n");
    for (const auto& [name, f] : before) {
        if (name != "doc.txt") {
            EXPECT_EQ(after.at(name), f) << name;
        }
    }
    EXPECT_EQ(after.size(), before.size());
}

// --- files a rename would change --------------------------------------------------------------

TEST_F(editor_replace, another_users_shared_file_keeps_its_owner_links_and_attributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lay out another user's files";
    // Root's files, group-writable and shared, in root's folder that the
    // editing user may not write: one of them with a second hard link.
    chmod(dir.c_str(), 0755);
    write_file("shared.txt", "root's text\r\n");
    write_file("linked.txt", "linked text\r\n");
    fs::create_hard_link(dir / "linked.txt", dir / "other-name.txt");
    for (const char* name : {"shared.txt", "linked.txt"}) {
        chmod(at(name).c_str(), 0666);
        mark(at(name), "user.note", "root's note");
    }
    const auto before = everything();

    for (const char* name : {"shared.txt", "linked.txt"}) {
        SCOPED_TRACE(name);
        pty_session s(options(name, nobody));
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_row(1, "text")) << s.dump();
        s.send("+");
        save_offered(s, "[ FILENAME ]", 11);
        EXPECT_EQ(s.dump().find("[ ERROR ]"), std::string::npos) << s.dump();
        leave(s);
    }

    // Written in place: the same files, owner, group, mode, links and
    // attributes; no backup, as the folder takes no file from this user.
    const auto after = everything();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at("shared.txt").bytes, "+root's text\r\n");
    EXPECT_EQ(after.at("linked.txt").bytes, "+linked text\r\n");
    EXPECT_EQ(after.at("other-name.txt").bytes, "+linked text\r\n");
    for (const char* name : {"shared.txt", "linked.txt", "other-name.txt"}) {
        EXPECT_TRUE(after.at(name).same_file_as(before.at(name))) << name;
        EXPECT_TRUE(after.at(name).same_identity(before.at(name))) << name << ": " << after.at(name);
    }
    EXPECT_EQ(after.at("linked.txt").links, 2u);
}

TEST_F(editor_replace, a_hard_linked_file_of_ones_own_keeps_its_links_and_gets_a_copied_backup)
{
    write_file("doc.txt", "old text\r\n");
    chmod(at("doc.txt").c_str(), 0620);
    fs::create_hard_link(dir / "doc.txt", dir / "alias.txt");
    const file_facts before = facts_of(at("doc.txt"));

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "old text")) << s.dump();
    s.send("new ");
    save_offered(s, "DOC.TXT");
    leave(s);

    const file_facts now = facts_of(at("doc.txt")), alias = facts_of(at("alias.txt"));
    EXPECT_TRUE(now.same_file_as(before));
    EXPECT_TRUE(now.same_identity(before)) << now;
    EXPECT_EQ(now.links, 2u);
    EXPECT_EQ(alias.bytes, "new old text\r\n");
    const file_facts backup = facts_of(at("doc.bak"));
    EXPECT_EQ(backup.bytes, "old text\r\n");
    EXPECT_EQ(backup.mode, 0620u);
    EXPECT_EQ(backup.links, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"alias.txt", "doc.bak", "doc.txt"}));
}

// --- dot-files, hidden files and modes ---------------------------------------------------------

TEST_F(editor_replace, a_dot_file_opens_with_its_text_and_is_saved_over_itself)
{
    write_file(".profile", "export EDITOR=orv\n");
    chmod(at(".profile").c_str(), 0600);
    const file_facts before = facts_of(at(".profile"));

    pty_session s(options(".profile"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "export EDITOR=orv")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(25, ".PROFILE     ROW:1  COL:1")) << s.dump();
    s.send("# ");
    save_offered(s, ".PROFILE");
    leave(s);

    const file_facts now = facts_of(at(".profile"));
    EXPECT_EQ(now.bytes, "# export EDITOR=orv\r\n");
    EXPECT_TRUE(now.same_identity(before));
    // Its extension is the whole name, so its backup is ".BAK".
    EXPECT_EQ(read_file(".bak"), "export EDITOR=orv\n");
    EXPECT_EQ(names(), (std::vector<std::string>{".bak", ".profile"}));
}

TEST_F(editor_replace, a_hidden_file_of_the_typed_name_is_not_replaced_and_the_box_says_why)
{
    write_file("doc.txt", "doc\r\n");
    write_file("secret.txt", "the hidden file's text\r\n");
    if (!mark(at("secret.txt"), "user.DOSATTRIB", "0x22"))
        GTEST_SKIP() << "the file system keeps no user attributes";
    write_file("system.sys", "a system file\r\n");
    ASSERT_TRUE(mark(at("system.sys"), "user.DOSATTRIB", "0x4"));
    const auto before = everything();

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    save_as(s, 7, "secret.txt");
    // Not seen, so not asked about: the box says why it is not written.
    expect_failure_box(s, "Access denied: the file is hidden or a system file");
    save_as(s, 7, "system.sys");
    expect_failure_box(s, "Access denied: the file is hidden or a system file");
    EXPECT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:1")) << s.dump();
    leave(s);
    EXPECT_EQ(everything(), before);
}

TEST_F(editor_replace, saved_programs_and_batch_files_keep_their_modes_and_new_ones_are_runnable)
{
    write_file("run.bat", "@ECHO OFF\r\n");
    chmod(at("run.bat").c_str(), 0640);
    write_file("tool.exe", "MZ\r\n");
    chmod(at("tool.exe").c_str(), 0600);
    const file_facts bat_before = facts_of(at("run.bat")), exe_before = facts_of(at("tool.exe"));

    pty_session s(options("run.bat"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "@ECHO OFF")) << s.dump();
    save_offered(s, "RUN.BAT");
    save_as(s, 7, "tool.exe");
    ASSERT_TRUE(s.wait_for_row(12, "Overwrite(Y/N):")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_row(25, "TOOL.EXE")) << s.dump();
    save_as(s, 8, "new.bat");
    ASSERT_TRUE(s.wait_for_row(25, "NEW.BAT")) << s.dump();
    leave(s);

    EXPECT_EQ(facts_of(at("run.bat")).mode, bat_before.mode);
    EXPECT_EQ(facts_of(at("tool.exe")).mode, exe_before.mode);
    EXPECT_EQ(facts_of(at("tool.bak")).mode, exe_before.mode);
    EXPECT_EQ(read_file("tool.exe"), "@ECHO OFF\r\n");
    struct stat st {};
    ASSERT_EQ(stat(at("new.bat").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "a new batch file is runnable";
}

// --- FIFOs and devices --------------------------------------------------------------------------

TEST_F(editor_replace, saving_to_a_fifo_without_a_reader_fails_at_once_and_editing_goes_on)
{
    write_file("doc.txt", "doc\r\n");
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0620), 0);
    const auto before = everything();

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "doc")) << s.dump();
    s.send("z");
    const auto start = std::chrono::steady_clock::now();
    save_as(s, 7, "pipe");
    expect_failure_box(s, "Nothing is reading from the pipe", 1500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(s.wait_for_row(1, "zdoc")) << s.dump();
    leave(s);
    EXPECT_EQ(everything(), before);
}

TEST_F(editor_replace, saving_to_a_fifo_that_takes_nothing_gives_up_with_its_reason)
{
    // A document larger than a pipe holds, and a reader that never reads.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + " of a document larger than any pipe holds\r\n";
    write_file("doc.txt", text);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto before = everything();

    pty_session s(options("doc.txt"));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(1, "line 0")) << s.dump();
    save_as(s, 7, "pipe");
    expect_failure_box(s, "The pipe or device takes no more data");
    leave(s);
    close(reader);
    EXPECT_EQ(everything(), before);
}

}  // namespace
