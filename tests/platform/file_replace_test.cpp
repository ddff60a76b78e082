// Replacing a file with a backup: the backup is the old file itself (a
// second name) or a complete copy; the name never stands empty; what blocks
// a backup; files whose identity a rename would change are rewritten in
// place; every failing step is undone; stale temporaries go.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "file_facts.h"
#include "file_fixture.h"

namespace {

// Flags 0 make setxattr create or overwrite. The result is false where the file system refuses the
// attribute, and the fixture and the blocker cases use that to leave out what cannot be tested.
bool set_attribute(const std::string& path, const char* name, const std::string& value)
{
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Gives each test the standard drives, a fixed umask and an answer to whether user attributes
// work, and puts the umask and the pretended lacks back afterwards. replace() runs a whole save;
// folder() takes a comparable picture of a directory.
class file_replace : public dos_files_test {
protected:
    void SetUp() override
    {
        dos_files_test::SetUp();
        standard_drives();
        // The mask applies to the whole process and shapes the mode of new files, so it is fixed
        // here and the old one kept for TearDown.
        saved_mask = umask(022);
        // The probe needs c_root, so it follows standard_drives, and it is removed again so that
        // the folder starts without extra attributes.
        attributes = set_attribute(c_root, "user.probe", "1");
        removexattr(c_root.c_str(), "user.probe");
    }
    void TearDown() override
    {
        umask(saved_mask);
        // Tests set this and do not undo it themselves, so it is cleared here for the next one.
        dos_pretend_file_system_lacks(0);
        dos_files_test::TearDown();
    }
    mode_t saved_mask = 0;
    bool attributes = false;  // the file system keeps user attributes

    std::string at(const std::string& name) const { return c_root + "/" + name; }

    // Creates path with the backup, writes data and closes; false when any
    // step failed.
    static bool replace(const char* path, const char* backup, const std::string& data,
                        dos_backup policy = dos_backup::if_possible)
    {
        dos_file* f = dos_create_replacing(path, backup, dos_mode::binary, policy);
        if (!f)
            return false;
        if (!dos_write(f, data.data(), data.size())) {
            // A half-written text must not replace the old one, so a failed write ends in
            // dos_abandon, not dos_close.
            dos_abandon(f);
            return false;
        }
        // The result of the close counts too: data still in the buffer may fail only here.
        return dos_close(f);
    }

    // The names in a folder with the file_facts of each.
    static std::map<std::string, file_facts> folder(const std::string& dir)
    {
        // Keyed by name, so two snapshots can be compared whole with == and a stray or missing
        // entry shows up as well as a changed one.
        std::map<std::string, file_facts> all;
        for (const std::string& name : names_in(dir))
            all[name] = facts_of(dir + "/" + name);
        return all;
    }
};

// --- the backup ---------------------------------------------------------------------

TEST_F(file_replace, the_backup_is_the_old_file_itself_and_the_new_one_takes_over_everything)
{
    write_bytes(at("doc.txt"), "old text");
    // A mode other than the 0644 that umask 022 usually leaves, so that taking it over is visible.
    chmod(at("doc.txt").c_str(), 0640);
    if (attributes) {
        ASSERT_TRUE(set_attribute(at("doc.txt"), "user.DOSATTRIB", "0x20"));
        ASSERT_TRUE(set_attribute(at("doc.txt"), "user.note", "from the user"));
    }
    write_bytes(at("doc.bak"), "older backup");
    const file_facts before = facts_of(at("doc.txt"));

    ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new text"));
    const file_facts now = facts_of(at("doc.txt")), backup = facts_of(at("doc.bak"));
    // Two looks at an untouched file must agree, or the comparisons of facts below would prove
    // nothing.
    EXPECT_EQ(backup, facts_of(at("doc.bak")));
    EXPECT_TRUE(backup.same_file_as(before)) << "the backup is a second name, not a copy";
    EXPECT_EQ(backup.bytes, "old text");
    // This check and the next belong together: the new file carries over the old one's identity,
    // yet it is a different file, since the old one now lives on as doc.bak.
    EXPECT_TRUE(now.same_identity(before)) << now << "\n" << before;
    EXPECT_FALSE(now.same_file_as(before));
    EXPECT_EQ(now.bytes, "new text");
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt"}));
}

TEST_F(file_replace, where_no_second_name_can_be_had_the_backup_is_a_complete_copy_with_mode_and_attributes)
{
    // With both lacks pretended the save cannot link the old file to a second name, so the backup
    // has to be made by copying.
    dos_pretend_file_system_lacks(dos_lacks_hard_links | dos_lacks_unnamed_files);
    write_bytes(at("doc.txt"), "old text");
    chmod(at("doc.txt").c_str(), 0604);
    if (attributes) {
        ASSERT_TRUE(set_attribute(at("doc.txt"), "user.note", "kept"));
    }
    write_bytes(at("doc.bak"), "older backup");
    const file_facts before = facts_of(at("doc.txt"));

    ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new text"));
    const file_facts backup = facts_of(at("doc.bak"));
    EXPECT_EQ(backup.bytes, "old text");
    EXPECT_TRUE(backup.same_identity(before)) << backup << "\n" << before;
    EXPECT_TRUE(facts_of(at("doc.txt")).same_identity(before));
    EXPECT_EQ(read_bytes(at("doc.txt")), "new text");
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt"}));
}

TEST_F(file_replace, no_file_replaced_means_no_backup_and_an_earlier_one_goes)
{
    // Left in place, this would pass for the previous version of a file that had none.
    write_bytes(at("new.bak"), "stale");
    ASSERT_TRUE(replace("C:\\NEW.TXT", "C:\\NEW.BAK", "text"));
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(read_bytes(at("new.txt")), "text");
}

TEST_F(file_replace, a_backup_name_for_the_file_itself_makes_no_backup)
{
    write_bytes(at("memo.bak"), "old");
    ASSERT_TRUE(replace("C:\\MEMO.BAK", "C:\\MEMO.BAK", "new"));
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"memo.bak"});
    EXPECT_EQ(read_bytes(at("memo.bak")), "new");

