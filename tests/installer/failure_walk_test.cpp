// Failure walks: one file operation after another made to fail, through a
// whole installation (the package copy and the AUTOEXEC.BAT edit) and
// through the AUTOEXEC.BAT edit alone. Each time the installer reports
// every file it did not copy, leaves no part of a file under a package name
// and no temporary file, and leaves C:\AUTOEXEC.BAT either updated with
// C:\AUTOEXEC.OLD its exact old bytes, or byte for byte as it was.
#include <map>

#include "sandbox.h"

namespace {

// The PC in memory where there is a memory file system: a walk runs the
// whole installation well over a hundred times, and every created file is
// synced.
class installer_failure_walk : public installer_test {
protected:
    installer_failure_walk() : installer_test("installer-walk", scratch_place::memory) {}

    sandbox pc{dir, "AC"};
};

std::map<std::string, std::string> files_in(const fs::path& dir)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir))
        all[e.path().filename().string()] = fs::is_regular_file(e.path()) ? read_bytes(e.path()) : "<dir>";
    return all;
}

// The entry of dir whose name matches without regard to case, as DOS
// names do (a new file is made in lower case).
fs::path entry_named(const fs::path& dir, const std::string& name)
{
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (ascii_upper(e.path().filename().string()) == name)
                return e.path();
    return dir / name;
}

const std::string autoexec_before = "@ECHO OFF\r\nPATH C:\\DOS\r\nPROMPT $P$G\r\n";
const std::string autoexec_after = "@ECHO OFF\r\nPATH C:\\DOS;C:\\ZANTIR\r\nPROMPT $P$G\r\n";

struct run_result {
    int status;
    long operations;
    std::vector<screen_shot> shots;
};

// The whole installation onto C:\ZANTIR with option 1, operation n failing
// (0: none). An earlier SHEET05.DWG is in the directory already.
run_result install_once(sandbox& pc, long n)
{
    lay_out_package(pc.drive('A'));
    write_bytes(pc.drive('C') / "autoexec.bat", autoexec_before);
    write_bytes(pc.drive('C') / "zantir" / "SHEET05.DWG", "an earlier copy");
    pc.shots.clear();
    pc.keyboard.keys.clear();
    pc.keys("c\ry1   ");
    dos_fail_nth_operation(n);
    const int status = pc.run();
    const long counted = dos_operations_counted();
    dos_fail_nth_operation(0);
    return {status, counted, pc.shots};
}

bool shown_anywhere(const std::vector<screen_shot>& shots, const std::string& text)
{
    for (const screen_shot& s : shots)
        if (s.shows(text))
            return true;
    return false;
}

TEST_F(installer_failure_walk, every_failing_operation_of_an_installation_is_reported_and_loses_nothing)
{
    const run_result clean = install_once(pc, 0);
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(read_bytes(pc.drive('C') / "autoexec.bat"), autoexec_after);
    ASSERT_GT(clean.operations, package_file_count * 4);

    int incomplete = 0, kept_autoexec = 0;
    for (long n = 1; n <= clean.operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(clean.operations));
        for (const auto& e : fs::directory_iterator(pc.drive('C')))
            fs::remove_all(e.path());
        const run_result r = install_once(pc, n);
        const fs::path target = pc.drive('C') / "zantir";
        ASSERT_TRUE(fs::is_directory(target) || r.status == 1);

        // Every file not named in the box is there whole; a named one is
        // either the earlier file or absent, or complete when only the
        // sync of its folder failed.
        const bool boxed = shown_anywhere(r.shots, "The installation is not complete");
        EXPECT_EQ(r.status == 1, boxed);
        const bool no_directory = shown_anywhere(r.shots, "could not be made");
        for (int i = 0; i < package_file_count; ++i) {
            const std::string name = ascii_upper(package_files[i]);
            const fs::path p = entry_named(target, name);
            const bool named = no_directory || shown_anywhere(r.shots, name);
            if (!named) {
                ASSERT_TRUE(fs::is_regular_file(p)) << name << " reported as copied but missing";
                EXPECT_EQ(read_bytes(p), package_content(i)) << name;
            } else if (fs::exists(p)) {
                const std::string now = read_bytes(p);
                EXPECT_TRUE(now == package_content(i) || (name == "SHEET05.DWG" && now == "an earlier copy"))
                    << name << " holds a part of a file";
            }
        }
        if (boxed)
            ++incomplete;
        if (fs::is_directory(target)) {
            for (const auto& e : fs::directory_iterator(target))
                EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
        }

        // C:\AUTOEXEC.BAT: updated and said so, or untouched and the
        // manual edit asked for; never touched after an incomplete copy.
        const std::string bat = read_bytes(pc.drive('C') / "autoexec.bat");
        const bool reboot = shown_anywhere(r.shots, "Reboot your computer now");
        if (reboot) {
            EXPECT_EQ(bat, autoexec_after);
            EXPECT_EQ(read_bytes(pc.drive('C') / "autoexec.old"), autoexec_before);
        } else {
            EXPECT_EQ(bat, autoexec_before);
            if (!boxed) {
                EXPECT_TRUE(shown_anywhere(r.shots, "Modify your AUTOEXEC.BAT and reboot"));
                ++kept_autoexec;
            }
        }
        for (const auto& e : fs::directory_iterator(pc.drive('C')))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
    // The walk went through both the copy and the edit.
    EXPECT_GT(incomplete, package_file_count);
    EXPECT_GT(kept_autoexec, 3);
}

