// The changed-flag of the document and the rescue that reads it: which
// commands change the text, what loading and saving do to the flag, and
// what the rescue writes where.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <random>

#include "editor/rescue.h"
#include "editor/save.h"
#include "editor_fixture.h"

namespace {

class rescue_test : public editor_test {
protected:
    // Maps the entry names in the document's folder to their contents, so a comparison also
    // catches a file that should not be there. The map sorts the names, since directory_iterator
    // gives no fixed order.
    std::map<std::string, std::string> files()
    {
        std::map<std::string, std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            all[e.path().filename().string()] = read_file(e.path().filename().string());
        return all;
    }
};

struct key {
    bool extended;
    uint8_t code;
};
constexpr key plain(uint8_t c) { return {false, c}; }
constexpr key ext(uint8_t c) { return {true, c}; }

struct flag_case {
    const char* name;
    std::vector<key> keys;
    // The flag expected after the whole key sequence, not after each key.
    bool changed;
};

// The document is "ab" / "" / "cd", the cursor at the start of line 0.
const flag_case flag_cases[] = {
    {"moving about", {ext(0x50), ext(0x4D), ext(0x4F), ext(0x51), ext(0x49), ext(0x47), ext(0x76)}, false},
    {"typing", {plain('x')}, true},
    {"overwriting a character with itself", {ext(0x52), plain('a')}, false},
    {"overwriting with another", {ext(0x52), plain('b')}, true},
    {"Tab", {plain(9)}, true},
    {"Del inside the line", {ext(0x53)}, true},
    {"Del at the end of the line", {ext(0x4F), ext(0x53)}, false},
    {"Backspace at the start of the document", {plain(8)}, false},
    {"Backspace joining lines", {ext(0x50), plain(8)}, true},
    {"Ctrl-Backspace at the line start", {plain(0x7F)}, false},
    {"Ctrl-Backspace", {ext(0x4D), plain(0x7F)}, true},
    {"F6 at the end of the line", {ext(0x4F), ext(0x40)}, false},
    {"F6", {ext(0x40)}, true},
    {"Enter", {plain(13)}, true},
    {"Ctrl-Y", {plain(25)}, true},
    {"marking a block", {plain(11), plain('b'), ext(0x50), plain(11), plain('k')}, false},
    {"the help page", {ext(0x23), plain(' ')}, false},
};

TEST_F(rescue_test, the_flag_follows_exactly_the_commands_that_change_the_text)
{
    for (const flag_case& c : flag_cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. Without the reset, overwrite mode switched on by Ins in one
        // case would reach the next, where Ins would switch it off again.
        reset_editor_state();
        con_reset();
        start_lines({"ab", "", "cd"});
        // Loading has to leave the flag clear, or a case that expects true would pass without its
        // keys doing anything.
        ASSERT_FALSE(document_changed);
        for (const key& k : c.keys) {
            if (k.extended)
                backend.push_extended(k.code);
            else
                backend.push_key(k.code);
        }
        EXPECT_EQ(run_keys(), std::nullopt);
        EXPECT_EQ(document_changed, c.changed);
    }
}

// Seeded random editing: whenever the flag is clear, the document is still
// the one loaded, line for line.
TEST_F(rescue_test, a_clear_flag_always_means_the_loaded_text)
{
    // A fixed seed and plain % on the engine's output give the same keys with any standard
    // library, which the standard's distributions do not promise.
    std::mt19937 random(11);
    // Neither table holds 0x1F, the key that starts a save: a save would clear the flag while the
    // text differs from the loaded one.
    const uint8_t plain_codes[] = {'a', 'Z', ' ', 8, 9, 13, 25, 0x7f, 0x0a};
    const uint8_t extended_codes[] = {0x40, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x76, 0x84};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        reset_editor_state();
        con_reset();
        std::vector<std::string> lines;
        // n is drawn once, not at each test of the loop. It can be 0, so an empty list of lines is
        // loaded too.
        for (int i = 0, n = static_cast<int>(random() % 30); i < n; ++i)
            lines.push_back(std::string(random() % 90, static_cast<char>('a' + i % 26)));
        start_lines(lines);
        const std::vector<std::string> loaded = document();
        int violations = 0;
        // Runs before a key is read and so sees the result of the keys before it. Only one
        // direction is checked: a set flag is allowed with the loaded text, as after typing a
        // character and erasing it. Counting gives one failure per round instead of one per key.
        backend.before_key = [&] {
            if (!document_changed && document() != loaded)
                ++violations;
        };
        for (int k = 0; k < 400; ++k) {
            if (random() % 3 == 0)
                backend.push_extended(extended_codes[random() % sizeof extended_codes]);
            else
                backend.push_key(plain_codes[random() % sizeof plain_codes]);
        }
        EXPECT_EQ(run_keys(), std::nullopt);
        EXPECT_EQ(violations, 0);
        // The hook refers to loaded and violations, which end with this round, so it must not stay
        // in place.
        backend.before_key = nullptr;
    }
}

