// The ordinary-file existence test.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/xattr.h>

#include "file_fixture.h"

// Checks dos_find_ordinary, which says whether a DOS path or wildcard pattern leads to an ordinary
// file: directories, dangling links and files with stored hidden or system bits do not count. Each
// test builds host entries below c_root, then asks for them by DOS name on drive C. SetUp runs the
// base fixture first and then sets up the drives, so tests can start writing at once. Attribute
// bits come from a user extended attribute, which set_dos_attributes writes on a host file that
// must already exist.
class file_search : public dos_files_test {
protected:
    void SetUp() override
    {
        dos_files_test::SetUp();
        standard_drives();
    }

    // Gives a host entry DOS attribute bits; false when the file system
    // keeps no user attributes.
    bool set_dos_attributes(const std::string& host, const std::string& value)
    {
        // The length is passed on its own, so a value with NUL bytes inside is stored whole. Flags
        // of 0 create the attribute or replace it. On failure errno holds the reason, which the
        // caller reads.
        return setxattr(host.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
    }
};

TEST_F(file_search, plain_read_only_dot_and_directory_entries)
{
    write_bytes(c_root + "/plain.txt", "x");
    write_bytes(c_root + "/locked.txt", "x");
    chmod((c_root + "/locked.txt").c_str(), 0444);
    write_bytes(c_root + "/.hidden", "x");
    std::filesystem::create_directory(c_root + "/folder");
    std::filesystem::create_directory(c_root + "/folder/inner");
    // Zero bytes long, and still expected to be found: size plays no part.
    write_bytes(c_root + "/folder/inner/deep.dat", "");
    // Link targets are relative to the folder that holds the link, here c_root, not to the
    // directory the test runs in.
    ASSERT_EQ(symlink("plain.txt", (c_root + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("folder", (c_root + "/dirlink").c_str()), 0);
    // Making the link succeeds though its target is never created; only following it fails.
    ASSERT_EQ(symlink("nowhere", (c_root + "/dangling").c_str()), 0);

    struct {
        const char* pattern;
        bool found;
    } cases[] = {
        {"C:\\PLAIN.TXT", true},
        {"plain.txt", true},
        {"c:/Plain.Txt", true},
        {"C:\\LOCKED.TXT", true},             // read-only counts
        {"C:\\.HIDDEN", true},                // a dot-name is an ordinary file
        {"C:\\.", false},
        {"C:\\..", false},
        {"C:\\FOLDER", false},                // directories do not count
        {"C:\\FOLDER\\", false},
        {"C:\\", false},
        {"C:\\FOLDER\\INNER\\DEEP.DAT", true},
        {"C:\\FOLDER\\INNER\\..\\..\\PLAIN.TXT", true},
        {"C:\\LINK.TXT", true},               // a link to a file is the file
        {"C:\\DIRLINK", false},
        {"C:\\DANGLING", false},
        {"C:\\MISSING.TXT", false},
        {"C:\\MISSING\\PLAIN.TXT", false},
        {"B:\\PLAIN.TXT", false},             // no such drive
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_find_ordinary(c.pattern), c.found) << c.pattern;
}

TEST_F(file_search, wildcards)
{
    std::filesystem::create_directory(c_root + "/sub");
    write_bytes(c_root + "/sub/Report.Doc", "x");
    write_bytes(c_root + "/sub/readme", "x");
    write_bytes(c_root + "/sub/.secret.txt", "x");
    // This directory's name fits both *.TXT and DIR.*, so the first is found through .secret.txt
    // alone, and the second not at all.
    std::filesystem::create_directory(c_root + "/sub/dir.txt");
    std::filesystem::create_directory(c_root + "/empty");
    std::filesystem::create_directory(c_root + "/onlydirs");
    std::filesystem::create_directory(c_root + "/onlydirs/x");

    struct {
        const char* pattern;
        bool found;
    } cases[] = {
        {"C:\\SUB\\*.*", true},
        {"C:\\SUB\\*.DOC", true},
        {"C:\\SUB\\REP?RT.*", true},
        {"C:\\SUB\\R*", true},
        {"C:\\SUB\\README.*", true},     // ".*" also matches no extension
        {"C:\\SUB\\??????", true},      // readme
        {"C:\\SUB\\?????", false},
        {"C:\\SUB\\*.TXT", true},        // the dot-file
        {"C:\\SUB\\.S*", true},
        {"C:\\SUB\\DIR.*", false},       // only a directory
        {"C:\\SUB\\*.XLS", false},
        {"C:\\EMPTY\\*.*", false},
        {"C:\\ONLYDIRS\\*.*", false},
        {"C:\\NONE\\*.*", false},
        {"C:\\*.*", false},              // the root holds directories only
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_find_ordinary(c.pattern), c.found) << c.pattern;

    // Relative to the current directory, with and without a drive.
    ASSERT_TRUE(dos_change_dir("C:\\SUB"));
    // From here the answers depend on the current directory being C:\SUB, where Report.Doc lies.
    // The parent, reached by "..", holds only directories.
    EXPECT_TRUE(dos_find_ordinary("*.doc"));
    EXPECT_TRUE(dos_find_ordinary("C:*.doc"));
    EXPECT_FALSE(dos_find_ordinary("..\\*.doc"));
}

TEST_F(file_search, stored_dos_attributes)
{
    struct {
        const char* name;
        // A std::string, as one value has a NUL inside and needs its length of 7 given. Bits 0x2
        // (hidden) and 0x4 (system) rule a file out: 0x26 is 0x20 + 0x4 + 0x2, so not found, while
        // 0x21 has neither. Text that yields no number leaves the file ordinary.
        std::string attributes;
        bool found;
    } cases[] = {
        {"archive.txt", "0x20", true},
        {"readonly.txt", "0x21", true},
        {"hidden.txt", "0x2", false},
        {"system.txt", "0x4", false},
        {"hidsys.txt", "0x26", false},
        {"upper.txt", "0X04", false},
        {"binary.txt", std::string("0x22\0\x04\x00\x00", 7), false},  // text form first, then a binary form
        {"garbage.txt", "junk", true},
        {"nohex.txt", "0x", true},
    };
    for (const auto& c : cases) {
        std::string host = c_root + "/" + c.name;
        write_bytes(host, "x");
        if (!set_dos_attributes(host, c.attributes)) {
            // These two errors mean the host cannot store the attribute, so the test is skipped
            // before any expectation has run; another error is a real failure.
            if (errno == ENOTSUP || errno == EPERM)
                GTEST_SKIP() << "the file system keeps no user attributes";
            FAIL() << "setxattr " << host << ": " << std::strerror(errno);
        }
    }
    for (const auto& c : cases)
        EXPECT_EQ(dos_find_ordinary(("C:\\" + std::string(c.name)).c_str()), c.found) << c.name;

    // A wildcard search skips them too.
    std::filesystem::create_directory(c_root + "/hid");
    write_bytes(c_root + "/hid/a.txt", "x");
    // The result can go unchecked, since the loop above has already stored attributes below the
    // same root.
    set_dos_attributes(c_root + "/hid/a.txt", "0x2");
    EXPECT_FALSE(dos_find_ordinary("C:\\HID\\*.*"));
    // With b.txt beside it, the same pattern must succeed: a hidden match is passed over and does
    // not end the search.
    write_bytes(c_root + "/hid/b.txt", "x");
    EXPECT_TRUE(dos_find_ordinary("C:\\HID\\*.*"));
}

TEST_F(file_search, exact_case_is_the_one_tested)
{
    // Two host names that differ in case: the exact one decides.
    write_bytes(c_root + "/NAME.TXT", "x");
    // Needs a host file system that tells case apart. The lower-case query must stop at this
    // directory and not fall back to the file NAME.TXT, though a name without an exact match is
    // found in other case, as PLAIN.TXT finds plain.txt above.
    std::filesystem::create_directory(c_root + "/name.txt");
    EXPECT_TRUE(dos_find_ordinary("C:\\NAME.TXT"));
    EXPECT_FALSE(dos_find_ordinary("C:\\name.txt"));
}
