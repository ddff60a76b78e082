// C:\AUTOEXEC.BAT: the automatic edit byte for byte, its failures, and the
// screens around it.
#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "sandbox.h"

namespace {

// Shared set-up of the tests that call the edit and its screens directly. bat and old are built
// from pc, so pc has to stay declared before them: members are initialised in the order of
// declaration.
class autoexec : public installer_test {
protected:
    sandbox pc{dir, "AC"};
    fs::path bat = pc.drive('C') / "autoexec.bat";
    fs::path old = pc.drive('C') / "autoexec.old";

    // The screen as the installation flow leaves it for these boxes.
    void desktop()
    {
        // The order matters: the grey fill covers the whole screen first, and the green bars of
        // rows 1 and 25 then go over it. Tests look for these colours again to prove that a box
        // left its surroundings alone.
        clear_area(1, 1, 80, 25, colours(black, light_grey));
        clear_area(1, 1, 80, 1, colours(black, green));
        clear_area(1, 25, 80, 25, colours(black, green));
    }
};

// One edit: the bytes of the file before, the exact bytes expected after, and the path to add.
// Rows that leave out the last field get C:\ZANTIR.
struct edit_case {
    const char* name;
    std::string before;
    std::string after;
    std::string target = "C:\\ZANTIR";
};

// A line of exactly 300 characters that ends in tail. "SET LONG=" takes 9, so a tail of " PATH"
// (5) leaves 286 x's in between. The tail must not exceed 291 characters, or the unsigned count
// wraps around.
std::string line300(const std::string& tail)
{
    return "SET LONG=" + std::string(300 - 9 - tail.size(), 'x') + tail;
}

// The rows spell out the rule: a line with SET ACAD= or PATH anywhere in it, in either case, gets
// ";" and the path at its end, once, unless the path already occurs in it, even as the start of a
// longer name such as C:\ZANTIR2. Without such a line a SET ACAD= line goes in front. An extended
// last line gains a line end, an unchanged open one stays open. The failure point test takes row 6
// by its index, so new rows belong at the end.
const edit_case edit_cases[] = {
    {"path line", "PATH C:\\DOS\r\n", "PATH C:\\DOS;C:\\ZANTIR\r\n"},
    {"lower-case set acad", "set acad=c:\\acad\r\n", "set acad=c:\\acad;C:\\ZANTIR\r\n"},
    {"empty set acad", "SET ACAD=\r\n", "SET ACAD=;C:\\ZANTIR\r\n"},
    {"already there in another case", "SET ACAD=c:\\zantir\r\nPATH C:\\DOS\r\n",
     "SET ACAD=c:\\zantir\r\nPATH C:\\DOS;C:\\ZANTIR\r\n"},
    {"a longer path beginning with it", "PATH C:\\ZANTIR2\r\n", "PATH C:\\ZANTIR2\r\n"},
    {"remark mentioning path", "REM the path comes later\r\nECHO OFF\r\n",
     "REM the path comes later;C:\\ZANTIR\r\nECHO OFF\r\n"},
    {"path without set acad", "@ECHO OFF\r\nPATH C:\\DOS;C:\\WINDOWS\r\nPROMPT $P$G\r\n",
     "@ECHO OFF\r\nPATH C:\\DOS;C:\\WINDOWS;C:\\ZANTIR\r\nPROMPT $P$G\r\n"},
    {"set path=", "SET PATH=C:\\DOS\r\n", "SET PATH=C:\\DOS;C:\\ZANTIR\r\n"},
    {"set acad without path", "SET ACAD=C:\\ACAD\r\nECHO hello\r\n", "SET ACAD=C:\\ACAD;C:\\ZANTIR\r\nECHO hello\r\n"},
    {"neither", "@ECHO OFF\r\nPROMPT $P$G\r\n", "SET ACAD=C:\\ZANTIR\r\n@ECHO OFF\r\nPROMPT $P$G\r\n"},
    {"neither, last line open", "ECHO OFF", "SET ACAD=C:\\ZANTIR\r\nECHO OFF"},
    {"empty file", "", "SET ACAD=C:\\ZANTIR\r\n"},
    {"changed last line without newline", "ECHO OFF\r\nPATH C:\\DOS", "ECHO OFF\r\nPATH C:\\DOS;C:\\ZANTIR\r\n"},
    {"unchanged last line without newline", "PATH C:\\DOS\r\nECHO OFF", "PATH C:\\DOS;C:\\ZANTIR\r\nECHO OFF"},
    {"ctrl-z at the end", "PATH C:\\DOS\r\n\x1a", "PATH C:\\DOS;C:\\ZANTIR\r\n"},
    {"line feeds alone", "PATH C:\\DOS\nECHO OFF\n", "PATH C:\\DOS;C:\\ZANTIR\r\nECHO OFF\r\n"},
    {"empty lines kept", "\r\n\r\nPATH X\r\n\r\n", "\r\n\r\nPATH X;C:\\ZANTIR\r\n\r\n"},
    {"300 characters, match far in", line300(" PATH") + "\r\nECHO\r\n", line300(" PATH") + ";C:\\ZANTIR\r\nECHO\r\n"},
    {"300 characters, no match", "PATH A\r\n" + line300("") + "\r\n", "PATH A;C:\\ZANTIR\r\n" + line300("") + "\r\n"},
    {"300 characters, match at 99", "SET ACAD=" + std::string(90, 'y') + "PATH" + std::string(197, 'z') + "\r\n",
     "SET ACAD=" + std::string(90, 'y') + "PATH" + std::string(197, 'z') + ";C:\\ZANTIR\r\n"},
    {"target without backslash", "PATH C:\\DOS\r\n", "PATH C:\\DOS;C:TOOLS\r\n", "C:TOOLS"},
    {"other drive", "SET ACAD=C:\\ACAD\r\n", "SET ACAD=C:\\ACAD;E:\\CAD\\ZANTIR\r\n", "E:\\CAD\\ZANTIR"},
};

TEST_F(autoexec, update_extends_the_settings_byte_for_byte)
{
    for (const edit_case& c : edit_cases) {
        SCOPED_TRACE(c.name);
        write_bytes(bat, c.before);
        EXPECT_TRUE(update_autoexec(c.target));
        EXPECT_EQ(read_bytes(bat), c.after);
        // The backup is the raw old file, with its bare line feeds and Ctrl-Z, and it replaces the
        // one left by the previous row.
        EXPECT_EQ(read_bytes(old), c.before);
    }
}

TEST_F(autoexec, a_second_run_with_the_same_path_changes_nothing)
{
    for (const edit_case& c : edit_cases) {
        SCOPED_TRACE(c.name);
        write_bytes(bat, c.before);
        ASSERT_TRUE(update_autoexec(c.target));
        const std::string first = read_bytes(bat);
        ASSERT_TRUE(update_autoexec(c.target));
        // Every setting holds the path now; only text-mode line ends and a
        // trailing Ctrl-Z were normalised by the first run.
        EXPECT_EQ(read_bytes(bat), first);
        // The second run makes its backup although it has nothing to add, so the backup now holds
        // the result of the first run and the original bytes are gone.
        EXPECT_EQ(read_bytes(old), first);
    }
}

// The lines of a file as text mode reads it: CR dropped, Ctrl-Z ends the data.
std::vector<std::string> text_lines(const std::string& bytes, bool& open_end)
{
    std::vector<std::string> lines;
    std::string line;
    open_end = false;
    for (char c : bytes) {
        if (c == '\x1a')
            break;
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Only text after the last line feed makes an open end: "A\r\nB" gives A and B with open_end
    // true, "A\r\n" gives A alone with open_end false.
    if (!line.empty()) {
        lines.push_back(line);
        open_end = true;
    }
    return lines;
}

std::string upper(std::string s)
{
    // The cast is needed because the generated lines carry bytes from 0x80 to 0xff; as a negative
    // char they would be outside what toupper accepts.
    for (char& c : s)
        c = char(std::toupper((unsigned char)c));
    return s;
}

// Compares the edit with a second, simple statement of its rule on 200 random files. Each round
// checks the backup, then the line ends of the result, then its lines one by one against those of
// the original.
TEST_F(autoexec, generated_files_keep_their_lines_and_extend_exactly_the_settings)
{
    // The fixed seed makes a failing round come back on the next run; the trace names its number.
    std::mt19937 random(20261220);
    // Besides real settings the list has near misses. SET ACADX=1, SETACAD=1 and P A T H must stay
    // as they are, REM no path here counts as a setting, path=c:\zantir2 already contains the
    // target, and C:\ZANTIR\START contains it without being a setting.
    const std::vector<std::string> pieces = {
        "PATH C:\\DOS", "path c:\\windows;c:\\util", "SET ACAD=C:\\ACAD", "set acad=", "REM no path here",
        "@ECHO OFF", "PROMPT $P$G", "SET TEMP=C:\\TEMP", "C:\\ZANTIR\\START", "LH MOUSE", "SET ACADX=1",
        "PATH C:\\ZANTIR", "path=c:\\zantir2", "SET Acad=c:\\old", "ECHO   ", "", "SETACAD=1", "P A T H",
    };
    const std::string target = "C:\\ZANTIR";
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::string original;
        const int count = std::uniform_int_distribution<>(0, 12)(random);
        for (int i = 0; i < count; ++i) {
            std::string line = pieces[random() % pieces.size()];
            if (random() % 4 == 0)  // long lines, the setting far in or not at all
                line = std::string(std::uniform_int_distribution<>(90, 400)(random), 'q') + line;
            // One line in five ends in a byte above 0x7f, which has to come through the edit
            // unchanged.
            if (random() % 5 == 0)
                line += std::string(1, char(std::uniform_int_distribution<>(0x80, 0xff)(random)));
            original += line;
            const bool last = i == count - 1;
            const int end = random() % 6;
            if (!(last && end == 0))
                original += end == 1 ? "\n" : "\r\n";
        }
        if (random() % 5 == 0)
            original += "\x1a";
        write_bytes(bat, original);
        ASSERT_TRUE(update_autoexec(target));
        EXPECT_EQ(read_bytes(old), original);

        const std::string now = read_bytes(bat);
        // Whatever mix of line ends went in, the result has CR and LF only as pairs and no Ctrl-Z.
        for (size_t i = 0; i < now.size(); ++i) {
            ASSERT_NE(now[i], '\x1a');
            if (now[i] == '\n') {
                ASSERT_TRUE(i > 0 && now[i - 1] == '\r') << "a line feed without its carriage return";
            }
            if (now[i] == '\r') {
                ASSERT_TRUE(i + 1 < now.size() && now[i + 1] == '\n');
            }
        }
        bool old_open, new_open;
        std::vector<std::string> before = text_lines(original, old_open);
        std::vector<std::string> after = text_lines(now, new_open);
        auto is_setting = [](const std::string& line) {
            const std::string u = upper(line);
            return u.find("SET ACAD=") != std::string::npos || u.find("PATH") != std::string::npos;
        };
        // With no setting in the file the edit puts one line in front. It is checked and taken off
        // here, so that line i of the result again stands against line i of the original. This
        // also covers the empty file, where that line is the whole result.
        const bool any_setting = std::any_of(before.begin(), before.end(), is_setting);
        if (!any_setting) {
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.front(), "SET ACAD=" + target);
            after.erase(after.begin());
        }
        ASSERT_EQ(after.size(), before.size());
        bool last_extended = false;
        for (size_t i = 0; i < before.size(); ++i) {
            // The target is in capitals already, so raising the line alone makes the search ignore
            // case. PATH C:\ZANTIR and path=c:\zantir2 both count as holding it.
            const bool extend = is_setting(before[i]) && upper(before[i]).find(target) == std::string::npos;
            EXPECT_EQ(after[i], extend ? before[i] + ";" + target : before[i]) << i;
            // After the loop this holds the answer for the last line, which decides how the file
            // must end.
            last_extended = extend;
        }
        if (!before.empty()) {
            // Extending the last line also closes it with CR LF, so the file ends open only if it
            // did before and its last line was left alone.
            EXPECT_EQ(new_open, old_open && !last_extended);
        }
    }
}

