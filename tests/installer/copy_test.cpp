// Copying the package: the whole run answered with "y", the status row,
// and the runs that cannot copy everything.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>

#include "sandbox.h"

namespace {

// A failed translation marks the test as failed but does not stop it: the caller goes on with
// whatever host holds by then.
std::string host_of(const std::string& dos_path)
{
    std::string host;
    EXPECT_TRUE(dos_to_host(dos_path.c_str(), host)) << dos_path;
    return host;
}

// Stops at the first missing file, but ASSERT_TRUE leaves only this helper, so the calling test
// carries on with its next check. Differing bytes are only noted and the loop continues. Files
// beyond the package go unnoticed here; callers that care count the directory entries.
void expect_package_in(const std::string& dir, const std::string& source_root)
{
    for (int i = 0; i < package_file_count; ++i) {
        std::string name = package_files[i];
        // The cast matters because std::toupper is undefined for negative values, which a plain
        // char can hold.
        for (char& ch : name)
            ch = char(std::toupper((unsigned char)ch));
        // The copy is looked up through its upper-case DOS path, while the source is read under
        // the spelling in package_files.
        const std::string host = host_of(dir + "\\" + name);
        ASSERT_TRUE(fs::is_regular_file(host)) << name;
        EXPECT_EQ(read_bytes(host), read_bytes(fs::path(source_root) / package_files[i])) << name;
    }
}

// Gives neighbouring cells different letters, so a screen put back shifted by a row or column does
// not compare equal: (1,1) gets 'a' + 4 = 'e', (2,1) 'h' and (1,2) 'f'. The cursor ends at column
// 70, row 20, which the copy test expects again after the run.
void paint_user_screen()
{
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const uint8_t cell[2] = {static_cast<uint8_t>('a' + (x * 3 + y) % 26), 0x5a};
            con_write_cells(x, y, x, y, cell);
        }
    con_goto(70, 20);
}

