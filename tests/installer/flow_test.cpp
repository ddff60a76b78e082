// The run of the installer against the headless screen: the drive and
// directory prompts, the confirmation, and the end of a declined run.
#include "sandbox.h"

namespace {

// Every cell a letter in the user's colours, and the cursor somewhere, so
// that putting the user's screen back shows.
void paint_user_screen()
{
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            // Letters step by 7 along a row and by 1 down a column, modulo 26, so neighbours
            // differ: (1,1) gives 8, an 'i', and (2,1) gives 15, a 'p'. A screen put back one cell
            // off would not compare equal.
            const uint8_t cell[2] = {static_cast<uint8_t>('a' + (x * 7 + y) % 26), 0x1e};
            con_write_cells(x, y, x, y, cell);
        }
    // The tests look for the hardware cursor at exactly this place after the run.
    con_goto(5, 7);
}

class installer_drive_prompt : public installer_test {};

TEST_F(installer_drive_prompt, offers_the_present_hard_drives_centred_on_row_15)
{
    // column is where labels starts, centred as 40 minus half the length: "C:" gives 40 - 1 = 39,
    // and the 18 characters for C: to G: give 40 - 9 = 31. Without C: the two blanks before D:
    // remain and count towards the length, so "  D:" starts at 38.
    struct drive_case {
        const char* drives;
        const char* labels;
        int column;
        char key;
    } cases[] = {
        {"AC", "C:", 39, 'c'},
        {"ACDEFG", "C:  D:  E:  F:  G:", 31, 'g'},
        {"ADEFG", "  D:  E:  F:  G:", 32, 'e'},
        {"ACH", "C:", 39, 'C'},  // H: and later drives are never offered
        {"AD", "  D:", 38, 'd'},
    };
    for (const drive_case& c : cases) {
        SCOPED_TRACE(c.drives);
        sandbox pc(new_folder(), c.drives);
        lay_out_package(pc.drive('A'));
        // Three prompts are answered: the drive letter, Return for the default directory, and n to
        // decline.
        pc.keys(std::string(1, c.key) + "\rn");
        EXPECT_EQ(pc.run(), 0);
        const screen_shot& prompt = pc.shots.at(0);
        const int length = int(std::string(c.labels).size());
        EXPECT_EQ(prompt.text(15, c.column, c.column + length - 1), c.labels);
        // The rest of columns 19 to 59 must be blank. For "C:" at 39 that is 20 cells to the left,
        // 19 to 38, and 19 to the right, 41 to 59.
        EXPECT_EQ(prompt.text(15, 19, c.column - 1), std::string(c.column - 19, ' '));
        EXPECT_EQ(prompt.text(15, c.column + length, 59), std::string(59 - c.column - length + 1, ' '));
        // attr() takes the column first, while text() takes the row first.
        EXPECT_EQ(prompt.attr(c.column + length - 1, 15), colours(white, red));
        const std::string target = std::string(1, char(std::toupper(c.key))) + ":\\ZANTIR";
        const std::string row5 = "from A: to " + target;
        EXPECT_EQ(pc.last_shot().text(5, 8, 8 + int(row5.size()) - 1), row5);
    }
}