TEST_F(autoexec, found_box_offers_two_options)
{
    desktop();
    write_bytes(bat, "PATH C:\\DOS\r\n");
    // The 2 chooses the manual edit and the space answers the closing screen. The first shot
    // therefore still shows the box with the two options.
    pc.keys("2 ");
    autoexec_found("C:\\ZANTIR");
    const screen_shot& s = pc.shots.at(0);
    // text takes the row first and then the first and last column, while attr and ch take the
    // column first and then the row.
    EXPECT_EQ(s.text(4, 29, 50), "AUTOEXEC.BAT was found");
    EXPECT_EQ(s.text(6, 8, 73), "The ACAD environment variable must have C:\\ZANTIR added to it" + std::string(5, ' '));
    // The words before the path fill 40 columns from column 8, so the nine characters of C:\ZANTIR
    // stand in columns 48 to 56. The cells on both sides prove that the yellow starts and stops
    // exactly there.
    EXPECT_EQ(s.attr(47, 6), colours(white, blue));
    EXPECT_EQ(s.attr(48, 6), colours(yellow, blue));
    EXPECT_EQ(s.attr(56, 6), colours(yellow, blue));
    EXPECT_EQ(s.attr(57, 6), colours(white, blue));
    EXPECT_EQ(s.text(9, 8, 33), "Choose one of two options:");
    EXPECT_EQ(s.text(11, 10, 45), "1  Modify AUTOEXEC.BAT automatically");
    EXPECT_EQ(s.text(12, 10, 47), "2  I will modify AUTOEXEC.BAT manually");
    EXPECT_EQ(s.attr(10, 11), colours(yellow, blue));
    EXPECT_EQ(s.attr(10, 12), colours(yellow, blue));
    EXPECT_EQ(s.attr(13, 11), colours(white, blue));
    EXPECT_EQ(s.attr(6, 13), colours(white, blue));
    // 0x07, light grey on black, is the shadow: one column to the right of the box and one row
    // below it.
    EXPECT_EQ(s.attr(75, 4), 0x07);
    EXPECT_EQ(s.attr(7, 14), 0x07);
}

