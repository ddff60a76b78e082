// Creating files: what is on disk stays whole until the new file is
// complete, whatever fails on the way.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "file_fixture.h"

// Saves, replaces, renames and deletes files through the DOS file services, then looks at the host
// folder to see what is really there. The fixture maps C: to a scratch folder, held in c_root, and
// fixes the umask so that permissions can be compared as exact numbers. Paths go in as DOS names,
// while results are read back as host names, bytes and modes. Several tests arm
// dos_fail_nth_operation so that a chosen disk operation fails, and turn it off again with 0.
// Where a result must hold for an ordinary user, the body runs in a child process.
class file_create : public dos_files_test {
protected:
    // The base class clears the drive map first, so standard_drives has to come after it. The
    // umask is set last, and from then on a plain new file gets 0666 less 022, which is 0644,
    // whatever umask the tests were started with.
    void SetUp() override
    {
        dos_files_test::SetUp();
        standard_drives();
        saved_mask = umask(022);
    }
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override
    {
        umask(saved_mask);
        dos_files_test::TearDown();
    }
    mode_t saved_mask = 0;

    // Writes data into a created file; false when a write or the close failed.
    static bool write_file(const char* path, const std::string& data, dos_mode mode = dos_mode::binary)
    {
        // Nothing is open yet when this fails, so there is nothing to close or abandon.
        dos_file* f = dos_create(path, mode);
        if (!f)
            return false;
        bool ok = true;
        // The bytes go one at a time, so data may hold zero bytes, and the first refused byte ends
        // the loop.
        for (char c : data)
            if (!dos_putc(static_cast<unsigned char>(c), f)) {
                ok = false;
                break;
            }
        // dos_close stands on the left of the && so that it runs even after a failed write. Turned
        // round, a false ok would skip it and leave the file open.
        return dos_close(f) && ok;
    }
};

