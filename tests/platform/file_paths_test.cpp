// DOS paths: split and join, translation to the host and back.
#include <string>

#include "file_fixture.h"

TEST(file_split_path, parts)
{
    // The parts keep their punctuation: the colon with the drive, the separators with the
    // directory, the dot with the extension. "NAME." therefore has the extension ".", which
    // differs from the empty one of "FILE".
    struct {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\DIR\\SUB\\FILE.TXT", "C:", "\\DIR\\SUB\\", "FILE", ".TXT"},
        {"c:/dir/file.txt", "c:", "/dir/", "file", ".txt"},
        {"FILE.TXT", "", "", "FILE", ".TXT"},
        {"FILE", "", "", "FILE", ""},
        {"A:INSTALL", "A:", "", "INSTALL", ""},
        {"C:\\DIR.X\\FILE", "C:", "\\DIR.X\\", "FILE", ""},  // a dot in a directory is no extension
        {"ARCHIVE.TAR.GZ", "", "", "ARCHIVE.TAR", ".GZ"},    // from the last dot
        {"NAME.", "", "", "NAME", "."},
        {".PROFILE", "", "", "", ".PROFILE"},
        {"C:\\DIR\\", "C:", "\\DIR\\", "", ""},
        {"..", "", "", "..", ""},
        {"C:\\..", "C:", "\\", "..", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        dos_path_parts p = dos_split_path(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        // Since nothing is dropped in the split, joining unchanged parts must give back the path
        // byte for byte, with its slashes and case.
        EXPECT_EQ(dos_join_path(p), c.path) << c.path;
    }
}

TEST(file_split_path, backup_name_by_new_extension)
{
    dos_path_parts p = dos_split_path("C:\\NOTES\\LETTER.TXT");
    p.ext = ".BAK";
    EXPECT_EQ(dos_join_path(p), "C:\\NOTES\\LETTER.BAK");
    p = dos_split_path("README");
    p.ext = ".BAK";
    EXPECT_EQ(dos_join_path(p), "README.BAK");
}

TEST(file_split_path, join_supplies_missing_separators)
{
    // Each part lacks its mark here: "C" gets a colon, "\DIR" a closing backslash and "TXT" a dot.
    EXPECT_EQ(dos_join_path({"C", "\\DIR", "FILE", "TXT"}), "C:\\DIR\\FILE.TXT");
    // A closing slash counts as a separator, so no backslash is added after it.
    EXPECT_EQ(dos_join_path({"", "DIR/", "FILE", ""}), "DIR/FILE");
    EXPECT_EQ(dos_join_path({"C:", "\\DIR", "", ""}), "C:\\DIR");
}

class file_paths : public dos_files_test {};

TEST_F(file_paths, case_insensitive_lookup_exact_case_first_new_names_lower)
{
    standard_drives();
    std::filesystem::create_directories(c_root + "/Docs/Old");
    write_bytes(c_root + "/Docs/Letter.TXT", "found");
    // Three names that differ only in case; this needs a host file system that tells them apart.
    // In byte order TWIN comes first, then Twin, then twin, which settles the lookup of TwiN.
    write_bytes(c_root + "/Docs/Twin", "upper-t");
    write_bytes(c_root + "/Docs/twin", "lower-t");
    write_bytes(c_root + "/Docs/TWIN", "all-upper");

    // The host column is relative to c_root, so an empty string stands for the root of C: itself,
    // without a closing slash.
    struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\DOCS\\LETTER.TXT", "/Docs/Letter.TXT"},
        {"c:/docs/letter.txt", "/Docs/Letter.TXT"},
        {"C:\\DOCS\\OLD", "/Docs/Old"},
        {"C:\\docs\\twin", "/Docs/twin"},             // exact case first
        {"C:\\DOCS\\TWIN", "/Docs/TWIN"},
        {"C:\\DOCS\\TwiN", "/Docs/TWIN"},             // else the first in byte order
        {"C:\\DOCS\\NEW FILE.TXT", "/Docs/new file.txt"},
        {"C:\\NEWDIR\\SUB\\FILE.TXT", "/newdir/sub/file.txt"},
        {"C:\\A-VERY-LONG-HOST-NAME.TEXTFILE", "/a-very-long-host-name.textfile"},
        {"C:\\", ""},
        {"C:", ""},
        {"\\docs\\.\\old\\..\\letter.txt", "/Docs/Letter.TXT"},
        {"C:\\DOCS\\\\\\LETTER.TXT", "/Docs/Letter.TXT"},  // repeated separators
    };
    for (const auto& c : cases) {
        std::string host;
        ASSERT_TRUE(dos_to_host(c.dos, host)) << c.dos;
        EXPECT_EQ(host, c_root + c.host) << c.dos;
    }
    EXPECT_EQ(read_dos("C:\\DOCS\\LETTER.TXT", dos_mode::binary), "found");
    EXPECT_EQ(read_dos("c:\\docs\\letter.txt", dos_mode::binary), "found");
}

TEST_F(file_paths, dot_dot_never_leaves_the_drive)
{
    standard_drives();
    std::filesystem::create_directories(c_root + "/one/two");
    // This file lies above the root of C:, where a .. that was not stopped would find it.
    write_bytes(dir.string() + "/outside.txt", "secret");
    const char* paths[] = {
        "C:\\..",
        "C:\\..\\..\\..",
        "C:..",
        "..\\..\\..\\..",
        "C:\\ONE\\..\\..\\..",
        "C:/../../",
    };
    for (const char* p : paths) {
        std::string host;
        ASSERT_TRUE(dos_to_host(p, host)) << p;
        EXPECT_EQ(host, c_root) << p;
    }
    std::string host;
    // The surplus .. are dropped and OUTSIDE.TXT is taken as a new name in the root, so the
    // translation succeeds although no such file is there.
    ASSERT_TRUE(dos_to_host("C:\\..\\..\\OUTSIDE.TXT", host));
    EXPECT_EQ(host, c_root + "/outside.txt");
    EXPECT_FALSE(dos_find_ordinary("C:\\..\\OUTSIDE.TXT"));
    EXPECT_EQ(dos_open("C:\\..\\OUTSIDE.TXT", dos_mode::text), nullptr);

    ASSERT_TRUE(dos_change_dir("C:\\ONE\\TWO"));
    // Two of the four .. climb from \ONE\TWO to the root and the other two have no effect.
    ASSERT_TRUE(dos_to_host("..\\..\\..\\..\\x", host));
    EXPECT_EQ(host, c_root + "/x");
    ASSERT_TRUE(dos_to_host("..", host));
    EXPECT_EQ(host, c_root + "/one");
    // The third change starts in the root already and must still succeed, staying there.
    ASSERT_TRUE(dos_change_dir(".."));
    ASSERT_TRUE(dos_change_dir(".."));
    ASSERT_TRUE(dos_change_dir(".."));
    char buf[64];
    ASSERT_TRUE(dos_get_current_dir(buf, sizeof buf));
    EXPECT_STREQ(buf, "C:\\");
}

TEST_F(file_paths, absent_drive_is_refused)
{
    standard_drives();
    // A preset value shows that a refused translation leaves the output string alone.
    std::string host = "unchanged";
    EXPECT_FALSE(dos_to_host("Q:\\FILE", host));
    EXPECT_FALSE(dos_to_host("", host));
    EXPECT_EQ(host, "unchanged");
    EXPECT_EQ(dos_open("Q:\\FILE", dos_mode::text), nullptr);
    EXPECT_EQ(dos_create("Q:\\FILE", dos_mode::text), nullptr);
}

TEST_F(file_paths, host_paths_back_to_dos)
{
    map_drive('C', "c");
    map_drive('D', "c/nested");  // the longest prefix wins
    dos_setup();
    EXPECT_EQ(dos_from_host(dir.string() + "/c"), "C:\\");
    EXPECT_EQ(dos_from_host(dir.string() + "/c/Home/me"), "C:\\HOME\\ME");
    EXPECT_EQ(dos_from_host(dir.string() + "/c/nested/x.txt"), "D:\\X.TXT");
    // The prefix has to end at a separator: "nestedness" begins with "nested" but is not inside
    // the folder of D:.
    EXPECT_EQ(dos_from_host(dir.string() + "/c/nestedness"), "C:\\NESTEDNESS");
    EXPECT_EQ(dos_from_host(dir.string() + "/elsewhere"), "");
    EXPECT_EQ(dos_from_host("/"), "");
}

TEST_F(file_paths, program_path_on_the_default_a_drive)
{
    map_drive('C', "c");
    dos_setup();
    char exe[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string self(exe, n);
    std::string name = self.substr(self.rfind('/') + 1);
    for (char& c : name)
        c = char(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(dos_drive_present(0));
    // Drive 0 is A:, whose root is the folder of the running test program.
    EXPECT_EQ(dos_drive_root(0), self.substr(0, self.rfind('/')));
    EXPECT_EQ(dos_program_path(), "A:\\" + name);
}

TEST_F(file_paths, default_map_without_variables)
{
    dos_setup();
    EXPECT_EQ(dos_drive_root(2), "/");
    EXPECT_TRUE(dos_drive_present(0));
    EXPECT_FALSE(dos_drive_present(1));
    EXPECT_FALSE(dos_drive_present(3));
    std::string host;
    ASSERT_TRUE(dos_to_host("C:\\", host));
    EXPECT_EQ(host, "/");
    // ETC takes one level and the two .. ask for two, so the second stops at / and TMP follows
    // from there.
    ASSERT_TRUE(dos_to_host("C:\\ETC\\..\\..\\TMP", host));
    EXPECT_EQ(host, "/tmp");
}