    // A link whose target is the backup name: the file is written through
    // the link, and is not its own backup.
    ASSERT_EQ(symlink("memo.bak", at("memo.txt").c_str()), 0);
    ASSERT_TRUE(replace("C:\\MEMO.TXT", "C:\\MEMO.BAK", "newer"));
    EXPECT_TRUE(std::filesystem::is_symlink(at("memo.txt")));
    EXPECT_EQ(read_bytes(at("memo.bak")), "newer");
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"memo.bak", "memo.txt"}));
}

// Entries under the backup name that a save must not take away: it goes on
// without a backup and leaves them as they are; a required backup fails.
TEST_F(file_replace, a_backup_name_taken_by_something_else_means_no_backup_and_leaves_it)
{
    struct block_case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        const char* reason;                             // when the backup is required
    } cases[] = {
        {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, "Is a directory"},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, "File exists"},
        {"a read-only file",
         [](const std::string& p) {
             // Only the stored attribute protects this file; the host mode is not changed, so the
             // refusal has to come from reading user.DOSATTRIB.
             write_bytes(p, "protected");
             return set_attribute(p, "user.DOSATTRIB", "0x21");
         },
         "Permission denied"},
        {"a hidden file",
         [](const std::string& p) {
             write_bytes(p, "unseen");
             return set_attribute(p, "user.DOSATTRIB", "0x2");
         },
         "Permission denied"},
        {"a system file",
         [](const std::string& p) {
             write_bytes(p, "unseen");
             return set_attribute(p, "user.DOSATTRIB", "0x4");
         },
         "Permission denied"},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since the blocker of the one before would still
        // hold the backup name.
        for (const std::string& name : names_in(c_root))
            std::filesystem::remove_all(at(name));
        write_bytes(at("doc.txt"), "old");
        // make fails, for example, where the file system keeps no user attributes, and the case is
        // then left out.
        if (!c.make(at("doc.bak")))
            continue;
        const file_facts blocker = facts_of(at("doc.bak"));

        // The required backup is tried first because it must fail and leave the text "old", which
        // the second save then replaces.
        EXPECT_FALSE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new", dos_backup::required));
        EXPECT_STREQ(dos_error_text(), c.reason);
        EXPECT_EQ(read_bytes(at("doc.txt")), "old");
        EXPECT_EQ(facts_of(at("doc.bak")), blocker);
        EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt"}));

        // The default policy is if_possible: the same blocker now costs the backup but not the
        // save.
        ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new"));
        EXPECT_EQ(read_bytes(at("doc.txt")), "new");
        EXPECT_EQ(facts_of(at("doc.bak")), blocker);
        EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt"}));
    }
}