TEST_F(autoexec, option_1_edits_and_asks_for_a_reboot)
{
    desktop();
    write_bytes(bat, "PATH C:\\DOS\r\n");
    // The 3 is no option and must be passed over; the 1 behind it starts the edit and the space
    // leaves the last screen.
    pc.keys("31 ");
    autoexec_found("C:\\ZANTIR");
    EXPECT_EQ(read_bytes(bat), "PATH C:\\DOS;C:\\ZANTIR\r\n");
    EXPECT_EQ(read_bytes(old), "PATH C:\\DOS\r\n");
    const screen_shot& s = pc.last_shot();
    EXPECT_EQ(s.text(8, 30, 50), "Installation COMPLETE");
    EXPECT_EQ(s.attr(42, 8), colours(white, blue));
    EXPECT_EQ(s.attr(43, 8), colours(white + blinking, blue));
    // The same colours as a plain number: 0x80 for blinking, 0x10 for the blue background and 0x0f
    // for white. This would notice a wrong value behind the names, which the line above cannot.
    EXPECT_EQ(s.attr(50, 8), 0x9f);
    EXPECT_EQ(s.text(10, 28, 51), "Reboot your computer now");
    EXPECT_FALSE(s.shows("Modify your"));
    EXPECT_EQ(s.text(15, 29, 50), "Your prototype drawing");
    EXPECT_EQ(s.text(16, 28, 52), "must be changed to ZANTIR");
    EXPECT_EQ(s.attr(47, 16), colours(yellow, red));
    EXPECT_EQ(s.attr(27, 16), colours(white, red));
    EXPECT_FALSE(s.shows("AUTOEXEC.BAT was found"));
    // Rows 20 to 24 are where the reminder box and its shadow go after a manual edit; after an
    // automatic one they must stay blank.
    for (int y = 20; y <= 24; ++y)
        EXPECT_EQ(s.text(y), std::string(80, ' ')) << y;
    EXPECT_EQ(s.text(1, 1, 1), " ");
    EXPECT_EQ(s.attr(1, 25), colours(black, green));
}