TEST_F(installer_drive_prompt, screen_has_title_footer_and_drive_box)
{
    sandbox pc(dir, "AC");
    pc.keys("c\rn");
    pc.run();
    const screen_shot& s = pc.shots.at(0);
    EXPECT_EQ(s.text(1, 30, 48), "ZANTIR INSTALLATION");
    for (int x : {1, 30, 80}) {
        EXPECT_EQ(s.attr(x, 1), colours(black, green));
        EXPECT_EQ(s.attr(x, 25), colours(black, green));
    }
    EXPECT_NE(s.text(25, 3, 38), std::string(36, ' '));          // the footer notice...
    EXPECT_EQ(s.text(25, 39, 80), std::string(42, ' '));          // ...leaves room for the status text,
                                                                  // with a blank before it
    EXPECT_EQ(s.text(25, 1, 2), "  ");
    EXPECT_EQ(s.text(10, 20, 58), "You must install ZANTIR to a hard drive");
    EXPECT_EQ(s.attr(20, 10), colours(yellow, red));
    EXPECT_EQ(s.text(12, 30, 49), "Select drive letter:");
    // Two opposite corners fix the box at columns 18 to 60 and rows 9 to 16; its shadow starts one
    // cell in, in column 61 from row 10 and in row 17 from column 19.
    EXPECT_EQ(s.attr(18, 9), colours(yellow, red));
    EXPECT_EQ(s.attr(60, 16), colours(yellow, red));
    EXPECT_EQ(s.attr(61, 10), 0x07);  // shadow
    EXPECT_EQ(s.attr(19, 17), 0x07);
    // The shift leaves the background half of the attribute, so the text colour of the desktop is
    // not pinned down.
    EXPECT_EQ(s.attr(62, 10) >> 4, light_grey);  // desktop
    EXPECT_EQ(s.attr(1, 2) >> 4, light_grey);
    EXPECT_EQ(s.attr(80, 24) >> 4, light_grey);
}

TEST_F(installer_drive_prompt, other_keys_do_nothing_and_make_no_sound)
{
    sandbox pc(dir, "ACE");
    pc.keyboard.push_text("dDx1 ");
    pc.keyboard.push_extended(0x48);  // Up
    pc.keyboard.push_key(0);
    pc.keyboard.push_text("e\rn");
    EXPECT_EQ(pc.run(), 0);
    EXPECT_TRUE(pc.keyboard.tones.empty());
    EXPECT_EQ(pc.keyboard.bells, 0);
    // Every key up to "e" was read at the drive prompt, which stayed as it was.
    ASSERT_EQ(pc.shots.size(), 11u);
    // Nine keys go to the drive prompt: five characters, the 0 and 48h of Up, the lone 0, and e.
    // They give shots 0 to 8; Return and n give the last two of the eleven.
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(pc.shots[i].cells, pc.shots[0].cells) << i;
    EXPECT_TRUE(pc.last_shot().shows("from A: to E:\\ZANTIR"));
}

TEST_F(installer_drive_prompt, a_scan_code_equal_to_a_drive_key_chooses_that_drive)
{
    struct scan_case {
        int scan;
        const char* chosen;
    } cases[] = {
        {0x44, "D:"},  // F10 is 44h, "D"
        {0x63, "C:"},  // Ctrl-F6 is 63h, "c"
        {0x64, "D:"},  // Ctrl-F7 is 64h, "d"
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.chosen);
        sandbox pc(new_folder(), "ACD");
        // The key arrives as a 0 and then the scan code. The 0 chooses nothing and the prompt
        // reads on, taking the scan code as if it were a typed character.
        pc.keyboard.push_extended(static_cast<uint8_t>(c.scan));
        pc.keys("\rn");
        EXPECT_EQ(pc.run(), 0);
        EXPECT_TRUE(pc.last_shot().shows(std::string("from A: to ") + c.chosen + "\\ZANTIR"));
    }
}

TEST_F(installer_drive_prompt, without_a_hard_drive_it_says_so_and_ends_with_status_1)
{
    // B alone does not count as a hard drive, and H lies beyond the last letter offered.
    for (const char* drives : {"A", "AB", "AH"}) {
        SCOPED_TRACE(drives);
        sandbox pc(new_folder(), drives);
        // Without C the sandbox starts in its root, which is no mapped drive, so the start is
        // moved to A. This comes before the painting because start_in() resets the console.
        pc.start_in(pc.drive('A'));
        paint_user_screen();
        const screen_shot before = take_shot();
        pc.keys("c");
        EXPECT_EQ(pc.run(), 1);
        ASSERT_EQ(pc.shots.size(), 1u);
        EXPECT_TRUE(pc.last_shot().shows("No hard drive was found"));
        EXPECT_EQ(take_shot().cells, before.cells);
        EXPECT_EQ(con_hardware_cursor().x, 5);
        EXPECT_EQ(con_hardware_cursor().y, 7);
        EXPECT_EQ(dos_current_drive(), 0);
    }
}

