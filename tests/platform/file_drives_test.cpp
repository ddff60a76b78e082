// Drives, the current drive and each drive's current directory.
#include <string>

#include "file_fixture.h"

// Sets up drive maps through the DOS_DRIVE_ variables and checks which drives exist, which one is
// current and where its paths lead. A test first maps letters to scratch folders and then calls
// dos_setup, which reads the variables. Drives are numbered from 0 for A:, so 2 is C:. The drive
// services keep their state for the whole process, which is why tests that change the map midway
// clear it and call dos_setup again.
class file_drives : public dos_files_test {
protected:
    // The text for a failure is no possible DOS path, so a failed call shows up as a mismatch in
    // the comparison.
    std::string current_dir()
    {
        char buf[256];
        if (!dos_get_current_dir(buf, sizeof buf))
            return "<failed>";
        return buf;
    }
};

// The count is the number of the highest mapped drive, but at least 5. F is the sixth letter, so
// "ACF" gives 6, while "AC" stays at 5. Gaps do not lower it: "ACZ" gives 26.
TEST_F(file_drives, logical_drive_count_and_selection)
{
    struct {
        std::string letters;  // drives mapped to existing directories
        int count;
    } cases[] = {
        {"AC", 5},    // at least five, as LASTDRIVE=E
        {"ACE", 5},
        {"ACF", 6},
        {"ACZ", 26},
        {"AB", 5},
        {"ACDG", 7},
    };
    for (const auto& c : cases) {
        // Letters mapped for the previous row would otherwise still be set and raise this row's
        // count.
        clear_drive_map();
        for (char l : c.letters)
            map_drive(l, std::string("drive-") + l);
        dos_setup();
        // Starts on a drive that is known to be present, so the loop has a valid current drive to
        // fall back on.
        dos_select_drive(c.letters.back() - 'A');
        for (int d = 0; d < dos_drive_count; ++d) {
            bool present = c.letters.find(char('A' + d)) != std::string::npos;
            EXPECT_EQ(dos_drive_present(d), present) << c.letters << " drive " << d;
            int before = dos_current_drive();
            // The return value is the count whether or not the drive could be selected, so success
            // shows only in dos_current_drive.
            EXPECT_EQ(dos_select_drive(d), c.count) << c.letters << " drive " << d;
            // An absent drive leaves the current one alone.
            EXPECT_EQ(dos_current_drive(), present ? d : before) << c.letters << " drive " << d;
        }
        // Numbers outside 0 to 25 are treated like an absent drive and still give the count.
        EXPECT_EQ(dos_select_drive(-1), c.count);
        EXPECT_EQ(dos_select_drive(26), c.count);
        EXPECT_EQ(dos_select_drive(1000), c.count);
    }
}

TEST_F(file_drives, unset_empty_and_missing_directories_are_absent)
{
    map_drive('C', "c");
    setenv("DOS_DRIVE_D", "", 1);
    setenv("DOS_DRIVE_E", (dir.string() + "/no-such-dir").c_str(), 1);
    write_bytes(dir.string() + "/plain-file", "");
    setenv("DOS_DRIVE_F", (dir.string() + "/plain-file").c_str(), 1);
    dos_setup();
    EXPECT_TRUE(dos_drive_present(2));
    // B: and G: are unset, D: is empty, E: names a missing folder and F: a plain file. A: is left
    // out because it has a default when unset.
    for (int d : {1, 3, 4, 5, 6}) {
        EXPECT_FALSE(dos_drive_present(d)) << d;
        EXPECT_EQ(dos_drive_root(d), "") << d;
    }
    EXPECT_EQ(dos_select_drive(2), 5);
    // A number that is no drive at all gets the same answers as an absent one, with no separate
    // error.
    EXPECT_EQ(dos_drive_root(99), "");
    EXPECT_FALSE(dos_drive_present(-3));
}

TEST_F(file_drives, a_drive_defaults_to_the_program_directory_unless_mapped)
{
    std::string a = map_drive('A', "floppy");
    dos_setup();
    EXPECT_EQ(dos_drive_root(0), a);
    clear_drive_map();
    map_drive('D', "d");
    dos_setup();
    EXPECT_NE(dos_drive_root(0), "");  // the program's directory
    // Unset and empty differ for A:. Unset gives the program's directory, while empty takes the
    // drive away.
    setenv("DOS_DRIVE_A", "", 1);
    dos_setup();
    EXPECT_FALSE(dos_drive_present(0));
}