// No temporary or partial file is left in a folder.
void expect_no_leftovers(const fs::path& dir)
{
    // A temporary file is known by the leading dot of its name. directory_iterator never yields
    // "." and "..", so a dot name is a real entry. Subfolders are not searched.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

class installer_copy : public installer_test {
protected:
    // Types keys into a run over a C:\AUTOEXEC.BAT with a PATH line and
    // checks what every run that installs to target_path shows and leaves:
    // the confirmation, the path added, the package in host_dir.
    void install_typed(sandbox& pc, const char* keys, const std::string& target_path, const char* host_dir)
    {
        // There is a PATH line but no SET ACAD= line, so the expected result is this one line with
        // the path added before its line end.
        write_bytes(pc.drive('C') / "autoexec.bat", "PATH C:\\DOS\r\n");
        pc.keys(keys);
        EXPECT_EQ(pc.run(), 0);
        const std::string from = "from A: to " + target_path;
        // Shots are counted back from the last one. Here two follow the confirmation, against one
        // in runs without an AUTOEXEC.BAT, which look at size() - 2. With fewer than three shots
        // the subtraction wraps round and at() throws, which fails the test.
        const screen_shot& confirm = pc.shots.at(pc.shots.size() - 3);
        // Columns 8 to 73 are 66 cells. "from A: to C:\PKG" takes 17 of them and the other 49 must
        // be blank, so leftovers behind the path are caught too. A text longer than 66 would make
        // the subtraction wrap.
        EXPECT_EQ(confirm.text(5, 8, 73), from + std::string(66 - from.size(), ' '));
        EXPECT_EQ(read_bytes(pc.drive('C') / "autoexec.bat"), "PATH C:\\DOS;" + target_path + "\r\n");
        // Only the number of entries is checked, not their bytes; host_dir is relative to the
        // sandbox root and begins with the drive's folder, as in "c/pkg".
        EXPECT_EQ(std::distance(fs::directory_iterator(pc.root / host_dir), fs::directory_iterator()),
                  package_file_count);
    }
};

TEST_F(installer_copy, answer_y_copies_all_23_files_byte_for_byte)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    // An earlier installation's file of the same name is replaced.
    write_bytes(pc.drive('C') / "zantir" / "SHEET01.DWG", std::string(5000, 'o'));
    // Starting two folders down on C: shows that the target is not made relative to the current
    // directory.
    pc.start_in(pc.drive('C') / "work" / "sub");
    paint_user_screen();
    const screen_shot before = take_shot();
    // 'c' picks the drive, Enter with nothing typed accepts the directory ZANTIR, 'y' confirms and
    // the space leaves the closing screen. The keys have to be queued before run().
    pc.keys("c\ry ");
    EXPECT_EQ(pc.run(), 0);
    // A key left over would mean that the run asked fewer questions than expected.
    EXPECT_TRUE(pc.keyboard.keys.empty());

    expect_package_in("C:\\ZANTIR", pc.drive('A'));
    // An empty package file must still be created, not skipped.
    EXPECT_EQ(fs::file_size(host_of("C:\\ZANTIR\\SLIDE01.SLD")), 0u);
    // The 5000 bytes that stood here before must leave no tail behind the new content.
    EXPECT_EQ(fs::file_size(host_of("C:\\ZANTIR\\SHEET01.DWG")), package_content(0).size());
    // The byte comparison cannot see file modes, so the owner's execute bit is checked on its own.
    EXPECT_NE(fs::status(host_of("C:\\ZANTIR\\ORV.EXE")).permissions() & fs::perms::owner_exec, fs::perms::none);
    expect_no_leftovers(pc.drive('C') / "zantir");
    // The earlier SHEET01.DWG must be the same entry as the new copy; a second one differing only
    // in case would make 24.
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.drive('C') / "zantir"), fs::directory_iterator()),
              package_file_count);

    // The target stays current, in the install directory.
    EXPECT_EQ(dos_current_drive(), 2);
    char current[64];
    ASSERT_TRUE(dos_get_current_dir(current, sizeof current));
    EXPECT_STREQ(current, "C:\\ZANTIR");
    // The user's screen is back.
    EXPECT_EQ(take_shot().cells, before.cells);
    EXPECT_EQ(con_hardware_cursor().x, 70);
    EXPECT_EQ(con_hardware_cursor().y, 20);

    // No AUTOEXEC.BAT: the closing screen says what to add; the status text is gone.
    const screen_shot& end = pc.last_shot();
    EXPECT_TRUE(end.shows("AUTOEXEC.BAT not found"));
    // Columns 11 to 71 are 61 cells: 55 of text and six blanks.
    EXPECT_EQ(end.text(8, 11, 71), "Add the path C:\\ZANTIR to the ACAD environment variable      ");
    EXPECT_EQ(end.text(25, 40, 80), std::string(41, ' '));
    EXPECT_EQ(end.attr(40, 25), colours(black, green));
    EXPECT_EQ(end.text(1, 30, 48), "ZANTIR INSTALLATION");
}

TEST_F(installer_copy, files_of_any_size_are_copied_byte_for_byte)
{
    // Sizes around the pieces a copy reads and writes, every byte value in
    // them, each file over an earlier one of another length.
    sandbox pc(dir, "AC");
    // 65535, 65536 and 65537 lie just below, on and just above 64 KB; 200000 is three times 65536
    // plus a rest of 3392.
    for (const size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // i * 7 alone would repeat every 256 bytes, and i / 251 breaks that up. Byte 0 is 0, but
        // byte 65536 is 261 & 0xff = 5, so 64 KB pieces that are swapped or written twice do not
        // compare equal.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
        write_bytes(pc.drive('A') / "big.dwg", bytes);
        // The earlier file is longer than the new one for sizes 0 and 1 (3 bytes each) and shorter
        // for the large ones (32771 against 65536), so both shrinking and growing are covered.
        write_bytes(pc.drive('C') / "BIG.DWG", std::string(size / 2 + 3, 'o'));
        std::string reason;
        EXPECT_TRUE(copy_file("A:\\BIG.DWG", "C:\\BIG.DWG", &reason)) << reason;
        EXPECT_EQ(read_bytes(pc.drive('C') / "BIG.DWG"), bytes);
        expect_no_leftovers(pc.drive('C'));
    }
}