class installer_directory_prompt : public installer_test {};

TEST_F(installer_directory_prompt, shows_the_field_and_reads_the_line_there)
{
    sandbox pc(dir, "AC");
    // c picks the drive, so the directory line is ab. Shot 1 waits for its first character, shot 2
    // for the second, and shot 3 is taken with both echoed.
    pc.keys("cab\rn");
    pc.run();
    const screen_shot& s = pc.shots.at(1);  // waiting for the first character
    EXPECT_EQ(s.text(10, 24, 54), "Enter a directory to install to");
    EXPECT_EQ(s.attr(24, 10), colours(yellow, red));
    EXPECT_EQ(s.text(12, 25, 54), "<RETURN> for default directory");
    EXPECT_EQ(s.attr(25, 12), colours(yellow, red));
    EXPECT_EQ(s.text(14, 19, 25), "\\ZANTIR");
    EXPECT_EQ(s.attr(19, 14), colours(white, red));
    EXPECT_EQ(s.text(15, 18, 60), " " + std::string(41, ' ') + " ");
    EXPECT_EQ(s.attr(18, 15), colours(white, red));
    for (int x = 19; x <= 59; ++x)
        EXPECT_EQ(s.attr(x, 15), colours(white, black)) << x;
    EXPECT_EQ(s.attr(60, 15), colours(white, red));
    EXPECT_EQ(s.text(12, 19, 59).find("Select"), std::string::npos);
    EXPECT_EQ(s.cursor.x, 19);
    EXPECT_EQ(s.cursor.y, 15);
    // The echo is in the field's colours.
    const screen_shot& typed = pc.shots.at(3);
    EXPECT_EQ(typed.text(15, 19, 20), "ab");
    EXPECT_EQ(typed.attr(19, 15), colours(white, black));
    EXPECT_EQ(typed.cursor.x, 21);
}

TEST_F(installer_directory_prompt, the_line_becomes_the_install_directory)
{
    const std::string long_line(40, 'q');
    struct line_case {
        std::string typed;
        std::string install_dir;
    } cases[] = {
        {"", "\\ZANTIR"},
        {"\\tools\\cad", "\\TOOLS\\CAD"},
        {"tools", "TOOLS"},
        {"  ", "  "},            // a line of blanks is not empty
        {"abx\b", "AB"},         // Backspace takes the last character back
        {long_line, std::string(37, 'Q')},  // at most 37 characters are taken
        {"\\Zantir", "\\ZANTIR"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.typed);
        sandbox pc(new_folder(), "AC");
        pc.keys("c" + c.typed + "\rn");
        EXPECT_EQ(pc.run(), 0);
        const screen_shot& s = pc.last_shot();
        // The line follows the drive as typed, apart from case: tools gives C:TOOLS, with no
        // backslash put in.
        const std::string row5 = "from A: to C:" + c.install_dir;
        EXPECT_EQ(s.text(5, 8, 8 + int(row5.size()) - 1), row5);
        // The row has 66 cells, columns 8 to 73. \ZANTIR fills it exactly, 17 + 7 + 42; \TOOLS\CAD
        // makes 69 and loses the last 3; TOOLS makes 64 and leaves 2 blanks.
        const std::string row7 =
            ("If the directory " + c.install_dir + " does not exist, a new one will be created").substr(0, 66);
        EXPECT_EQ(s.text(7, 8, 73), row7 + std::string(66 - row7.size(), ' '));
    }
}

class installer_confirmation : public installer_test {};