// The closing screens of the manual edit: the reminder below the boxes.
void expect_manual_screens(const screen_shot& s, const std::string& target = "C:\\ZANTIR")
{
    EXPECT_EQ(s.text(10, 23, 57), "Modify your AUTOEXEC.BAT and reboot");
    EXPECT_FALSE(s.shows("Reboot your computer now"));
    EXPECT_TRUE(s.shows("Installation COMPLETE"));
    EXPECT_TRUE(s.shows("must be changed to ZANTIR"));
    // Half the width of the reminder box, which is centred on column 40. For a path of 9
    // characters it is (9 + 53) / 2 = 31: the box spans columns 9 to 71, the text starts in column
    // 42 - 31 = 11 and the path in column 58 - 31 = 27. The division rounds down, so 10 characters
    // give 31 too.
    const int a = (int(target.size()) + 53) / 2;
    const std::string reminder = "Remember to add " + target + " to the ACAD environment variable";
    EXPECT_EQ(s.text(21, 42 - a, 42 - a + int(reminder.size()) - 1), reminder);
    EXPECT_EQ(s.text(22, 34, 45), "and the PATH");
    EXPECT_EQ(s.attr(40 - a, 20), colours(white, red));
    EXPECT_EQ(s.attr(40 + a, 23), colours(white, red));
    EXPECT_EQ(s.attr(58 - a, 21), colours(yellow, red));
    EXPECT_EQ(s.attr(41 + a, 21), 0x07);  // shadow
    EXPECT_EQ(s.attr(41 - a, 24), 0x07);
}