TEST_F(file_replace, a_link_under_the_backup_name_is_replaced_and_its_target_kept)
{
    write_bytes(at("doc.txt"), "old");
    write_bytes(at("elsewhere.txt"), "not a backup");
    ASSERT_EQ(symlink("elsewhere.txt", at("doc.bak").c_str()), 0);
    ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new"));
    // facts_of looks at the entry itself, so "file" shows the link is gone; had the backup been
    // written through it, elsewhere.txt would hold "old".
    EXPECT_EQ(facts_of(at("doc.bak")).type, "file");
    EXPECT_EQ(read_bytes(at("doc.bak")), "old");
    EXPECT_EQ(read_bytes(at("elsewhere.txt")), "not a backup");
}

// --- symbolic links ---------------------------------------------------------------------

TEST_F(file_replace, through_a_link_the_link_stays_and_the_backup_beside_it_holds_the_old_text)
{
    for (const unsigned lacks : {0u, dos_lacks_hard_links}) {
        SCOPED_TRACE(lacks ? "no hard links" : "hard links");
        dos_pretend_file_system_lacks(lacks);
        for (const std::string& name : names_in(c_root))
            std::filesystem::remove_all(at(name));
        std::filesystem::create_directory(at("real"));
        write_bytes(at("real/target.txt"), "old text");
        chmod(at("real/target.txt").c_str(), 0600);
        // The link text is relative and is compared again below, so the save must neither replace
        // the link nor rewrite where it points.
        ASSERT_EQ(symlink("real/target.txt", at("doc.txt").c_str()), 0);
        const file_facts target_before = facts_of(at("real/target.txt"));

        ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new text"));
        const file_facts link = facts_of(at("doc.txt"));
        EXPECT_EQ(link.type, "link");
        EXPECT_EQ(std::filesystem::read_symlink(at("doc.txt")), "real/target.txt");
        EXPECT_EQ(read_bytes(at("real/target.txt")), "new text");
        EXPECT_TRUE(facts_of(at("real/target.txt")).same_identity(target_before));
        const file_facts backup = facts_of(at("doc.bak"));
        EXPECT_EQ(backup.bytes, "old text");
        EXPECT_EQ(backup.mode, 0600u);
        // With hard links the backup is the old target under a second name; without them it is a
        // copy and so another file.
        EXPECT_EQ(backup.same_file_as(target_before), lacks == 0);
        EXPECT_EQ(names_in(at("real")), std::vector<std::string>{"target.txt"});
        EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt", "real"}));
    }
}

// --- files a rename would change -------------------------------------------------------------