TEST_F(installer_copy, files_come_from_the_root_of_the_source_drive)
{
    // The source drive has to come from the program's path, in either case of letter, even when
    // the run starts on another drive, as in the first and third rows.
    struct source_case {
        const char* drives;
        const char* program;
        char source;
        const char* start;  // host folder below the sandbox
        const char* keys;
        const char* target;
    } cases[] = {
        {"ABC", "B:\\INSTALLER", 'B', "c", "c\ry ", "C:\\ZANTIR"},
        {"ACD", "C:\\TOOLS\\INSTALLER", 'C', "c/tools", "d\ry ", "D:\\ZANTIR"},
        {"ACD", "c:\\tools\\installer", 'C', "d", "d\\pkg\ry ", "D:\\PKG"},
        {"AC", "A:\\DISK\\SUB\\INSTALLER", 'A', "a/disk/sub", "c\ry ", "C:\\ZANTIR"},
    };
    for (const source_case& c : cases) {
        SCOPED_TRACE(c.program);
        // Every row gets a fresh folder, so files installed by one row cannot satisfy the checks
        // of the next.
        sandbox pc(new_folder(), c.drives);
        lay_out_package(pc.drive(c.source));
        // Decoys in the installer's own folder must not be taken.
        const fs::path own = pc.root / c.start;
        // The decoys carry the package's names in the folder the run starts in. If one were
        // copied, the comparison with the source root in expect_package_in would fail.
        for (const char* name : package_files)
            write_bytes(own / name, "decoy");
        pc.start_in(own);
        pc.keys(c.keys);
        EXPECT_EQ(pc.run(c.program), 0);
        const std::string from = std::string("from ") + c.source + ": to " + c.target;
        // The end column follows from the length: "from B: to C:\ZANTIR" has 20 characters and
        // fills columns 8 to 27.
        EXPECT_EQ(pc.shots.at(pc.shots.size() - 2).text(5, 8, 8 + int(from.size()) - 1), from);
        expect_package_in(c.target, pc.drive(c.source));
    }
}

TEST_F(installer_copy, a_directory_without_backslash_is_made_in_the_root)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    // With C:\WORK current, a directory taken as relative would turn up as C:\WORK\TOOLS, which is
    // checked below.
    pc.start_in(pc.drive('C') / "work");
    pc.keys("ctools\ry ");
    EXPECT_EQ(pc.run(), 0);
    EXPECT_TRUE(fs::is_directory(pc.drive('C') / "tools"));
    EXPECT_FALSE(fs::exists(pc.drive('C') / "work" / "tools"));
    expect_package_in("C:\\TOOLS", pc.drive('A'));
    EXPECT_TRUE(pc.last_shot().shows("Add the path C:TOOLS to the ACAD"));
}

TEST_F(installer_copy, a_directory_typed_with_the_target_drive_letter_names_it_once)
{
    // "C:\PKG" typed for drive C: is the directory C:\PKG, and so is the
    // path shown and added to C:\AUTOEXEC.BAT, never "C:C:\PKG".
    struct typed_case {
        // The first key picks the drive and the text up to Enter is the directory, so "cc:\pkg" is
        // drive C: and then "c:\pkg". After it come 'y', option 1 for AUTOEXEC.BAT and a space for
        // the last screen.
        const char* keys;
        const char* target_path;
        const char* host_dir;
    } cases[] = {
        {"cc:\\pkg\ry1 ", "C:\\PKG", "c/pkg"},
        {"dd:\\cad\\pkg\ry1 ", "D:\\CAD\\PKG", "d/cad/pkg"},
        {"cc:tools\ry1 ", "C:TOOLS", "c/tools"},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.keys);
        sandbox pc(new_folder(), "ACD");
        lay_out_package(pc.drive('A'));
        // The parent of D:\CAD\PKG exists beforehand, so only PKG itself is left to make.
        fs::create_directories(pc.drive('D') / "cad");
        install_typed(pc, c.keys, c.target_path, c.host_dir);
        EXPECT_TRUE(pc.last_shot().shows("Reboot your computer now"));
    }
}