// The flag follows the resulting text, not the key: in the table above Ctrl-Y on "ab" sets it, but
// this line is empty before and after.
TEST_F(rescue_test, the_last_empty_line_emptied_again_is_no_change)
{
    start_lines({"ab", ""});
    backend.push_extended(0x50);
    backend.push_key(25);  // Ctrl-Y on the empty last line
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_FALSE(document_changed);
    EXPECT_EQ(document(), (std::vector<std::string>{"ab", ""}));
}

TEST_F(rescue_test, loading_clears_the_flag)
{
    start_lines({"ab"});
    backend.push_text("x");
    run_keys();
    ASSERT_TRUE(document_changed);
    // The ASSERT above makes sure that there is a set flag to clear; the reset and the load are
    // then tested as a pair.
    reset_line_store();
    load_lines({"other"});
    EXPECT_FALSE(document_changed);
}

TEST_F(rescue_test, a_completed_save_clears_the_flag_and_alt_x_still_asks)
{
    start_lines({"ab"});
    backend.push_text("x");
    backend.push_extended(0x1F);  // Alt-S, Enter: saved under its name
    backend.push_key(13);
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_EQ(read_file("DOC.TXT"), "xab\r\n");
    EXPECT_FALSE(document_changed);
    rescue_document(SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(dir / "DOC.TXT.save"));

    // Unchanged since: the exit question is asked all the same.
    backend.push_extended(0x2D);
    EXPECT_EQ(run_keys(), std::nullopt);
    // Columns 6 to 20 hold the 15 characters of the question, its trailing blank included.
    EXPECT_EQ(screen_text(3, 6, 20), "Save Document? ");
}

TEST_F(rescue_test, a_failed_save_keeps_the_flag)
{
    std::filesystem::create_directory(dir / "SUBDIR");
    start_lines({"ab"});
    backend.push_text("x");
    backend.push_extended(0x1F);  // Alt-S
    // Seven Backspaces remove the offered name DOC.TXT. The name typed instead is that of a
    // directory, which cannot be written as a file.
    for (int i = 0; i < 7; ++i)
        backend.push_key(8);
    backend.push_text("SUBDIR\r ");
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_TRUE(document_changed);
}

TEST_F(rescue_test, nothing_is_written_for_an_unchanged_document)
{
    start_lines({"ab"});
    rescue_document(SIGTERM);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "ab\r\n"}}));
    EXPECT_EQ(backend.standard_error, "");
}