struct autoexec_case {
    const char* name;
    std::string before, after;
};

std::string long_line(size_t n, const std::string& tail) { return std::string(n, 'q') + tail; }

const autoexec_case autoexec_cases[] = {
    {"settings extended", "PATH C:\\DOS\r\nSET ACAD=C:\\ACAD\r\n", "PATH C:\\DOS;C:\\ZANTIR\r\nSET ACAD=C:\\ACAD;C:\\ZANTIR\r\n"},
    {"a SET ACAD= line added", "@ECHO OFF\r\nPROMPT $P$G", "SET ACAD=C:\\ZANTIR\r\n@ECHO OFF\r\nPROMPT $P$G"},
    {"empty", "", "SET ACAD=C:\\ZANTIR\r\n"},
    {"nothing to change", "PATH C:\\ZANTIR\r\n", "PATH C:\\ZANTIR\r\n"},
    {"Ctrl-Z and bare line feeds", "PATH A\n\x1a junk", "PATH A;C:\\ZANTIR\r\n"},
    // Larger than a write buffer: several writes to fail.
    {"long", [] {
         std::string s;
         for (int i = 0; i < 400; ++i)
             s += long_line(200, i % 7 == 0 ? " PATH" : "") + "\r\n";
         return s;
     }(),
     [] {
         std::string s;
         for (int i = 0; i < 400; ++i)
             s += long_line(200, i % 7 == 0 ? " PATH;C:\\ZANTIR" : "") + "\r\n";
         return s;
     }()},
};

TEST_F(installer_failure_walk, every_failing_operation_of_the_autoexec_edit_leaves_the_old_file_or_the_new_one)
{
    const fs::path bat = pc.drive('C') / "autoexec.bat", old = pc.drive('C') / "autoexec.old";
    for (const autoexec_case& c : autoexec_cases) {
        for (const bool earlier_backup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier_backup ? ", an AUTOEXEC.OLD there before" : ""));
            auto lay_out = [&] {
                for (const auto& e : fs::directory_iterator(pc.drive('C')))
                    fs::remove_all(e.path());
                write_bytes(bat, c.before);
                if (earlier_backup)
                    write_bytes(old, "REM an earlier backup\r\n");
            };
            lay_out();
            dos_fail_nth_operation(0);
            ASSERT_TRUE(update_autoexec("C:\\ZANTIR"));
            const long total = dos_operations_counted();
            ASSERT_EQ(read_bytes(bat), c.after);
            ASSERT_EQ(read_bytes(old), c.before);

            int failed = 0;
            for (long n = 1; n <= total; ++n) {
                SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total));
                lay_out();
                dos_fail_nth_operation(n);
                const bool updated = update_autoexec("C:\\ZANTIR");
                dos_fail_nth_operation(0);
                if (updated) {
                    EXPECT_EQ(read_bytes(bat), c.after);
                    EXPECT_EQ(read_bytes(old), c.before);
                } else {
                    ++failed;
                    EXPECT_EQ(read_bytes(bat), c.before);
                    // The backup is the old file itself, or the earlier
                    // backup when the new one could not be completed.
                    if (fs::exists(old))
                        EXPECT_TRUE(read_bytes(old) == c.before ||
                                    (earlier_backup && read_bytes(old) == "REM an earlier backup\r\n"));
                    else
                        EXPECT_FALSE(earlier_backup);
                }
                const auto names = files_in(pc.drive('C'));
                for (const auto& [name, bytes] : names)
                    EXPECT_TRUE(name == "autoexec.bat" || name == "autoexec.old") << "left behind: " << name;
            }
            EXPECT_GT(failed, 0);
        }
    }
}

}  // namespace