TEST_F(installer_copy, a_directory_typed_with_another_offered_drive_installs_on_that_drive)
{
    // The drive in the directory wins over the one chosen: D:\OTHER is the
    // directory OTHER on D:, shown, made and added to C:\AUTOEXEC.BAT as
    // such; the chosen drive is left as it was.
    struct typed_case {
        const char* keys;
        const char* target_path;
        const char* host_dir;
        // The number of the drive typed in the directory, not of the one picked first: 2 is C:, 3
        // is D:, 6 is G:.
        int drive_after;
    } cases[] = {
        {"cd:\\other\ry1 ", "D:\\OTHER", "d/other", 3},
        {"dc:\\own\ry1 ", "C:\\OWN", "c/own", 2},
        {"gd:tools\ry1 ", "D:TOOLS", "d/tools", 3},
        {"cg:\\x\\y\ry1 ", "G:\\X\\Y", "g/x/y", 6},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.keys);
        sandbox pc(new_folder(), "ACDG");
        lay_out_package(pc.drive('A'));
        fs::create_directories(pc.drive('G') / "x");
        install_typed(pc, c.keys, c.target_path, c.host_dir);
        // Beside the AUTOEXEC files, only the target's folder was added.
        std::map<char, std::vector<std::string>> expected = {
            {'C', {"autoexec.bat", "autoexec.old"}}, {'D', {}}, {'G', {"x"}}};
        const std::string host_dir = c.host_dir;
        // Takes the first folder below the drive. For "d/other" find gives npos and substr runs to
        // the end, "other"; for "g/x/y" the slash is at 3, which leaves "x".
        const std::string top = host_dir.substr(2, host_dir.find('/', 2) - 2);
        auto& on_target = expected[ascii_upper(host_dir[0])];
        // For G:\X\Y the top folder was there before the run and is already listed; adding it
        // again would expect a duplicate.
        if (std::find(on_target.begin(), on_target.end(), top) == on_target.end())
            on_target.push_back(top);
        for (auto& [drive, names] : expected) {
            // The lists are compared in order, and the folder was appended at the end.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names_in(pc.drive(drive)), names) << drive;
        }
        EXPECT_EQ(dos_current_drive(), c.drive_after);
        EXPECT_TRUE(pc.last_shot().shows("Reboot your computer now"));
    }
}

TEST_F(installer_copy, status_row_shows_each_name_alone_behind_the_path)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('C'));
    // No run() takes place here, so the test sets the source drive that copy_package_file reads
    // from.
    source_drive = "C:";
    con_set_attr(colours(black, green));
    show_copy_status("C:\\ZANTIR");
    // "COPYING:  " fills columns 40 to 49 and "C:\ZANTIR\" 50 to 59, so names start at 60.
    EXPECT_EQ(con_where_x(), 60);
    EXPECT_EQ(con_where_y(), 25);
    pc.start_in(pc.drive('D'));  // somewhere to copy to: D: is absent, so C:'s root
    con_set_attr(colours(black, green));
    show_copy_status("C:\\ZANTIR");
    fs::create_directories(pc.drive('C') / "dest");
    // copy_package_file writes into the current directory; the path on the status row is only the
    // text given to show_copy_status.
    ASSERT_TRUE(dos_change_dir("C:\\DEST"));
    // The 12-character name comes first and a 7-character one follows, so letters left from a
    // longer name would show.
    for (const char* name : {"zantir-b.lsp", "orv.exe", "font01.shx", "zantir.lin"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(copy_package_file(name));
        std::string upper = name;
        for (char& ch : upper)
            ch = char(std::toupper((unsigned char)ch));
        // The row has 41 cells, 20 of them label and path: ORV.EXE needs 14 blanks behind it,
        // ZANTIR-B.LSP needs 9.
        EXPECT_EQ(screen_text(25, 40, 80), ("COPYING:  C:\\ZANTIR\\" + upper).append(41 - 20 - upper.size(), ' '));
        for (int x = 40; x <= 80; ++x)
            EXPECT_EQ(screen_attr(x, 25), colours(black, green)) << x;
        // The cursor must return to the start of the name, because the next name is written from
        // there.
        EXPECT_EQ(con_where_x(), 60);
        EXPECT_EQ(con_where_y(), 25);
    }
}