TEST_F(rescue_test, the_document_is_written_as_a_save_writes_it)
{
    start_lines({"ab", "", std::string(254, 'x')});
    // A line feed typed into a line is a line end on disk, as in a save;
    // a Ctrl-Z is kept.
    std::snprintf(line_buffer, sizeof line_buffer, "one\ntwo\x1a");
    // No key is sent in this test, so the set flag that the rescue needs comes from store_line.
    store_line(1);
    rescue_document(SIGTERM);
    const std::string expected = "ab\r\none\r\ntwo\x1a\r\n" + std::string(254, 'x') + "\r\n";
    EXPECT_EQ(read_file("DOC.TXT.save"), expected);
    EXPECT_EQ(read_file("DOC.TXT"), crlf_lines({"ab", "", std::string(254, 'x')}));
    EXPECT_EQ(backend.standard_error,
              "orv: the changed document was saved as " + (dir / "DOC.TXT.save").string() + "\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "DOC.TXT.save").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's text, readable by the user alone
    // A completed rescue clears the flag, so a second call would find nothing to write.
    EXPECT_FALSE(document_changed);
}

TEST_F(rescue_test, an_existing_entry_of_the_name_is_left_and_the_next_number_taken)
{
    write_file("DOC.TXT.save", "older\r\n");
    std::filesystem::create_directory(dir / "DOC.TXT.save.1");
    // The link points to nothing. A check that follows links would take its name as free, and
    // writing through it would create "nowhere", which is ruled out below.
    std::filesystem::create_symlink(dir / "nowhere", dir / "DOC.TXT.save.2");
    start_lines({"ab"});
    backend.push_text("x");
    run_keys();
    rescue_document(SIGTERM);
    EXPECT_EQ(read_file("DOC.TXT.save"), "older\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "DOC.TXT.save.1"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "DOC.TXT.save.2"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    EXPECT_EQ(read_file("DOC.TXT.save.3"), "xab\r\n");
}

TEST_F(rescue_test, a_document_on_a_missing_drive_goes_to_the_current_directory)
{
    // The editor starts without text, so the typed x is the whole document. The file is called
    // orv.save here, not a name made from DOC.TXT.
    start_editor_with_name("Q:\\DOC.TXT");
    backend.push_text("x");
    run_keys();
    rescue_document(SIGTERM);
    EXPECT_EQ(read_file("orv.save"), "x\r\n");
    EXPECT_EQ(backend.standard_error, "orv: the changed document was saved as " + (dir / "orv.save").string() + "\n");
}

// Runs the rescue as an ordinary user (uid 65534 when the tests run as
// root) with the given home and temporary folders, the document's folder
// (the working folder too) made unwritable first; returns the line it
// wrote on standard error, or what went wrong.
std::string rescue_as_ordinary_user(const std::filesystem::path& dir, const headless_backend& backend,
                                    const std::string& home, const std::string& tmp)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    // A child is used because giving up root cannot be undone, and root is not held back by the
    // folders' permissions. The child works on copies of the backend and the document, so its
    // message comes back through the pipe and the parent's flag stays set.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // This has to come before the change of user, since uid 65534 may not change the mode of a
        // folder it does not own.
        chmod(dir.c_str(), 0555);
        std::string line;
        // The group goes first: after setuid the process no longer has the right to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            line = "could not drop privileges";
        } else {
            home.empty() ? unsetenv("HOME") : setenv("HOME", home.c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            rescue_document(SIGTERM);
            line = backend.standard_error;
        }
        if (write(fds[1], line.data(), line.size()) < 0) {
        }
        // _exit runs no destructors or exit handlers, so the child does not clean up the parent's
        // fixture or flush copied test output.
        _exit(0);
    }
    // With this end still open in the parent, read would never report the end of the data and the
    // loop below would hang.
    close(fds[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        line.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives back the write permission that removing the folder's contents needs.
    chmod(dir.c_str(), 0700);
    return line;
}

class rescue_places_test : public rescue_test {
protected:
    // Folders outside the document's: one anyone may write, one no one may.
    std::filesystem::path open_folder = dir.parent_path() / (dir.filename().string() + "-open");
    // Both folders are siblings of dir, so files() does not list them and the chmod of dir does
    // not affect them. They are built with the object, so dir must have its value before SetUp.
    std::filesystem::path shut_folder = dir.parent_path() / (dir.filename().string() + "-shut");
    std::string saved_home;

    void SetUp() override
    {
        rescue_test::SetUp();
        if (const char* home = getenv("HOME"))
            saved_home = home;
        std::filesystem::create_directory(open_folder);
        std::filesystem::create_directory(shut_folder);
        chmod(open_folder.c_str(), 0777);
        chmod(shut_folder.c_str(), 0555);
        start_editor_with_name("DOC.TXT");
        // The x sets the flag. DOC.TXT is not created on disk by this, so files() stays empty
        // unless a rescue leaves something in the folder.
        backend.push_text("x");
        run_keys();
    }
    void TearDown() override
    {
        // An empty saved_home stands for a HOME that was unset. The last test changes HOME in this
        // process, not in a child, so it has to be restored.
        saved_home.empty() ? unsetenv("HOME") : setenv("HOME", saved_home.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(open_folder, ignored);
        std::filesystem::remove_all(shut_folder, ignored);
        rescue_test::TearDown();
    }
};

TEST_F(rescue_places_test, a_folder_that_takes_no_file_sends_the_rescue_to_the_home_folder)
{
    const std::string line = rescue_as_ordinary_user(dir, backend, open_folder.string(), shut_folder.string());
    EXPECT_EQ(line, "orv: the changed document was saved as " + (open_folder / "orv.save").string() + "\n");
    EXPECT_EQ(read_bytes(open_folder / "orv.save"), "x\r\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(rescue_places_test, without_a_home_folder_that_takes_it_the_temporary_folder_gets_the_rescue)
{
    for (const std::string& home : {shut_folder.string(), std::string()}) {
        SCOPED_TRACE(home.empty() ? "HOME unset" : "HOME unwritable");
        std::error_code ignored;
        // Frees the name, so the file read below is from this round. The second round still has a
        // changed document, because the first rescue cleared the flag only in its child.
        std::filesystem::remove(open_folder / "orv.save", ignored);
        const std::string line = rescue_as_ordinary_user(dir, backend, home, open_folder.string());
        EXPECT_EQ(line, "orv: the changed document was saved as " + (open_folder / "orv.save").string() + "\n");
        EXPECT_EQ(read_bytes(open_folder / "orv.save"), "x\r\n");
        EXPECT_TRUE(files().empty());
        EXPECT_TRUE(std::filesystem::is_empty(shut_folder));
    }
}

TEST_F(rescue_places_test, when_nothing_can_be_written_the_line_gives_the_document_folders_reason)
{
    // The shut folder serves as home and as temporary folder, and the child makes the document's
    // folder unwritable, so the three places refuse alike.
    const std::string line = rescue_as_ordinary_user(dir, backend, shut_folder.string(), shut_folder.string());
    EXPECT_EQ(line, "orv: the changed document could not be saved: Permission denied\n");
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(std::filesystem::is_empty(shut_folder));
}

TEST_F(rescue_places_test, a_rescue_that_fails_part_way_leaves_nothing_and_goes_on_to_the_next_folder)
{
    // No child here: the document's folder stays writable, so the file is created and the failure
    // comes only at the write. The empty folder checked at the end shows that the partial file was
    // removed.
    setenv("HOME", open_folder.c_str(), 1);
    dos_fail_nth_operation(2);  // the first write, in the document's folder
    rescue_document(SIGTERM);
    dos_fail_nth_operation(0);
    EXPECT_EQ(backend.standard_error,
              "orv: the changed document was saved as " + (open_folder / "orv.save").string() + "\n");
    EXPECT_EQ(read_bytes(open_folder / "orv.save"), "x\r\n");
    EXPECT_TRUE(files().empty());
}

}  // namespace