TEST_F(file_replace, a_file_with_other_hard_links_is_rewritten_in_place_after_a_copy_is_its_backup)
{
    write_bytes(at("doc.txt"), "old text that is longer");
    chmod(at("doc.txt").c_str(), 0664);
    if (attributes) {
        ASSERT_TRUE(set_attribute(at("doc.txt"), "user.note", "kept"));
    }
    // The second name is what rules out a rename: a new file under doc.txt would leave
    // other-name.txt with the old text.
    ASSERT_EQ(link(at("doc.txt").c_str(), at("other-name.txt").c_str()), 0);
    const file_facts before = facts_of(at("doc.txt"));

    ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new text"));
    const file_facts now = facts_of(at("doc.txt"));
    EXPECT_TRUE(now.same_file_as(before));
    EXPECT_TRUE(now.same_identity(before)) << now << "\n" << before;
    // The new text is 8 bytes and the old one 23, so the rewrite must also cut off the 15 left
    // over.
    EXPECT_EQ(now.bytes, "new text");
    EXPECT_EQ(read_bytes(at("other-name.txt")), "new text");
    const file_facts backup = facts_of(at("doc.bak"));
    // The backup must be a real copy here: a further hard link would change along with the
    // rewritten file.
    EXPECT_EQ(backup.bytes, "old text that is longer");
    EXPECT_EQ(backup.mode, 0664u);
    EXPECT_EQ(backup.links, 1u);
    EXPECT_EQ(backup.attributes, before.attributes);

    // Longer than before, and without a backup.
    ASSERT_TRUE(replace("C:\\OTHER-NAME.TXT", nullptr, "a new text longer than the old one"));
    // Written under one name and read under the other: both still lead to the same file.
    EXPECT_EQ(read_bytes(at("doc.txt")), "a new text longer than the old one");
    EXPECT_TRUE(facts_of(at("doc.txt")).same_file_as(before));
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"doc.bak", "doc.txt", "other-name.txt"}));
}

// Owner and folder cases, as an ordinary user (uid 65534) on files of root.
TEST_F(file_replace, files_an_ordinary_user_may_write_but_not_rename_over_keep_owner_and_links)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lay out another user's files";
    // The ordinary user has to pass through the fixture's folder to reach C:.
    chmod(dir.c_str(), 0755);
    // Each folder mode gives another reason not to rename: in the open one the new file would
    // belong to the user, in the sticky one replacing someone else's entry is refused, and in the
    // last no new entry can be made at all.
    struct owner_case {
        const char* name;
        mode_t folder;  // mode of C:'s folder
        bool backup;    // a backup can be made in it
    } cases[] = {
        {"another user's file in an open folder", 0777, true},
        {"another user's file in a sticky folder", 01777, true},
        {"a shared file in a folder the user cannot write", 0755, false},
    };
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names_in(c_root))
            std::filesystem::remove_all(at(name));
        chmod(c_root.c_str(), c.folder);
        write_bytes(at("shared.txt"), "old shared text");
        // Anyone may write the file itself, so a rewrite in place works in all three folders.
        chmod(at("shared.txt").c_str(), 0666);
        if (attributes) {
            ASSERT_TRUE(set_attribute(at("shared.txt"), "user.note", "kept"));
        }
        const file_facts before = facts_of(at("shared.txt"));

        // The save runs in a child process, where a failed gtest check would not reach this one;
        // the exit status tells which step failed.
        const int status = in_child(
            [] {
                dos_setup();
                dos_select_drive(2);
                dos_file* f = dos_create_replacing("C:\\SHARED.TXT", "C:\\SHARED.BAK", dos_mode::binary,
                                                   dos_backup::if_possible);
                if (!f)
                    return 1;
                if (!dos_puts("new", f))
                    return 2;
                return dos_close(f) ? 0 : 3;
            },
            true);
        EXPECT_EQ(status, 0);
        const file_facts now = facts_of(at("shared.txt"));
        EXPECT_TRUE(now.same_file_as(before));
        EXPECT_TRUE(now.same_identity(before)) << now << "\n" << before;
        EXPECT_EQ(now.bytes, "new");
        if (c.backup) {
            const file_facts backup = facts_of(at("shared.bak"));
            EXPECT_EQ(backup.bytes, "old shared text");
            EXPECT_EQ(backup.mode, 0666u);
            EXPECT_EQ(backup.owner, 65534u) << "a copy belongs to the one who made it";
            EXPECT_EQ(backup.attributes, before.attributes);
            EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"shared.bak", "shared.txt"}));
        } else {
            EXPECT_EQ(names_in(c_root), std::vector<std::string>{"shared.txt"});
        }

        // A required backup that cannot be made: nothing is written.
        if (!c.backup) {
            const int required = in_child(
                [] {
                    dos_setup();
                    dos_select_drive(2);
                    // The refusal has to come from the create itself, before a byte is written, so
                    // getting a handle at all counts as failure.
                    return dos_create_replacing("C:\\SHARED.TXT", "C:\\SHARED.BAK", dos_mode::binary,
                                                dos_backup::required)
                               ? 1
                               : 0;
                },
                true);
            EXPECT_EQ(required, 0);
            EXPECT_EQ(read_bytes(at("shared.txt")), "new");
        }
    }
    chmod(c_root.c_str(), 0755);
}