TEST_F(file_drives, once_any_drive_is_named_the_host_root_is_no_drive)
{
    // Whichever variable is set, A: included and even to an empty value,
    // only the drives named (and A:) are present: C: is never the host root
    // by accident.
    struct {
        std::string mapped;  // to directories
        std::string empty;   // set to an empty value
    } cases[] = {{"A", ""}, {"", "A"}, {"B", ""}, {"", "C"}, {"D", ""}, {"Z", ""}, {"AD", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapped + "/" + c.empty);
        clear_drive_map();
        for (char l : c.mapped)
            map_drive(l, std::string("drive-") + l);
        for (char l : c.empty)
            setenv((std::string("DOS_DRIVE_") + l).c_str(), "", 1);
        dos_setup();
        // Starts at 1 because A: has its own default and may be present without being named.
        for (int d = 1; d < dos_drive_count; ++d) {
            const char letter = char('A' + d);
            EXPECT_EQ(dos_drive_present(d), c.mapped.find(letter) != std::string::npos) << letter;
            EXPECT_NE(dos_drive_root(d), "/") << letter;
        }
    }
    clear_drive_map();
    dos_setup();
    EXPECT_EQ(dos_drive_root(2), "/");  // none named: C: is the host root
}

TEST_F(file_drives, start_in_the_host_working_directory)
{
    // D: lies inside C:, so a folder below it belongs to both drives.
    std::string c = map_drive('C', "c");
    std::string d = map_drive('D', "c/deeper");
    std::filesystem::create_directories(c + "/Home/Me/Notes");
    std::filesystem::create_directories(d + "/Work");
    // With a null buffer getcwd allocates the result here, which is why it is freed at the end.
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);

    struct {
        std::string cwd;
        int drive;
        const char* dir;
    } cases[] = {
        {c + "/Home/Me/Notes", 2, "C:\\HOME\\ME\\NOTES"},
        {c, 2, "C:\\"},
        {d + "/Work", 3, "D:\\WORK"},  // the longest prefix
        {dir.string(), 2, "C:\\"},      // outside every drive: the lowest hard drive at its root
    };
    for (const auto& k : cases) {
        // The working directory is looked at during dos_setup, so chdir has to come first.
        ASSERT_EQ(chdir(k.cwd.c_str()), 0);
        dos_setup();
        EXPECT_EQ(dos_current_drive(), k.drive) << k.cwd;
        EXPECT_EQ(current_dir(), k.dir) << k.cwd;
        // The current directory is where relative names are found.
        std::string host;
        ASSERT_TRUE(dos_to_host("FILE.TXT", host));
        // The DOS path is shown in capitals, but the host path must come back in the real
        // spelling, such as Home/Me/Notes. In the last row the relative name falls in the root of
        // C:.
        EXPECT_EQ(host, (k.cwd == dir.string() ? c : k.cwd) + "/file.txt");
    }
    // The working directory is shared by the whole process, so it is put back for the later tests.
    ASSERT_EQ(chdir(saved), 0);
    std::free(saved);
}

TEST_F(file_drives, outside_every_drive_without_a_hard_drive)
{
    map_drive('A', "a");
    map_drive('B', "b");
    map_drive('E', "e");
    dos_setup();
    EXPECT_EQ(dos_current_drive(), 4);  // E:, the lowest from C: up
    clear_drive_map();
    map_drive('B', "b");
    map_drive('A', "a");
    // The empty value takes C: away and nothing above it is mapped. With no hard drive left the
    // choice falls on A:, whatever order the drives were mapped in.
    setenv("DOS_DRIVE_C", "", 1);
    dos_setup();
    EXPECT_EQ(dos_current_drive(), 0);
}