TEST_F(installer_copy, a_long_path_on_the_status_row_loses_its_left_part)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('C'));
    source_drive = "C:";
    const std::string path = "C:\\" + std::string(20, 'P') + "\\DEEPER";
    con_set_attr(colours(black, green));
    show_copy_status(path);
    const int behind = con_where_x();
    EXPECT_TRUE(copy_package_file("zantir-b.lsp"));
    const std::string row = screen_text(25, 40, 80);
    EXPECT_EQ(row.substr(0, 10), "COPYING:  ");
    const std::string shown = row.substr(10, behind - 50);
    EXPECT_EQ(shown.substr(0, 3), "...");
    // The shown part without its dots must be the exact end of the path: with 16 characters kept
    // of the 31 in path and backslash, the first 15 are put back in front and the whole must
    // match.
    EXPECT_EQ(path + "\\", path.substr(0, path.size() + 1 - (shown.size() - 3)) + shown.substr(3));
    EXPECT_EQ(screen_text(25, behind, behind + 11), "ZANTIR-B.LSP");
    EXPECT_LE(behind + 11, 80);
    // Nothing scrolled.
    EXPECT_EQ(screen_text(24), std::string(80, ' '));
}

TEST_F(installer_copy, status_row_holds_a_path_of_18_characters_and_the_longest_name)
{
    // "COPYING:  " from column 40, the path, a backslash and a name of 12
    // characters end in column 80 for a path of 18; a longer one loses its
    // left part, and the name still ends in column 80 at the latest.
    struct status_case {
        // The lengths are 9, 17, 18, 19 and 39. At 18 the row is exactly full, 10 + 18 + 1 + 12 =
        // 41 cells; 19 is the first length to be cut.
        std::string path;
        bool whole;
    } cases[] = {
        {"C:\\ZANTIR", true},
        {"C:\\" + std::string(14, 'S'), true},
        {"C:\\" + std::string(15, 'S'), true},
        {"C:\\" + std::string(16, 'T'), false},
        {"C:\\" + std::string(36, 'U'), false},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.path);
        sandbox pc(new_folder(), "AC");
        lay_out_package(pc.drive('C'));
        source_drive = "C:";
        fs::create_directories(pc.drive('C') / "dest");
        ASSERT_TRUE(dos_change_dir("C:\\DEST"));
        con_set_attr(colours(black, green));
        show_copy_status(c.path);
        const int behind = con_where_x();
        EXPECT_TRUE(copy_package_file("zantir-b.lsp"));
        const std::string row = screen_text(25, 40, 80);
        if (c.whole) {
            const std::string expected = "COPYING:  " + c.path + "\\ZANTIR-B.LSP";
            EXPECT_EQ(row, expected + std::string(41 - expected.size(), ' '));
        } else {
            // Label, dots and 16 characters of path take 10 + 3 + 16 = 29 cells, columns 40 to 68,
            // so a 12-character name runs from 69 to 80.
            EXPECT_EQ(behind, 69);
            EXPECT_EQ(row.substr(0, 13), "COPYING:  ...");
            // For the path of 19 characters this starts at offset 4: "C:\T" is dropped, and 15
            // letters and the backslash remain.
            EXPECT_EQ(row.substr(13, 16), (c.path + "\\").substr(c.path.size() + 1 - 16));
            EXPECT_EQ(row.substr(29), "ZANTIR-B.LSP");
        }
        for (int x = 40; x <= 80; ++x)
            EXPECT_EQ(screen_attr(x, 25), colours(black, green)) << x;
        EXPECT_EQ(con_where_x(), behind);
        // Writing column 80 of the bottom row could scroll the screen, and the status text would
        // then stand in row 24.
        EXPECT_EQ(screen_text(24), std::string(80, ' '));
    }
}

class installer_copy_failure : public installer_test {};