// --- failures -------------------------------------------------------------------------------

struct walk_case {
    const char* name;
    // Also decides how strictly an undone save is compared: with hard links the very same files
    // must be back, without them equal ones.
    unsigned lacks;
    bool hard_linked;  // the file has a second name: rewritten in place
    bool through_link;
};

// Whichever counted step fails, the create either completes (new text,
// backup the old) or leaves every entry exactly as it was; nothing stray
// stays either way.
TEST_F(file_replace, every_failing_step_is_undone)
{
    const walk_case cases[] = {
        {"renamed over", 0, false, false},
        {"renamed over, without unnamed files", dos_lacks_unnamed_files, false, false},
        {"renamed over, without hard links", dos_lacks_hard_links | dos_lacks_unnamed_files, false, false},
        {"through a link", 0, false, true},
        {"in place", 0, true, false},
        {"in place, without unnamed files", dos_lacks_unnamed_files, true, false},
    };
    std::string new_text;
    // This makes 133,890 bytes in all, so that writes in the middle of the text are among the
    // steps that can fail.
    for (int i = 0; i < 9000; ++i)
        new_text += "new line " + std::to_string(i) + "\r\n";  // several buffers full
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        dos_pretend_file_system_lacks(c.lacks);
        const std::string doc = c.through_link ? "real/target.txt" : "doc.txt";
        // Builds the entries anew each round, because a save that went through leaves other files
        // behind.
        auto lay_out = [&] {
            for (const std::string& name : names_in(c_root))
                std::filesystem::remove_all(at(name));
            std::filesystem::create_directory(at("real"));
            write_bytes(at(doc), "old text\r\n");
            chmod(at(doc).c_str(), 0640);
            write_bytes(at("doc.bak"), "older backup\r\n");
            if (c.hard_linked) {
                ASSERT_EQ(link(at(doc).c_str(), at("real/second-name.txt").c_str()), 0);
            }
            if (c.through_link) {
                ASSERT_EQ(symlink("real/target.txt", at("doc.txt").c_str()), 0);
            }
        };
        // folder does not go into subfolders, so real/ is added by hand with its prefix; otherwise
        // strays beside a link target would be missed.
        auto everything = [&] {
            std::map<std::string, file_facts> all = folder(c_root);
            for (const auto& [name, f] : folder(at("real")))
                all["real/" + name] = f;
            return all;
        };
        lay_out();
        // 0 fails nothing. This first run counts the steps of a full save, records the entries it
        // leaves, and so sets the bound for the loop below.
        dos_fail_nth_operation(0);
        ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", new_text));
        const long total = dos_operations_counted();
        const auto after = everything();
        ASSERT_EQ(read_bytes(at(doc)), new_text);
        ASSERT_EQ(read_bytes(at("doc.bak")), "old text\r\n");

        int failed = 0;
        for (long n = 1; n <= total; ++n) {
            SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(total));
            lay_out();
            const auto before = everything();
            // Armed only after the scene and its snapshot are ready, and disarmed right after the
            // save, so that the failure hits the save alone.
            dos_fail_nth_operation(n);
            const bool ok = replace("C:\\DOC.TXT", "C:\\DOC.BAK", new_text);
            dos_fail_nth_operation(0);
            const auto now = everything();
            if (ok) {
                // Only removals after the new file is in place can fail
                // unseen; they are retried at once.
                ASSERT_EQ(now.size(), after.size());
                EXPECT_EQ(read_bytes(at(doc)), new_text);
                EXPECT_EQ(read_bytes(at("doc.bak")), "old text\r\n");
                continue;
            }
            ++failed;
            EXPECT_STRNE(dos_error_text(), "Success");
            if (!(c.lacks & dos_lacks_hard_links)) {
                EXPECT_EQ(now, before);  // the very same files
                continue;
            }
            // Without hard links a failure at the very end puts the old
            // text back from its copy: the same bytes, mode and attributes.
            ASSERT_EQ(now.size(), before.size());
            for (const auto& [name, f] : before) {
                ASSERT_EQ(now.count(name), 1u) << name;
                EXPECT_TRUE(now.at(name).same_identity(f) && now.at(name).bytes == f.bytes) << name;
            }
        }
        // Guards against a walk that proves nothing: with 20 steps, at least 11 must have made the
        // save fail.
        EXPECT_GT(failed, total / 2);
    }
}