TEST_F(file_create, old_file_stays_until_the_close)
{
    write_bytes(c_root + "/doc.txt", "old");
    dos_file* f = dos_create("C:\\DOC.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_puts("new\n", f));
    // The flush succeeds and the old text is still what a reader of doc.txt finds. Only the close
    // switches the contents.
    EXPECT_TRUE(dos_flush(f));
    EXPECT_EQ(read_bytes(c_root + "/doc.txt"), "old");
    // The new file has no name of its own meanwhile.
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"});
    EXPECT_TRUE(dos_close(f));
    // Text mode writes the line end as two bytes: the 4 bytes of "new\n" become 5 on disk.
    EXPECT_EQ(read_bytes(c_root + "/doc.txt"), "new\r\n");
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"});
}

TEST_F(file_create, the_temporary_file_is_not_an_ordinary_file)
{
    dos_file* f = dos_create("C:\\DOC.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    // The folder held nothing before the create, so even the widest pattern must come back empty
    // while the file is open.
    EXPECT_FALSE(dos_find_ordinary("C:\\*.*"));
    EXPECT_FALSE(dos_find_ordinary("C:\\DOC.TXT"));
    EXPECT_TRUE(dos_close(f));
    EXPECT_TRUE(dos_find_ordinary("C:\\DOC.TXT"));
    // A file closed without a single write still appears, with no bytes in it.
    EXPECT_EQ(read_bytes(c_root + "/doc.txt"), "");
}

// Runs the same save once per disk operation, with another operation failing each time. After each
// run the folder must hold one file, either wholly old or wholly new, and its mode must not have
// changed.
TEST_F(file_create, every_failing_operation_leaves_the_old_file_whole)
{
    const std::string old_data = "old data\r\nline two\r\n";
    std::string new_data;
    // This makes 28,890 bytes: 10 lines of 7, 90 of 8, 900 of 9 and 2000 of 10. Binary mode puts
    // them on disk unchanged, so they can be compared directly with what is read back.
    for (int i = 0; i < 3000; ++i)
        new_data += "line " + std::to_string(i) + "\n";  // several buffers full

    // A clean run counts the operations.
    write_bytes(c_root + "/doc.txt", old_data);
    // With 0 no operation fails, so this run shows how many operations a complete save takes.
    dos_fail_nth_operation(0);
    ASSERT_TRUE(write_file("C:\\DOC.TXT", new_data));
    long total = dos_operations_counted();
    // A count this low would mean that the loop below tests next to nothing.
    ASSERT_GT(total, 5);

    int failures = 0;
    for (long n = 1; n <= total; ++n) {
        // A round that succeeded has replaced the file, so the old contents are laid down afresh
        // each time.
        write_bytes(c_root + "/doc.txt", old_data);
        // 0640 differs from the 0644 a new file would get, so a save that lost the old mode shows
        // up.
        chmod((c_root + "/doc.txt").c_str(), 0640);
        dos_fail_nth_operation(n);
        bool ok = write_file("C:\\DOC.TXT", new_data);
        // Disarmed before the checks, so that a number not yet reached cannot strike later.
        dos_fail_nth_operation(0);
        EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"}) << "operation " << n;
        EXPECT_EQ(mode_of(c_root + "/doc.txt"), 0640u) << "operation " << n;
        if (ok) {
            // Only what comes after the new file is in place and synced (the
            // removal of the old file's spare name, which is then retried)
            // may fail without harm.
            EXPECT_EQ(read_bytes(c_root + "/doc.txt"), new_data) << "operation " << n;
        } else {
            ++failures;
            // "Success" is the text for errno 0. Finding it here would mean that the save failed
            // without recording a reason.
            EXPECT_STRNE(dos_error_text(), "Success") << "operation " << n;
            EXPECT_EQ(read_bytes(c_root + "/doc.txt"), old_data) << "operation " << n;
        }
    }
    // The sync of the directory too is undone when it fails.
    EXPECT_EQ(failures, total - 1);
}

// Here there is no old file to fall back on, so the folder must be as empty after the failure as
// it was before.
TEST_F(file_create, a_failed_write_of_a_new_name_leaves_nothing)
{
    for (long n = 1; n <= 3; ++n) {
        dos_fail_nth_operation(n);
        EXPECT_FALSE(write_file("C:\\NEW.TXT", std::string(20000, 'x'))) << n;
        dos_fail_nth_operation(0);
        EXPECT_TRUE(names_in(c_root).empty()) << n;
    }
}

TEST_F(file_create, writes_after_a_failure_keep_failing)
{
    write_bytes(c_root + "/doc.txt", "old");
    dos_file* f = dos_create("C:\\DOC.TXT", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    // Armed after dos_create, so that operations done by the create are not counted and number 1
    // falls on the write.
    dos_fail_nth_operation(1);  // the first write
    std::string chunk(100000, 'y');  // 64 KiB or more: it goes to the disk within the call
    // The 100,000 bytes are more than the 65,536 that are gathered, so the error comes back from
    // this call and not first at the close.
    EXPECT_FALSE(dos_puts(chunk.c_str(), f));
    dos_fail_nth_operation(0);
    EXPECT_TRUE(dos_failed(f));
    // The injected failure is already off, so a disk write would work again. The refusal comes
    // from the failure kept in the file, which stops a file with a gap in it from being completed.
    EXPECT_FALSE(dos_putc('z', f));
    EXPECT_FALSE(dos_flush(f));
    errno = 0;  // whatever happened since, the file remembers its failure
    EXPECT_FALSE(dos_close(f));
    // errno was cleared above, so EIO can only come from what the file itself remembered.
    EXPECT_STREQ(dos_error_text(), std::strerror(EIO));
    EXPECT_EQ(read_bytes(c_root + "/doc.txt"), "old");
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"});
}

TEST_F(file_create, abandoned_file_leaves_nothing)
{
    write_bytes(c_root + "/doc.txt", "old\r\n");
    dos_file* f = dos_create("C:\\DOC.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    // The flush after this makes sure that there is written data to throw away, not just a buffer
    // in memory.
    EXPECT_TRUE(dos_puts(std::string(50000, 'n').c_str(), f));
    EXPECT_TRUE(dos_flush(f));
    dos_abandon(f);
    EXPECT_EQ(read_bytes(c_root + "/doc.txt"), "old\r\n");
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"});

    // The same for a name that did not exist: abandoning it must not leave an empty fresh.txt.
    f = dos_create("C:\\FRESH.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    dos_abandon(f);
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"doc.txt"});
}

// Each row saves "new" under a name, over a file of mode before where there is one, and expects
// mode after. Without an old file the name's ending decides: 0777 less the umask for programs,
// 0666 less the umask for the rest. With an old file its mode wins over both rules.
TEST_F(file_create, permissions_of_the_replaced_file)
{
    struct {
        const char* name;
        mode_t before;  // 0: no file there
        mode_t after;
    } cases[] = {
        {"new.txt", 0, 0644},
        {"kept.txt", 0604, 0604},
        {"shared.txt", 0664, 0664},
        {"private.txt", 0600, 0600},
        {"script.txt", 0750, 0750},
        {"prog.exe", 0, 0755},   // programs stay runnable
        {"run.bat", 0, 0755},
        {"tool.com", 0, 0755},
        {"old.exe", 0640, 0640},  // a replaced file keeps its mode exactly
        {"old.bat", 0600, 0600},
        {"setid.txt", 06750, 06750},
        {"prog.exe.txt", 0, 0644},
    };
    for (const auto& c : cases) {
        std::string host = c_root + "/" + c.name;
        if (c.before) {
            write_bytes(host, "old");
            // chmod sets the mode exactly, whereas a mode given when a file is created is cut by
            // the umask.
            chmod(host.c_str(), c.before);
        }
        ASSERT_TRUE(write_file(("C:\\" + std::string(c.name)).c_str(), "new")) << c.name;
        EXPECT_EQ(read_bytes(host), "new") << c.name;
        EXPECT_EQ(mode_of(host), c.after) << c.name;
    }
}

// Covers both orders of an editor's save: the backup rename while the new file is open, and the
// rename before the new file is created.
TEST_F(file_create, backup_rename_before_or_during_the_write_keeps_permissions)
{
    // The editor's save: the old file becomes the backup, the new one gets
    // the old one's permissions.
    write_bytes(c_root + "/a.txt", "old a");
    chmod((c_root + "/a.txt").c_str(), 0640);
    dos_file* f = dos_create("C:\\A.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    // The name being written loses its old file here. The close must then put the new file at
    // a.txt and leave a.bak alone, where the old data now lives.
    ASSERT_TRUE(dos_rename("C:\\A.TXT", "C:\\A.BAK"));
    EXPECT_TRUE(dos_puts("new a", f));
    EXPECT_TRUE(dos_close(f));
    EXPECT_EQ(read_bytes(c_root + "/a.txt"), "new a");
    EXPECT_EQ(read_bytes(c_root + "/a.bak"), "old a");
    EXPECT_EQ(mode_of(c_root + "/a.txt"), 0640u);
    EXPECT_EQ(mode_of(c_root + "/a.bak"), 0640u);

    write_bytes(c_root + "/b.txt", "old b");
    chmod((c_root + "/b.txt").c_str(), 0604);
    // When write_file runs, b.txt no longer exists, so 0604 cannot be read from a file of that
    // name. It has to be carried across the rename.
    ASSERT_TRUE(dos_rename("C:\\B.TXT", "C:\\B.BAK"));
    ASSERT_TRUE(write_file("C:\\B.TXT", "new b"));
    EXPECT_EQ(mode_of(c_root + "/b.txt"), 0604u);
    EXPECT_EQ(read_bytes(c_root + "/b.bak"), "old b");

    // Another name gets no inherited permissions.
    ASSERT_TRUE(write_file("C:\\C.TXT", "c"));
    // The control case: c.txt had no file and no rename before it, so it gets the plain 0644 even
    // though modes were inherited just before.
    EXPECT_EQ(mode_of(c_root + "/c.txt"), 0644u);
}

// DOS names match without regard to case, so a save must find the host file whatever its spelling,
// and must not create a second file beside it.
TEST_F(file_create, new_names_are_lower_case_existing_ones_kept)
{
    write_bytes(c_root + "/MixedCase.Txt", "old");
    ASSERT_TRUE(write_file("C:\\MIXEDCASE.TXT", "new"));
    ASSERT_TRUE(write_file("C:\\BRAND NEW.DAT", "x"));
    // The expected list is in byte order, where the capital M comes before the small b.
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"MixedCase.Txt", "brand new.dat"}));
    EXPECT_EQ(read_bytes(c_root + "/MixedCase.Txt"), "new");

    // Linux allows 255 bytes in a file name, so 240 leaves 15 to spare. A save that needed a much
    // longer name next to the file would fail here.
    std::string long_name(240, 'L');
    ASSERT_TRUE(write_file(("C:\\" + long_name).c_str(), "long"));
    EXPECT_EQ(read_bytes(c_root + "/" + std::string(240, 'l')), "long");
}

// Replacing a file by renaming over its name would destroy a link. These cases check that the save
// reaches the file at the end of the links and leaves the links themselves in place.
TEST_F(file_create, symbolic_link_is_followed)
{
    std::filesystem::create_directory(c_root + "/real");
    write_bytes(c_root + "/real/target.txt", "old");
    chmod((c_root + "/real/target.txt").c_str(), 0600);
    ASSERT_EQ(symlink("real/target.txt", (c_root + "/link.txt").c_str()), 0);
    // Two steps lead to the file: link2.txt to link.txt to real/target.txt. Stopping after the
    // first step would replace link.txt by an ordinary file.
    ASSERT_EQ(symlink("link.txt", (c_root + "/link2.txt").c_str()), 0);
    // The target does not exist yet and is given as an absolute path, unlike the relative links
    // above.
    ASSERT_EQ(symlink((c_root + "/real/later.txt").c_str(), (c_root + "/dangling.txt").c_str()), 0);

    ASSERT_TRUE(write_file("C:\\LINK2.TXT", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(c_root + "/link.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(c_root + "/link2.txt"));
    EXPECT_EQ(read_bytes(c_root + "/real/target.txt"), "new");
    EXPECT_EQ(mode_of(c_root + "/real/target.txt"), 0600u);
    // The new contents must not leave a spare file in the target's folder either.
    EXPECT_EQ(names_in(c_root + "/real"), std::vector<std::string>{"target.txt"});

    ASSERT_TRUE(write_file("C:\\DANGLING.TXT", "born"));
    EXPECT_TRUE(std::filesystem::is_symlink(c_root + "/dangling.txt"));
    EXPECT_EQ(read_bytes(c_root + "/real/later.txt"), "born");

    // The two links point at each other, so following them never reaches a file and the create
    // must give up with null.
    ASSERT_EQ(symlink("loop1", (c_root + "/loop2").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (c_root + "/loop1").c_str()), 0);
    EXPECT_EQ(dos_create("C:\\LOOP1", dos_mode::text), nullptr);
}

// On Linux /dev/full accepts an open and refuses writes with ENOSPC, which gives a real disk error
// without the injected one.
TEST_F(file_create, full_device_fails_and_stays_a_device)
{
    setenv("DOS_DRIVE_D", "/dev", 1);
    // The variable takes effect when the drive map is read again, so dos_setup must follow setenv.
    dos_setup();
    dos_file* f = dos_create("D:\\FULL", dos_mode::text);
    ASSERT_NE(f, nullptr);
    bool wrote = dos_puts("some text\n", f);
    bool closed = dos_close(f);
    // The short text may wait in the buffer, so the error can show at the write or at the close.
    // Either will do, as long as both do not claim success.
    EXPECT_FALSE(wrote && closed);
    EXPECT_STREQ(dos_error_text(), std::strerror(ENOSPC));

    // Failing within a putc: the 64 KiB gathered go to the disk at once.
    f = dos_create("D:\\FULL", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    bool all = true;
    // 100,000 is past the 65,536 bytes that are gathered, so a putc must fail before the count
    // runs out. The loop stops at that one.
    for (int i = 0; i < 100000 && all; ++i)
        all = dos_putc('x', f);
    EXPECT_FALSE(all);
    EXPECT_TRUE(dos_failed(f));
    EXPECT_FALSE(dos_close(f));

    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // Had the save renamed a new file over the name, this would be a regular file instead of a
    // character device.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A pipe has no old contents to protect, and a reader already holds it open, so the bytes must go
// into the pipe itself and not into a new file that takes its name.
TEST_F(file_create, fifo_is_written_in_place)
{
    std::string fifo = c_root + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return before there is a writer. With the reader in place, opening
    // the pipe for writing does not have to wait either.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    dos_file* f = dos_create("C:\\PIPE", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_puts("through\n", f));
    EXPECT_TRUE(dos_close(f));
    char buf[64];
    // The 9 bytes fit easily in the pipe, so writer and reader can take turns in one thread.
    ssize_t n = read(reader, buf, sizeof buf);
    close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n), "through\r\n");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"pipe"});
}

// A directory can be neither created over nor opened as a file, and a create does not make the
// missing folders of its path.
TEST_F(file_create, directory_is_not_replaced)
{
    std::filesystem::create_directory(c_root + "/dir.txt");
    EXPECT_EQ(dos_create("C:\\DIR.TXT", dos_mode::text), nullptr);
    EXPECT_EQ(dos_open("C:\\DIR.TXT", dos_mode::text), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(c_root + "/dir.txt"));
    EXPECT_EQ(dos_create("C:\\NO\\SUCH\\DIR\\FILE.TXT", dos_mode::text), nullptr);
}

TEST_F(file_create, unwritable_places_fail_at_create)
{
    // As an ordinary user, so that permissions bite even when the tests run as root.
    chmod(dir.c_str(), 0755);
    chmod(c_root.c_str(), 0755);
    std::filesystem::create_directory(c_root + "/locked");
    chmod((c_root + "/locked").c_str(), 0555);
    std::filesystem::create_directory(c_root + "/open");
    // This folder is open to everyone, so a rename over readonly.txt would be allowed by the host.
    // The refusal must come from the mode of the file itself.
    chmod((c_root + "/open").c_str(), 0777);
    write_bytes(c_root + "/open/readonly.txt", "keep");
    chmod((c_root + "/open/readonly.txt").c_str(), 0444);

    // The true at the end asks for the unprivileged user. Assertions made in a child would not
    // reach the parent, so each failed step has its own number: 3, for example, means that the
    // read-only file was opened for replacement. 100 means that root rights could not be given up.
    int status = in_child(
        [] {
            dos_setup();
            dos_select_drive(2);
            if (dos_create("C:\\LOCKED\\NEW.TXT", dos_mode::text) != nullptr)
                return 1;
            if (std::strcmp(dos_error_text(), std::strerror(EACCES)) != 0)
                return 2;
            // A file the user cannot write is read-only, and is not replaced.
            if (dos_create("C:\\OPEN\\READONLY.TXT", dos_mode::text) != nullptr)
                return 3;
            // Deleting and making a directory both change the locked folder, so neither may
            // succeed.
            if (dos_delete("C:\\LOCKED\\X") || dos_make_dir("C:\\LOCKED\\SUB"))
                return 4;
            return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(names_in(c_root + "/locked").empty());
    EXPECT_EQ(names_in(c_root + "/open"), std::vector<std::string>{"readonly.txt"});
    EXPECT_EQ(read_bytes(c_root + "/open/readonly.txt"), "keep");
}

// Opening does not create: the error is ENOENT for a missing file, and a missing folder on the way
// fails as well.
TEST_F(file_create, opening_a_missing_file_fails)
{
    EXPECT_EQ(dos_open("C:\\MISSING.TXT", dos_mode::text), nullptr);
    EXPECT_STREQ(dos_error_text(), std::strerror(ENOENT));
    EXPECT_EQ(dos_open("C:\\NO\\MISSING.TXT", dos_mode::binary), nullptr);
}

// The host's own rename would silently replace the target, so the refusal has to be made by the
// services.
TEST_F(file_create, rename_refuses_an_existing_name)
{
    write_bytes(c_root + "/one.txt", "1");
    write_bytes(c_root + "/two.txt", "2");
    std::filesystem::create_directory(c_root + "/dir");
    EXPECT_FALSE(dos_rename("C:\\ONE.TXT", "C:\\TWO.TXT"));
    EXPECT_STREQ(dos_error_text(), std::strerror(EEXIST));
    // The same target in another spelling: the check for an existing name must ignore case.
    EXPECT_FALSE(dos_rename("C:\\ONE.TXT", "c:\\two.txt"));
    EXPECT_FALSE(dos_rename("C:\\ONE.TXT", "C:\\DIR"));
    EXPECT_FALSE(dos_rename("C:\\MISSING.TXT", "C:\\THREE.TXT"));
    EXPECT_EQ(read_bytes(c_root + "/one.txt"), "1");
    EXPECT_EQ(read_bytes(c_root + "/two.txt"), "2");

    // A rename may also move a file to another folder. Forward slashes and mixed case are
    // accepted, and the new name is written in lower case.
    EXPECT_TRUE(dos_rename("c:/One.Txt", "C:\\DIR\\THREE.TXT"));
    EXPECT_EQ(read_bytes(c_root + "/dir/three.txt"), "1");
    EXPECT_FALSE(std::filesystem::exists(c_root + "/one.txt"));
}

TEST_F(file_create, delete)
{
    write_bytes(c_root + "/gone.txt", "x");
    std::filesystem::create_directory(c_root + "/dir");
    EXPECT_TRUE(dos_delete("C:\\GONE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(c_root + "/gone.txt"));
    EXPECT_FALSE(dos_delete("C:\\GONE.TXT"));
    EXPECT_STREQ(dos_error_text(), std::strerror(ENOENT));
    // Only files are deleted here. A directory, the root and a drive that is not mapped are all
    // refused.
    EXPECT_FALSE(dos_delete("C:\\DIR"));
    EXPECT_TRUE(std::filesystem::is_directory(c_root + "/dir"));
    EXPECT_FALSE(dos_delete("C:\\"));
    EXPECT_FALSE(dos_delete("Q:\\X"));

    write_bytes(c_root + "/fails.txt", "x");
    // The removal itself is the first operation, so the failure must be reported and the file must
    // still be there. TearDown turns the failure off.
    dos_fail_nth_operation(1);
    EXPECT_FALSE(dos_delete("C:\\FAILS.TXT"));
    EXPECT_TRUE(std::filesystem::exists(c_root + "/fails.txt"));
}

// The attributes are kept as a hexadecimal text in an extended attribute of the host file. The
// bits used are 0x01 read-only, 0x02 hidden, 0x04 system and 0x20 archive.
TEST_F(file_create, stored_dos_attributes_are_honoured_and_kept)
{
    auto mark = [](const std::string& host, const std::string& value) {
        return setxattr(host.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
    };
    write_bytes(c_root + "/locked.txt", "keep");
    // 0x21 is archive plus read-only. Some file systems refuse user attributes, in which case the
    // rest of the test would prove nothing and is skipped.
    if (!mark(c_root + "/locked.txt", "0x21"))
        GTEST_SKIP() << "the file system keeps no user attributes";
    // Marked read-only: neither replaced nor deleted.
    EXPECT_EQ(dos_create("C:\\LOCKED.TXT", dos_mode::text), nullptr);
    EXPECT_FALSE(dos_delete("C:\\LOCKED.TXT"));
    EXPECT_EQ(read_bytes(c_root + "/locked.txt"), "keep");
    EXPECT_EQ(names_in(c_root), std::vector<std::string>{"locked.txt"});

    // Hidden or system files are not replaced either: nothing the program
    // cannot see is written over. The refusal says why.
    for (const char* value : {"0x22", "0x4", "0x06"}) {
        SCOPED_TRACE(value);
        write_bytes(c_root + "/hidden.txt", "old");
        ASSERT_TRUE(mark(c_root + "/hidden.txt", value));
        EXPECT_FALSE(write_file("C:\\HIDDEN.TXT", "new"));
        EXPECT_STREQ(dos_error_text(), "Access denied: the file is hidden or a system file");
        EXPECT_EQ(read_bytes(c_root + "/hidden.txt"), "old");
    }

    // An archive bit, and any other attribute, is kept when the file is
    // written again; through a backup rename too.
    write_bytes(c_root + "/plain.txt", "old");
    ASSERT_TRUE(mark(c_root + "/plain.txt", "0x20"));
    // An attribute the services have no use for, to show that a save copies more than the DOS one.
    ASSERT_EQ(setxattr((c_root + "/plain.txt").c_str(), "user.comment", "kept", 4, 0), 0);
    ASSERT_TRUE(write_file("C:\\PLAIN.TXT", "new"));
    EXPECT_EQ(read_bytes(c_root + "/plain.txt"), "new");
    // getxattr adds no terminator, so the zeros around the 4 bytes read are what make value a
    // string.
    char value[16] = {};
    EXPECT_EQ(getxattr((c_root + "/plain.txt").c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_STREQ(value, "0x20");
    EXPECT_EQ(getxattr((c_root + "/plain.txt").c_str(), "user.comment", value, sizeof value), 4);
    ASSERT_TRUE(dos_rename("C:\\PLAIN.TXT", "C:\\PLAIN.BAK"));
    // The rename has taken plain.txt and its attributes away, so the new file has to get them by
    // way of the backup.
    ASSERT_TRUE(write_file("C:\\PLAIN.TXT", "newer"));
    EXPECT_EQ(read_bytes(c_root + "/plain.txt"), "newer");
    // The buffer still holds "kept" from the last read, so it is cleared to make sure that the
    // text compared comes from the next one.
    std::memset(value, 0, sizeof value);
    EXPECT_EQ(getxattr((c_root + "/plain.txt").c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_STREQ(value, "0x20");
}

TEST_F(file_create, owner_and_group_of_the_replaced_file_where_allowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only a privileged user can give a file away";
    write_bytes(c_root + "/theirs.txt", "old");
    ASSERT_EQ(chown((c_root + "/theirs.txt").c_str(), 65534, 65534), 0);
    // The mode is set after chown, because a change of owner may clear mode bits.
    chmod((c_root + "/theirs.txt").c_str(), 0640);
    ASSERT_TRUE(write_file("C:\\THEIRS.TXT", "new"));
    struct stat st {};
    ASSERT_EQ(stat((c_root + "/theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An ordinary user cannot give files away, so this checks that saving over one's own file works
// without that right and still keeps its mode.
TEST_F(file_create, an_ordinary_user_keeps_the_permissions_too)
{
    chmod(dir.c_str(), 0755);
    chmod(c_root.c_str(), 0777);
    int status = in_child(
        [this] {
            umask(022);
            dos_setup();
            dos_select_drive(2);
            std::string host = c_root + "/mine.txt";
            dos_file* f = dos_create("C:\\MINE.TXT", dos_mode::text);
            if (!f || !dos_puts("one\n", f) || !dos_close(f))
                return 1;
            // Made narrower than the 0644 of the first save, so that the second save shows whether
            // it kept the mode or started from the default.
            if (chmod(host.c_str(), 0600) != 0)
                return 2;
            f = dos_create("C:\\MINE.TXT", dos_mode::text);
            if (!f || !dos_puts("two\n", f) || !dos_close(f))
                return 3;
            struct stat st {};
            if (stat(host.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600)
                return 4;
            return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    // The child wrote to the same folder on disk, so its result can be read here after it has
    // ended.
    EXPECT_EQ(read_bytes(c_root + "/mine.txt"), "two\r\n");
}