TEST_F(installer_copy_failure, a_missing_package_file_is_named_and_the_run_ends_with_status_1)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    fs::remove(pc.drive('A') / "sheet05.dwg");
    fs::remove(pc.drive('A') / "zantir-6.lsp");
    write_bytes(pc.drive('C') / "autoexec.bat", "PATH C:\\DOS\r\n");
    paint_user_screen();
    const screen_shot before = take_shot();
    pc.keys("c\ry ");
    EXPECT_EQ(pc.run(), 1);
    EXPECT_TRUE(pc.keyboard.keys.empty());
    const screen_shot& box = pc.last_shot();
    EXPECT_TRUE(box.shows("The installation is not complete"));
    EXPECT_TRUE(box.shows("SHEET05.DWG  ZANTIR-6.LSP"));
    EXPECT_TRUE(box.shows("Why: No such file or directory")) << "the first one's reason";
    EXPECT_FALSE(box.shows("AUTOEXEC.BAT"));
    EXPECT_EQ(box.attr(40, 10), colours(white, red));
    EXPECT_EQ(take_shot().cells, before.cells);
    // The others are in place; the missing ones left nothing behind.
    const fs::path target = pc.drive('C') / "zantir";
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), package_file_count - 2);
    std::string host;
    // The DOS path must translate even though the file is absent; only then does the check for
    // existence mean anything.
    ASSERT_TRUE(dos_to_host("C:\\ZANTIR\\SHEET05.DWG", host));
    EXPECT_FALSE(fs::exists(host));
    expect_no_leftovers(target);
    // The AUTOEXEC.BAT step did not run.
    EXPECT_EQ(read_bytes(pc.drive('C') / "autoexec.bat"), "PATH C:\\DOS\r\n");
    EXPECT_FALSE(fs::exists(pc.drive('C') / "autoexec.old"));
}

TEST_F(installer_copy_failure, a_hidden_or_system_file_of_a_package_name_is_not_replaced)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    const fs::path target = pc.drive('C') / "zantir";
    write_bytes(target / "SHEET05.DWG", "a hidden file of the user's");
    write_bytes(target / "ZANTIR.LIN", "a system file");
    // The length 3 stores the text "0x2" without its terminating zero. Not every file system
    // accepts user attributes, so a failure here skips the test; once this call has worked, the
    // next one must too.
    if (setxattr((target / "SHEET05.DWG").c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0)
        GTEST_SKIP() << "the file system keeps no user attributes";
    ASSERT_EQ(setxattr((target / "ZANTIR.LIN").c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
    pc.keys("c\ry ");
    EXPECT_EQ(pc.run(), 1);
    EXPECT_TRUE(pc.last_shot().shows("SHEET05.DWG  ZANTIR.LIN"));
    EXPECT_TRUE(pc.last_shot().shows("Why: Access denied: the file is hidden or a system file"));
    EXPECT_EQ(read_bytes(target / "SHEET05.DWG"), "a hidden file of the user's");
    EXPECT_EQ(read_bytes(target / "ZANTIR.LIN"), "a system file");
    // 21 files are copied and two kept, with no second entry beside a refused one under another
    // spelling.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), package_file_count);
}

TEST_F(installer_copy_failure, a_directory_that_cannot_be_made_copies_nothing)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    write_bytes(pc.drive('C') / "zantir", "a file where the directory should be");
    pc.keys("c\ry ");
    EXPECT_EQ(pc.run(), 1);
    const screen_shot& box = pc.last_shot();
    EXPECT_TRUE(box.shows("The installation is not complete"));
    EXPECT_TRUE(box.shows("The directory C:\\ZANTIR could not be made"));
    EXPECT_TRUE(box.shows("23 files"));
    EXPECT_TRUE(box.shows("Why: Not a directory")) << "a file stands where the directory should be";
    EXPECT_EQ(read_bytes(pc.drive('C') / "zantir"), "a file where the directory should be");
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.drive('C')), fs::directory_iterator()), 1);
}