TEST_F(file_replace, stale_temporaries_of_the_name_go_with_the_next_create_and_nothing_else_does)
{
    write_bytes(at("doc.txt"), "old");
    // What an interrupted create of DOC.TXT or of its backup can leave.
    write_bytes(at(".doc.txt.orv-Ab12Cd"), "a new text that never got its name");
    write_bytes(at(".doc.bak.orv-x9Y8z7"), "an older backup set aside");
    // Names that only look alike, and one not of ours.
    write_bytes(at(".doc.txt.orv-Ab12C"), "five letters");
    write_bytes(at(".doc.txt.orv-Ab12Cd7"), "seven letters");
    write_bytes(at(".doc.txt.orv-Ab-2Cd"), "not a letter");
    write_bytes(at(".other.txt.orv-Ab12Cd"), "another name's");
    // The suffix has the right six characters, but a directory is not a temporary text and must
    // stay.
    std::filesystem::create_directory(at(".doc.txt.orv-Dir123"));
    write_bytes(at(".doc.txt.orv-Theirs"), "another user's");
    // Only root can give the file away. For another user it stays their own, matches the pattern
    // and is removed, which is why the expected list has it only under root.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(at(".doc.txt.orv-Theirs").c_str(), 65534, 65534), 0);
    }

    ASSERT_TRUE(replace("C:\\DOC.TXT", "C:\\DOC.BAK", "new"));
    // The list is in byte order to match names_in: "-" sorts before "1", and capitals before small
    // letters.
    std::vector<std::string> left = {".doc.txt.orv-Ab-2Cd",   ".doc.txt.orv-Ab12C", ".doc.txt.orv-Ab12Cd7",
                                     ".doc.txt.orv-Dir123",   ".other.txt.orv-Ab12Cd", "doc.bak", "doc.txt"};
    if (geteuid() == 0)
        left.insert(left.begin() + 4, ".doc.txt.orv-Theirs");
    EXPECT_EQ(names_in(c_root), left);
    EXPECT_EQ(read_bytes(at("doc.bak")), "old");
}

// --- devices and FIFOs ------------------------------------------------------------------------