TEST_F(file_drives, each_drive_keeps_its_own_current_directory)
{
    std::string c = map_drive('C', "c");
    std::string d = map_drive('D', "d");
    std::filesystem::create_directories(c + "/Alpha/Beta");
    std::filesystem::create_directories(d + "/gamma");
    dos_setup();
    dos_select_drive(2);

    // A leading backslash starts at the root of the current drive. The plain "beta" after it is
    // taken from the directory just set.
    EXPECT_TRUE(dos_change_dir("\\ALPHA"));
    EXPECT_EQ(current_dir(), "C:\\ALPHA");
    EXPECT_TRUE(dos_change_dir("beta"));
    EXPECT_EQ(current_dir(), "C:\\ALPHA\\BETA");

    // A path with a drive sets that drive's directory, not the current drive.
    EXPECT_TRUE(dos_change_dir("D:\\GAMMA"));
    EXPECT_EQ(dos_current_drive(), 2);
    EXPECT_EQ(current_dir(), "C:\\ALPHA\\BETA");
    dos_select_drive(3);
    EXPECT_EQ(current_dir(), "D:\\GAMMA");
    std::string host;
    // C: without a backslash means the directory last set on C:, even though D: is current now.
    ASSERT_TRUE(dos_to_host("C:X.TXT", host));  // C:'s own directory
    EXPECT_EQ(host, c + "/Alpha/Beta/x.txt");
    ASSERT_TRUE(dos_to_host("X.TXT", host));
    EXPECT_EQ(host, d + "/gamma/x.txt");
    dos_select_drive(2);
    EXPECT_EQ(current_dir(), "C:\\ALPHA\\BETA");

    // Failures leave the directory as it was.
    write_bytes(c + "/file", "");
    // In turn: a missing folder, a file, an absent drive, an empty path, and a path that starts
    // well but goes on through a missing folder. The last one must not leave the directory changed
    // halfway.
    const char* bad[] = {"C:\\MISSING", "C:\\FILE", "Q:\\", "", "C:\\ALPHA\\BETA\\NO\\X"};
    for (const char* p : bad) {
        EXPECT_FALSE(dos_change_dir(p)) << p;
        EXPECT_EQ(current_dir(), "C:\\ALPHA\\BETA") << p;
    }
    EXPECT_TRUE(dos_change_dir("C:\\"));
    EXPECT_EQ(current_dir(), "C:\\");
}

TEST_F(file_drives, current_dir_needs_room_for_all_of_it)
{
    std::string c = map_drive('C', "c");
    std::filesystem::create_directories(c + "/abc");
    dos_setup();
    dos_select_drive(2);
    ASSERT_TRUE(dos_change_dir("C:\\ABC"));
    char buf[8];
    // Filled with x so that a missing terminator would show in the comparison below.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(dos_get_current_dir(buf, 7));  // "C:\ABC" and its terminator
    EXPECT_STREQ(buf, "C:\\ABC");
    // The 6 characters would fit but the terminator would not, so the call fails instead of
    // cutting the path short.
    EXPECT_FALSE(dos_get_current_dir(buf, 6));
    EXPECT_FALSE(dos_get_current_dir(nullptr, 100));
}

TEST_F(file_drives, make_directory)
{
    std::string c = map_drive('C', "c");
    dos_setup();
    dos_select_drive(2);
    EXPECT_TRUE(dos_make_dir("C:\\ZANTIR"));
    EXPECT_TRUE(std::filesystem::is_directory(c + "/zantir"));  // new names in lower case
    EXPECT_FALSE(dos_make_dir("C:\\ZANTIR"));                   // it exists
    EXPECT_FALSE(dos_make_dir("c:\\zantir"));
    EXPECT_STREQ(dos_error_text(), std::strerror(EEXIST));
    EXPECT_TRUE(dos_change_dir("C:\\ZANTIR"));
    // A relative name is made in the current directory, which is why the change to ZANTIR comes
    // first.
    EXPECT_TRUE(dos_make_dir("SUB"));
    EXPECT_TRUE(std::filesystem::is_directory(c + "/zantir/sub"));
    EXPECT_FALSE(dos_make_dir("C:\\NO\\SUCH\\PARENT"));
    EXPECT_FALSE(dos_make_dir("C:\\"));
    EXPECT_FALSE(dos_make_dir("Q:\\X"));
    // A plain file of that name is in the way just as a directory would be.
    write_bytes(c + "/plain", "");
    EXPECT_FALSE(dos_make_dir("C:\\PLAIN"));
}