TEST_F(installer_confirmation, box_texts_and_long_directories_cut_at_its_border)
{
    sandbox pc(dir, "AC");
    pc.keys("c" + std::string(37, 'w') + "\rn");
    pc.run();
    const screen_shot& s = pc.last_shot();
    EXPECT_EQ(s.text(4, 8, 72), "The following process will copy all of the necessary ZANTIR files");
    EXPECT_EQ(s.text(9, 8, 52), "Any existing ZANTIR files will be overwritten");
    EXPECT_EQ(s.text(11, 8, 37), "Do you wish to continue? (Y/N)");
    for (int y = 3; y <= 12; ++y) {
        EXPECT_EQ(s.attr(6, y), colours(white, blue)) << y;
        EXPECT_EQ(s.attr(74, y), colours(white, blue)) << y;
        EXPECT_EQ(s.ch(74, y), ' ') << y;
    }
    EXPECT_EQ(s.attr(75, 4), 0x07);
    EXPECT_EQ(s.attr(7, 13), 0x07);
    // The expected text is 17 + 37 + 15 = 69 characters, so the cut at 66 drops its last three.
    EXPECT_EQ(s.text(7, 8, 73), ("If the directory " + std::string(37, 'W') + " does not exist").substr(0, 66));
    EXPECT_EQ(s.attr(1, 14) >> 4, light_grey);  // the drive box is gone
    EXPECT_EQ(s.text(15, 19, 59).find("C:"), std::string::npos);
}

TEST_F(installer_confirmation, only_lower_case_y_and_n_answer)
{
    sandbox pc(dir, "AC");
    pc.keys("c\rYNqn");
    EXPECT_EQ(pc.run(), 0);
    EXPECT_EQ(pc.keyboard.tones.size(), 2u);  // N and q; the first refused key is silent
    // Had Y or N been taken as an answer, the keys after it would still be waiting here.
    EXPECT_TRUE(pc.keyboard.keys.empty());
}

TEST_F(installer_confirmation, answer_n_puts_everything_back_and_writes_nothing)
{
    struct start_case {
        const char* drives;
        const char* host_dir;  // below the sandbox
        int drive;
        const char* directory;
    } cases[] = {
        {"AC", "c/work", 2, "C:\\WORK"},
        {"ACD", "d/x/y", 3, "D:\\X\\Y"},
        {"ACDE", "a", 0, "A:\\"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.host_dir);
        sandbox pc(new_folder(), c.drives);
        lay_out_package(pc.drive('A'));
        write_bytes(pc.drive('C') / "autoexec.bat", "PATH C:\\DOS\r\n");
        pc.start_in(pc.root / c.host_dir);
        paint_user_screen();
        const screen_shot before = take_shot();
        // Taken once the start folder exists: start_in() creates it, and it would otherwise count
        // as a difference. The map holds paths and bytes, so new, removed and altered files all
        // show.
        const auto files = tree(pc.root);
        pc.keys("c\\new\rn");
        EXPECT_EQ(pc.run(), 0);
        EXPECT_EQ(take_shot().cells, before.cells);
        EXPECT_EQ(con_hardware_cursor().x, 5);
        EXPECT_EQ(con_hardware_cursor().y, 7);
        EXPECT_EQ(con_attr(), 0x07);
        EXPECT_EQ(dos_current_drive(), c.drive);
        char dir[256];
        ASSERT_TRUE(dos_get_current_dir(dir, sizeof dir));
        EXPECT_STREQ(dir, c.directory);
        EXPECT_EQ(tree(pc.root), files);
        EXPECT_TRUE(pc.keyboard.keys.empty());
    }
}

TEST_F(installer_confirmation, a_long_start_directory_is_kept_whole)
{
    sandbox pc(dir, "AC");
    // In DOS form this is 3 + 60 + 1 + 70 = 134 characters, with parts far longer than 8.3 names,
    // so a short path buffer on the way would cut it.
    const std::string deep = "c/" + std::string(60, 'l') + "/" + std::string(70, 'm');
    pc.start_in(pc.root / deep);
    pc.keys("c\rn");
    EXPECT_EQ(pc.run(), 0);
    std::vector<char> current(512);
    ASSERT_TRUE(dos_get_current_dir(current.data(), current.size()));
    EXPECT_EQ(std::string(current.data()), "C:\\" + std::string(60, 'L') + "\\" + std::string(70, 'M'));
}

}  // namespace