TEST_F(autoexec, option_2_leaves_both_files_and_shows_the_reminder)
{
    desktop();
    write_bytes(bat, "PATH C:\\DOS\r\n");
    write_bytes(old, "an older backup");
    pc.keys("2 ");
    autoexec_found("C:\\ZANTIR");
    EXPECT_EQ(read_bytes(bat), "PATH C:\\DOS\r\n");
    EXPECT_EQ(read_bytes(old), "an older backup");
    const screen_shot& s = pc.last_shot();
    expect_manual_screens(s);
    // For a 9-character path the box spans (9,20)-(71,23).
    EXPECT_EQ(s.attr(8, 21) >> 4, light_grey);
    EXPECT_EQ(s.attr(9, 21), colours(white, red));
    EXPECT_EQ(s.attr(71, 21), colours(white, red));
    EXPECT_EQ(s.attr(72, 21), 0x07);
    EXPECT_EQ(s.text(21, 11, 26), "Remember to add ");
}

// A directory in the place of the backup makes its creation fail. Without a backup the file must
// not be touched, and the user gets the manual screens although option 1 was chosen.
TEST_F(autoexec, a_backup_that_cannot_be_made_leaves_the_file_untouched)
{
    desktop();
    write_bytes(bat, "PATH C:\\DOS\r\nSET ACAD=C:\\ACAD\r\n");
    fs::create_directory(old);  // C:\AUTOEXEC.OLD cannot be created
    pc.keys("1 ");
    autoexec_found("C:\\ZANTIR");
    EXPECT_EQ(read_bytes(bat), "PATH C:\\DOS\r\nSET ACAD=C:\\ACAD\r\n");
    EXPECT_TRUE(fs::is_directory(old));
    expect_manual_screens(pc.last_shot());
}