TEST_F(file_replace, a_fifo_without_a_reader_fails_at_once_with_its_reason)
{
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(dos_create_replacing("C:\\PIPE", "C:\\PIPE.BAK", dos_mode::text, dos_backup::if_possible), nullptr);
    EXPECT_STREQ(dos_error_text(), "Nothing is reading from the pipe");
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"pipe"});
}

TEST_F(file_replace, a_fifo_whose_reader_takes_nothing_fails_after_a_bounded_wait)
{
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    // Opened without blocking, because a plain read open would wait for a writer that comes only
    // later. It is never read from, so the pipe fills up.
    const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    dos_file* f = dos_create("C:\\PIPE", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_is_device(f));
    const std::string lots(1 << 20, 'x');  // far more than a pipe holds
    const bool wrote = dos_write(f, lots.data(), lots.size());
    const bool closed = dos_close(f);
    // Closed only after the file, since losing the reader earlier would bring another error than a
    // full pipe.
    close(reader);
    // The data may be refused while writing or, if still buffered, at the close; either one counts
    // as the failure.
    EXPECT_FALSE(wrote && closed);
    EXPECT_STREQ(dos_error_text(), "The pipe or device takes no more data");
    EXPECT_EQ(facts_of(at("pipe")).type, "fifo");
}

TEST_F(file_replace, reading_a_fifo_never_hangs)
{
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    // No writer: the open returns at once and the data ends at once.
    dos_file* f = dos_open("C:\\PIPE", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_is_device(f));
    // dos_eof alone does not tell an end from a failure; dos_failed does, and here there was no
    // failure.
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_FALSE(dos_failed(f));
    dos_close(f);

    // A writer that holds the pipe open and writes nothing: the read gives
    // up after a while and says why.
    const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    // The reader has to be open first: a non-blocking open for writing fails when nobody holds the
    // reading end.
    const int writer = open(at("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    f = dos_open("C:\\PIPE", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_TRUE(dos_failed(f));
    EXPECT_STREQ(dos_error_text(), "Nothing came from the pipe or device");
    dos_close(f);
    close(writer);
    close(reader);

    // A regular file is no device.
    write_bytes(at("file.txt"), "x");
    f = dos_open("C:\\FILE.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(dos_is_device(f));
    dos_close(f);
}

// --- new files under host names ----------------------------------------------------------------

TEST_F(file_replace, an_unnamed_file_gets_its_name_only_when_given_and_never_over_another)
{
    write_bytes(at("taken"), "someone else's");
    dos_file* f = dos_create_unnamed(c_root, dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_puts("rescued\n", f));
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"taken"});
    // The name is refused, but f stays usable: the next call gives the same file another name.
    EXPECT_FALSE(dos_give_name(f, at("taken")));
    EXPECT_STREQ(dos_error_text(), std::strerror(EEXIST));
    EXPECT_TRUE(dos_give_name(f, at("free")));
    EXPECT_TRUE(dos_close(f));
    EXPECT_EQ(read_bytes(at("taken")), "someone else's");
    EXPECT_EQ(read_bytes(at("free")), "rescued\r\n");
    // 0600 rather than the usual 0644 under umask 022: a rescued text is readable by its owner
    // only.
    EXPECT_EQ(facts_of(at("free")).mode, 0600u);

    // Never named: nothing stays.
    for (const unsigned lacks : {0u, dos_lacks_unnamed_files}) {
        // The second round pretends that unnamed files cannot be had, so whatever stands in for
        // them must vanish too.
        dos_pretend_file_system_lacks(lacks);
        f = dos_create_unnamed(c_root, dos_mode::text);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(dos_puts("dropped\n", f));
        // The close reports failure because the text went nowhere, even though the write
        // succeeded.
        EXPECT_FALSE(dos_close(f));
        EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"free", "taken"}));
    }
    EXPECT_EQ(dos_create_unnamed(c_root + "/missing", dos_mode::text), nullptr);
}

}  // namespace