TEST_F(installer_copy_failure, a_directory_on_a_drive_not_offered_makes_nothing_anywhere)
{
    // Absent drives, the source floppy and a present drive past G: are not
    // offered: the run ends at once with the box, and no folder of the PC
    // has changed.
    struct typed_case {
        const char* drives;
        const char* keys;
        const char* refused;
        const char* offered;
    } cases[] = {
        {"ACD", "cq:\\other\r", "Drive Q:", "C:  D:"},
        {"ACD", "de:\\other\r", "Drive E:", "C:  D:"},
        {"ACDH", "ch:\\other\r", "Drive H:", "C:  D:"},
        {"ACD", "ca:\\other\r", "Drive A:", "C:  D:"},
        {"ABD", "db:tools\r", "Drive B:", "D:"},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.keys);
        sandbox pc(new_folder(), c.drives);
        lay_out_package(pc.drive('A'));
        write_bytes(pc.drive('C') / "autoexec.bat", "PATH C:\\DOS\r\n");
        pc.start_in(pc.drive('D') / "work");
        paint_user_screen();
        const screen_shot before = take_shot();
        // Taken after the last change to the layout, so any difference after the run is the
        // installer's doing.
        const auto files = tree(pc.root);
        // The space is for the box. No 'y' is queued, because the confirmation must not come up.
        pc.keys(std::string(c.keys) + " ");
        EXPECT_EQ(pc.run(), 1);
        EXPECT_TRUE(pc.keyboard.keys.empty());
        const screen_shot& box = pc.last_shot();
        EXPECT_TRUE(box.shows("The installation is not complete"));
        EXPECT_TRUE(box.shows(std::string(c.refused) + " is not one of the drives offered:"));
        // The end column follows from the list: "C:  D:" has six characters and fills columns 14
        // to 19.
        EXPECT_EQ(box.text(9, 14, 13 + int(std::string(c.offered).size())), c.offered);
        EXPECT_TRUE(box.shows("Nothing was made and no file was copied"));
        EXPECT_EQ(box.attr(40, 10), colours(white, red));
        for (const screen_shot& shot : pc.shots)
            EXPECT_FALSE(shot.shows("Do you wish to continue?"));
        EXPECT_EQ(tree(pc.root), files);
        EXPECT_EQ(take_shot().cells, before.cells);
        // D: was current at the start and must stay so, whichever drive was picked.
        EXPECT_EQ(dos_current_drive(), 3);
    }
}

TEST_F(installer_copy_failure, a_full_target_gives_the_box_and_no_partial_file)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    fs::create_directories(pc.drive('C') / "zantir");
    // Every write to /dev/full fails for lack of space, so this one name behaves like a full disk
    // while the others copy normally.
    fs::create_symlink("/dev/full", pc.drive('C') / "zantir" / "SHEET03.DWG");
    pc.keys("c\ry ");
    EXPECT_EQ(pc.run(), 1);
    EXPECT_TRUE(pc.last_shot().shows("This file was not copied:"));
    EXPECT_TRUE(pc.last_shot().shows("SHEET03.DWG"));
    // The link must be neither replaced by a regular file nor removed after the failed write, and
    // it is one of the entries counted below.
    EXPECT_TRUE(fs::is_symlink(pc.drive('C') / "zantir" / "SHEET03.DWG"));
    expect_no_leftovers(pc.drive('C') / "zantir");
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.drive('C') / "zantir"), fs::directory_iterator()),
              package_file_count);
}

TEST_F(installer_copy_failure, a_write_failing_part_way_leaves_nothing_under_the_name)
{
    // Each failure point in the copy of one file: the file is not left
    // half-written, and an earlier file of that name is kept.
    for (long n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        sandbox pc(new_folder(), "AC");
        lay_out_package(pc.drive('C'));
        write_bytes(pc.drive('C') / "dest" / "SHEET09.DWG", "earlier");
        source_drive = "C:";
        ASSERT_TRUE(dos_change_dir("C:\\DEST"));
        // Set only now, so that the setup above is not what fails.
        dos_fail_nth_operation(n);
        const bool copied = copy_package_file("sheet09.dwg");
        // Switched off before the checks, in case the copy ended before reaching operation n.
        dos_fail_nth_operation(0);
        const std::string now = read_bytes(pc.drive('C') / "dest" / "SHEET09.DWG");
        // Never a part of the file; a copy that is in place but whose
        // folder could not be synced is reported as failed.
        if (copied) {
            EXPECT_EQ(now, package_content(9));
        } else {
            EXPECT_TRUE(now == "earlier" || now == package_content(9));
        }
        expect_no_leftovers(pc.drive('C') / "dest");
    }
}

}  // namespace