// Makes the 1st, 2nd, 3rd and so on file operation of the update fail, one per round, until a
// round needs fewer operations than n and so runs undisturbed.
TEST_F(autoexec, every_failure_point_leaves_the_old_file_or_the_new_one_whole)
{
    const edit_case& c = edit_cases[6];
    bool reached_the_end = false;
    for (long n = 1; n <= 60 && !reached_the_end; ++n) {
        SCOPED_TRACE(n);
        // A backup from the round before would otherwise pass for one made in this round.
        fs::remove(old);
        write_bytes(bat, c.before);
        const long start = dos_operations_counted();
        dos_fail_nth_operation(n);
        const bool updated = update_autoexec(c.target);
        // If the update takes 12 operations, round 12 still breaks the last one, and round 13 sees
        // 12 < 13 and ends the sweep.
        reached_the_end = dos_operations_counted() - start < n;
        dos_fail_nth_operation(0);
        // The answer and the file must agree: true only with the complete new text, false only
        // with the complete old one.
        EXPECT_EQ(read_bytes(bat), updated ? c.after : c.before);
        EXPECT_TRUE(!fs::exists(old) || read_bytes(old) == c.before);
        // No entry whose name begins with a dot may stay behind on the drive, whichever step
        // failed.
        for (const auto& e : fs::directory_iterator(pc.drive('C')))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    // Without this the bound of 60 could end the loop early, leaving later operations untested
    // with no sign of it.
    EXPECT_TRUE(reached_the_end);
}

// Runs the edit through its screen in a child process under a limit that
// makes the rewrite fail; returns 0 when the manual-edit screens were shown.
int manual_screens_in_child(sandbox& pc, const std::function<void()>& limit)
{
    // The limits cannot all be taken back once set, so they are confined to a child process. The
    // verdict travels back as the exit code: 0 for the manual screens, 1 for anything else.
    return in_child([&] {
        limit();
        pc.keys("1 ");
        autoexec_found("C:\\ZANTIR");
        const screen_shot& s = pc.last_shot();
        return s.shows("Modify your AUTOEXEC.BAT and reboot") && s.shows("Remember to add C:\\ZANTIR") &&
                       !s.shows("Reboot your computer now")
                   ? 0
                   : 1;
    });
}

TEST_F(autoexec, a_read_only_file_is_not_rewritten)
{
    const std::string before = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
    write_bytes(bat, before);
    write_bytes(old, "REM an earlier backup\r\n");
    // The folder is open to everybody, so that the missing write permission of the file itself is
    // the one thing that can stop the edit.
    fs::permissions(pc.drive('C'), fs::perms::all);
    fs::permissions(bat, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int code = manual_screens_in_child(pc, [] {
        // Permission bits do not hold root back, so a child running as root becomes an ordinary
        // user first. The group has to go before the user, since the right to change it is lost
        // with root. Exit code 97 keeps a failed change apart from wrong screens.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(97);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_bytes(bat), before);
    // Nothing was updated, so the earlier backup stays too.
    EXPECT_EQ(read_bytes(old), "REM an earlier backup\r\n");
}

TEST_F(autoexec, a_full_disk_during_the_rewrite_leaves_the_file_untouched)
{
    // 39 bytes with bare line feeds. The edit would add three carriage returns and ";C:\ZANTIR"
    // twice, 62 bytes in all, so the backup fits under the limit set below and the new text does
    // not.
    const std::string before = "@ECHO OFF\nPATH C:\\DOS\nSET ACAD=C:\\ACAD\n";
    write_bytes(bat, before);
    const int code = manual_screens_in_child(pc, [&] {
        // Room for a file as long as the old one and not a byte more.
        std::signal(SIGXFSZ, SIG_IGN);
        // The signal for passing the limit is ignored above because it would end the process by
        // default; ignored, it turns into an ordinary write error that the edit can handle.
        const rlimit limit{before.size(), before.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_bytes(bat), before);
    // The backup would have fitted, but an edit that fails must not leave one behind.
    EXPECT_FALSE(fs::exists(old));
}

TEST_F(autoexec, missing_box_tells_what_to_add)
{
    desktop();
    pc.keys("x");
    autoexec_missing("C:\\ZANTIR");
    // The single key has been taken: the box waits for a key and accepts any, here an x.
    EXPECT_TRUE(pc.keyboard.keys.empty());
    const screen_shot& s = pc.last_shot();
    EXPECT_EQ(s.text(4, 29, 50), "AUTOEXEC.BAT not found");
    EXPECT_EQ(s.text(6, 11, 57), "You must modify your AUTOEXEC.BAT file manually");
    EXPECT_EQ(s.text(8, 11, 65), "Add the path C:\\ZANTIR to the ACAD environment variable");
    EXPECT_EQ(s.attr(24, 8), colours(yellow, blue));
    EXPECT_EQ(s.attr(33, 8), colours(white, blue));
    EXPECT_EQ(s.text(9, 11, 29), "and to the the PATH");
    EXPECT_EQ(s.text(14, 25, 54), "Press any key to return to DOS");
    EXPECT_EQ(s.attr(9, 3), colours(white, blue));
    EXPECT_EQ(s.attr(71, 16), colours(white, blue));
    EXPECT_EQ(s.attr(72, 4), 0x07);
    EXPECT_FALSE(s.shows("prototype"));
}

TEST_F(autoexec, long_paths_are_cut_at_the_box_borders)
{
    const std::string target = "C:\\" + std::string(36, 'L');  // 39 characters
    desktop();
    write_bytes(bat, "PATH C:\\DOS\r\n");
    pc.keys("2 ");
    autoexec_found(target);
    const screen_shot& found = pc.shots.at(0);
    // The 40 characters before the path and its 39 make 79, but the box has room for 66, columns 8
    // to 73. Column 74 is checked next and must stay blank.
    EXPECT_EQ(found.text(6, 8, 73), ("The ACAD environment variable must have " + target).substr(0, 66));
    EXPECT_EQ(found.ch(74, 6), ' ');
    const screen_shot& end = pc.last_shot();
    // The reminder spans the screen, its shadow in column 80.
    EXPECT_EQ(end.attr(1, 20), colours(white, red));
    // Half the width would be (39 + 53) / 2 = 46, which reaches past both edges of the screen. The
    // box is held to columns 1 to 79 instead, which leaves column 80 for the shadow.
    EXPECT_EQ(end.attr(79, 23), colours(white, red));
    EXPECT_EQ(end.attr(80, 21), 0x07);
    EXPECT_EQ(end.text(21, 3, 78), ("Remember to add " + target + " to the ACAD environment variable").substr(0, 76));
    EXPECT_EQ(end.ch(79, 21), ' ');
    // The text now starts in column 3, so the path starts in column 19 and column 20 lies inside
    // it.
    EXPECT_EQ(end.attr(20, 21), colours(yellow, red));

    // The keys given above are used up, and the next box waits for one more. The fresh background
    // removes the boxes of the first half.
    pc.keys(" ");
    desktop();
    autoexec_missing(target);
    const screen_shot& missing = pc.last_shot();
    EXPECT_EQ(missing.text(8, 11, 70), ("Add the path " + target + " to the ACAD").substr(0, 60));
    EXPECT_EQ(missing.ch(71, 8), ' ');
}

class autoexec_search : public installer_test {};

TEST_F(autoexec_search, a_hidden_or_system_file_or_a_directory_counts_as_missing)
{
    struct hide_case {
        const char* name;
        const char* attribute;  // user.DOSATTRIB, or nullptr for a directory
    } cases[] = {{"hidden", "0x2"}, {"system", "0x4"}, {"directory", nullptr}};
    for (const hide_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, because they all create the same name, once as a
        // directory, and the attributes of one must not reach the next.
        sandbox pc(new_folder(), "AC");
        lay_out_package(pc.drive('A'));
        const fs::path bat = pc.drive('C') / "autoexec.bat";
        if (c.attribute) {
            write_bytes(bat, "PATH C:\\DOS\r\n");
            // The attribute is stored as text without a closing NUL. Where the file system refuses
            // it, the skip leaves the whole test and not just this case.
            if (setxattr(bat.c_str(), "user.DOSATTRIB", c.attribute, std::strlen(c.attribute), 0) != 0)
                GTEST_SKIP() << "no extended attributes here";
        } else {
            fs::create_directory(bat);
        }
        // No option digit follows the y, because the box for a missing file offers no choice and
        // takes any key.
        pc.keys("c\ry ");
        EXPECT_EQ(pc.run(), 0);
        EXPECT_TRUE(pc.last_shot().shows("AUTOEXEC.BAT not found"));
        if (c.attribute) {
            EXPECT_EQ(read_bytes(bat), "PATH C:\\DOS\r\n");
        }
        EXPECT_FALSE(fs::exists(pc.drive('C') / "autoexec.old"));
    }
}

class autoexec_run : public installer_test {};

TEST_F(autoexec_run, the_whole_run_with_option_1_edits_the_file)
{
    sandbox pc(dir, "ACD");
    lay_out_package(pc.drive('A'));
    const fs::path bat = pc.drive('C') / "AUTOEXEC.BAT";
    write_bytes(bat, "@ECHO OFF\r\nPATH C:\\DOS\r\nSET TEMP=C:\\TEMP\r\n");
    fs::create_directory(pc.drive('D') / "cad");  // only the last level is made
    // The drive letter, the rest of the path and Enter, then y, the 1 for the automatic edit and a
    // space for the last screen.
    pc.keys("d\\cad\\zan\ry1 ");
    EXPECT_EQ(pc.run(), 0);
    EXPECT_EQ(read_bytes(bat), "@ECHO OFF\r\nPATH C:\\DOS;D:\\CAD\\ZAN\r\nSET TEMP=C:\\TEMP\r\n");
    std::string host;
    // The backup is looked up by its DOS name, so the test does not depend on how the host spells
    // it.
    ASSERT_TRUE(dos_to_host("C:\\AUTOEXEC.OLD", host));
    EXPECT_EQ(read_bytes(host), "@ECHO OFF\r\nPATH C:\\DOS\r\nSET TEMP=C:\\TEMP\r\n");
    EXPECT_TRUE(pc.last_shot().shows("Reboot your computer now"));
    EXPECT_TRUE(fs::is_directory(pc.drive('D') / "cad" / "zan"));
}

TEST_F(autoexec_run, a_long_target_path_through_the_whole_run)
{
    sandbox pc(dir, "AC");
    lay_out_package(pc.drive('A'));
    write_bytes(pc.drive('C') / "autoexec.bat", "PATH C:\\DOS\r\n");
    // With the drive this makes 39 characters, the same length as in the direct test of long
    // paths, but typed in small letters and expected back in capitals.
    const std::string typed = "\\" + std::string(36, 'k');
    pc.keys("c" + typed + "\ry2 ");
    EXPECT_EQ(pc.run(), 0);
    const screen_shot& end = pc.last_shot();
    EXPECT_EQ(end.attr(1, 20), colours(white, red));
    EXPECT_EQ(end.attr(80, 22), 0x07);
    EXPECT_TRUE(end.shows("Remember to add C:\\KKKK"));
}

}  // namespace
