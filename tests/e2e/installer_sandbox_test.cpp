// The installer in an 80x25 pseudo-terminal, started the way the README
// shows: scripts/try-installer lays out a sandbox PC and starts it from the
// distribution disk. Keys drive it from the first screen to the last; the
// sandbox's files are checked on disk afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "file_facts.h"
#include "pty_session.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path disk = ORV_BUILD_DIR "/disk";

const char* const package[] = {
    "sheet01.dwg",  "zantir.dwg",   "sheet02.dwg",  "sheet03.dwg",  "sheet04.dwg",  "sheet05.dwg",
    "sheet06.dwg",  "sheet07.dwg",  "sheet08.dwg",  "sheet09.dwg",  "sheet10.dwg",  "zantir.lin",
    "zantir-b.lsp", "zantir.mnu",   "font01.shx",   "slide01.sld",  "zantir-1.lsp", "zantir-2.lsp",
    "zantir-3.lsp", "zantir-4.lsp", "zantir-5.lsp", "zantir-6.lsp", "orv.exe",
};

const std::string sandbox_autoexec =
    "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\ACAD\r\nSET ACAD=C:\\ACAD\\SUPPORT\r\n"
    "SET TEMP=C:\\TEMP\r\nLH C:\\DOS\\MOUSE.COM\r\n";

// The sandbox PC is laid out in the scratch folder.
class installer_sandbox : public scratch_folder {
protected:
    installer_sandbox() : scratch_folder("installer-e2e") {}

    void SetUp() override
    {
        if (!fs::exists(disk / "installer"))
            GTEST_SKIP() << "no distribution disk in " << disk << " (target 'disk')";
    }

    pty_options options()
    {
        pty_options o;
        o.argv = {"/bin/bash", ORV_SOURCE_DIR "/scripts/try-installer"};
        o.env = {{"ORV_BUILD", ORV_BUILD_DIR}, {"TRY_INSTALLER_NO_BUILD", "1"},
                 {"TRY_INSTALLER_SANDBOX", dir.string()}};
        for (char d = 'A'; d <= 'Z'; ++d)
            o.unset_env.push_back(std::string("DOS_DRIVE_") + d);
        return o;
    }

    // Finds a host entry without regard to case, as the drives do.
    fs::path entry(const fs::path& folder, const std::string& name)
    {
        for (const auto& e : fs::directory_iterator(folder)) {
            std::string a = e.path().filename().string(), b = name;
            for (char& c : a)
                c = char(std::tolower((unsigned char)c));
            for (char& c : b)
                c = char(std::tolower((unsigned char)c));
            if (a == b)
                return e.path();
        }
        return {};
    }
};

TEST_F(installer_sandbox, a_whole_run_with_the_automatic_edit)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    // A frame can reach the screen in more than one piece: the rows below
    // the text waited for are waited for too.
    ASSERT_TRUE(s.wait_for_row(15, "C:  D:")) << s.dump();
    EXPECT_NE(s.text(1).find("ZANTIR INSTALLATION"), std::string::npos);
    EXPECT_EQ(s.text(15, 37, 42), "C:  D:");
    // The drive box: yellow on red.
    const vt_cell box = s.cell(20, 10);
    EXPECT_EQ(box.ch, U'Y');
    EXPECT_EQ(box.fg, dos_to_ansi(14));
    EXPECT_EQ(box.bg, dos_to_ansi(4));

    s.send("x");  // not a drive: nothing happens
    s.send("d");
    ASSERT_TRUE(s.wait_for_text("Enter a directory to install to")) << s.dump();
    s.send("\\cad");
    ASSERT_TRUE(s.wait_for_row(15, "\\cad")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    EXPECT_NE(s.text(5).find("from A: to D:\\CAD"), std::string::npos) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    EXPECT_TRUE(s.wait_for_row(6, "must have D:\\CAD added to it")) << s.dump();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text("Reboot your computer now")) << s.dump();
    EXPECT_TRUE(s.wait_for_text("Installation COMPLETE"));
    EXPECT_TRUE(s.wait_for_text("must be changed to ZANTIR"));
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    ASSERT_TRUE(s.wait_for_text("exit status 0")) << s.dump();

    const fs::path target = entry(dir / "d", "cad");
    ASSERT_FALSE(target.empty());
    for (const char* name : package) {
        const fs::path copied = entry(target, name);
        ASSERT_FALSE(copied.empty()) << name;
        EXPECT_EQ(read_bytes(copied), read_bytes(disk / name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 23);
    EXPECT_EQ(access(entry(target, "orv.exe").c_str(), X_OK), 0);

    const fs::path c = dir / "c";
    EXPECT_EQ(read_bytes(entry(c, "autoexec.bat")),
              "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\ACAD;D:\\CAD\r\nSET ACAD=C:\\ACAD\\SUPPORT;D:\\CAD\r\n"
              "SET TEMP=C:\\TEMP\r\nLH C:\\DOS\\MOUSE.COM\r\n");
    EXPECT_EQ(read_bytes(entry(c, "autoexec.old")), sandbox_autoexec);
}

TEST_F(installer_sandbox, declining_leaves_the_sandbox_as_it_was)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    EXPECT_NE(s.text(5).find("from A: to C:\\ZANTIR"), std::string::npos);
    // Refused answers: the first is silent, the next one beeps.
    const int bells = s.bells();
    s.send("Y");
    ASSERT_TRUE(s.wait_for([](const vt_screen& v) { return v.cursor().x == 1 && v.cursor().y == 1; }))
        << "the cursor goes to the top left after the first key";
    EXPECT_EQ(s.bells(), bells);
    s.send("q");
    ASSERT_TRUE(s.wait_for([&](const vt_screen& v) { return v.bells() > bells; })) << "no beep";
    s.send("n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(entry(dir / "c", "zantir").empty());
    EXPECT_TRUE(entry(dir / "c", "autoexec.old").empty());
    EXPECT_EQ(read_bytes(dir / "c" / "autoexec.bat"), sandbox_autoexec);
}

TEST_F(installer_sandbox, the_manual_edit_leaves_autoexec_alone)
{
    pty_session s(options());
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("C\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    s.send("2");
    ASSERT_TRUE(s.wait_for_text("Modify your AUTOEXEC.BAT and reboot")) << s.dump();
    EXPECT_NE(s.text(21).find("Remember to add C:\\ZANTIR to the ACAD environment variable"), std::string::npos);
    s.send("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(read_bytes(dir / "c" / "autoexec.bat"), sandbox_autoexec);
    EXPECT_TRUE(entry(dir / "c", "autoexec.old").empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(entry(dir / "c", "zantir")), fs::directory_iterator()), 23);
}

TEST_F(installer_sandbox, the_script_takes_relative_build_and_sandbox_folders)
{
    // Started from the sandbox's parent with both folders given relative
    // to it: the installer still starts from the disk and the drives are
    // the sandbox's.
    const fs::path parent = dir.parent_path();
    pty_options o = options();
    o.cwd = parent.string();
    for (auto& [name, value] : o.env) {
        if (name == "ORV_BUILD")
            value = fs::relative(ORV_BUILD_DIR, parent).string();
        if (name == "TRY_INSTALLER_SANDBOX")
            value = dir.filename().string();
    }
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    EXPECT_EQ(s.text(15, 37, 42), "C:  D:");
    s.send("d\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    s.send("2");
    ASSERT_TRUE(s.wait_for_text("Modify your AUTOEXEC.BAT and reboot")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(read_bytes(dir / "c" / "autoexec.bat"), sandbox_autoexec);
    const fs::path target = entry(dir / "d", "zantir");
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 23);
}

// The sandbox PC of a run started straight from a copy of the disk: A:
// that copy, C: holding the usual AUTOEXEC.BAT, and D:.
pty_options disk_copy_options(const fs::path& dir)
{
    const fs::path a = dir / "a", c = dir / "c";
    fs::create_directories(c);
    fs::create_directories(dir / "d");
    fs::copy(disk, a, fs::copy_options::recursive);
    {
        std::ofstream out(c / "autoexec.bat", std::ios::binary);
        out << sandbox_autoexec;
    }
    pty_options o;
    o.argv = {(a / "installer").string()};
    o.cwd = c.string();
    // The sandbox's drives and no others: an empty value makes a drive
    // absent (with none set at all, C: would be the host root).
    for (char d = 'B'; d <= 'Z'; ++d)
        o.env.emplace_back(std::string("DOS_DRIVE_") + d, "");
    o.env.emplace_back("DOS_DRIVE_A", a.string());
    o.env.emplace_back("DOS_DRIVE_C", c.string());
    o.env.emplace_back("DOS_DRIVE_D", (dir / "d").string());
    return o;
}

// Plays what the program wrote into a fresh terminal a byte at a time and
// returns true when some moment showed what seen() looks for: a screen that
// the live one may have passed between two looks.
bool some_moment_showed(const std::string& output, const std::function<bool(const vt_screen&)>& seen)
{
    vt_screen replay;
    for (char byte : output) {
        replay.feed(std::string_view(&byte, 1));
        if (seen(replay))
            return true;
    }
    return false;
}

TEST_F(installer_sandbox, the_copy_screen_and_status_row_show_while_a_file_is_copied)
{
    pty_session s(disk_copy_options(dir));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    EXPECT_EQ(s.text(25, 40, 80), std::string(41, ' '));  // the status text is gone

    // Each file's name was shown before it was copied, on the copy screen.
    const bool shown = some_moment_showed(s.output(), [](const vt_screen& v) {
        return v.text(25, 40, 80) == "COPYING:  C:\\ZANTIR\\ZANTIR-6.LSP         ";
    });
    EXPECT_TRUE(shown);
    some_moment_showed(s.output(), [](const vt_screen& v) {
        if (v.text(25, 40, 80) != "COPYING:  C:\\ZANTIR\\ZANTIR-6.LSP         ")
            return false;
        // The copy box, white on red with its shadow, on a clear desktop.
        EXPECT_EQ(v.text(12, 32, 47), "Copying files...");
        EXPECT_TRUE(shows_attr(v.cell(32, 12), 0x4f));
        EXPECT_TRUE(shows_attr(v.cell(30, 11), 0x4f));
        EXPECT_TRUE(shows_attr(v.cell(50, 13), 0x4f));
        EXPECT_TRUE(shows_attr(v.cell(51, 12), 0x07));
        EXPECT_TRUE(shows_attr(v.cell(31, 14), 0x07));
        EXPECT_TRUE(shows_attr(v.cell(10, 5), 0x70));
        EXPECT_EQ(v.text(5).find("from A:"), std::string::npos);
        // The status text behind the footer, black on green.
        EXPECT_TRUE(shows_attr(v.cell(40, 25), 0x20));
        EXPECT_TRUE(shows_attr(v.cell(80, 25), 0x20));
        return true;
    });

    s.send("2");
    ASSERT_TRUE(s.wait_for_text("Modify your AUTOEXEC.BAT and reboot")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(read_bytes(entry(entry(dir / "c", "zantir"), "zantir-6.lsp")), read_bytes(disk / "zantir-6.lsp"));
}

TEST_F(installer_sandbox, the_automatic_edit_keeps_the_modes_and_attributes_of_autoexec_bat_for_both_files)
{
    // A private AUTOEXEC.BAT, with a DOS attribute of its own, and an
    // earlier AUTOEXEC.OLD that anyone could read.
    pty_options o = disk_copy_options(dir);
    const fs::path c = dir / "c";
    chmod((c / "autoexec.bat").c_str(), 0600);
    const bool attributes = setxattr((c / "autoexec.bat").c_str(), "user.DOSATTRIB", "0x20", 4, 0) == 0;
    {
        std::ofstream out(c / "autoexec.old", std::ios::binary);
        out << "REM an earlier backup\r\n";
    }
    chmod((c / "autoexec.old").c_str(), 0644);
    const file_facts before = facts_of((c / "autoexec.bat").string());

    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text("Reboot your computer now")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);

    const file_facts bat = facts_of((c / "autoexec.bat").string()), old = facts_of((c / "autoexec.old").string());
    EXPECT_EQ(bat.bytes,
              "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\ACAD;C:\\ZANTIR\r\n"
              "SET ACAD=C:\\ACAD\\SUPPORT;C:\\ZANTIR\r\nSET TEMP=C:\\TEMP\r\nLH C:\\DOS\\MOUSE.COM\r\n");
    EXPECT_TRUE(bat.same_identity(before)) << bat << "\n" << before;
    EXPECT_EQ(bat.mode, 0600u) << "no execute bits for a replaced batch file";
    EXPECT_EQ(old.bytes, sandbox_autoexec);
    EXPECT_EQ(old.mode, 0600u) << "the backup is as private as the file";
    EXPECT_TRUE(old.same_file_as(before)) << "the backup is the old file itself";
    if (attributes) {
        EXPECT_EQ(bat.attributes.at("user.DOSATTRIB"), "0x20");
        EXPECT_EQ(old.attributes.at("user.DOSATTRIB"), "0x20");
    }
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"autoexec.bat", "autoexec.old", "zantir"}));
}

TEST_F(installer_sandbox, a_fifo_or_device_among_the_package_files_fails_its_copy_and_never_hangs)
{
    // ZANTIR-6.LSP is a pipe nothing ever writes to, ZANTIR-5.LSP a pipe
    // a writer holds open without writing, and SLIDE01.SLD the null device:
    // none of them is a file to copy.
    pty_options o = disk_copy_options(dir);
    const fs::path a = dir / "a";
    fs::remove(a / "zantir-6.lsp");
    fs::remove(a / "zantir-5.lsp");
    fs::remove(a / "slide01.sld");
    ASSERT_EQ(mkfifo((a / "zantir-6.lsp").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((a / "zantir-5.lsp").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", (a / "slide01.sld").c_str()), 0);
    const int reader = open((a / "zantir-5.lsp").c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open((a / "zantir-5.lsp").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    close(reader);
    const file_facts fifo_before = facts_of((a / "zantir-6.lsp").string());

    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("The installation is not complete", 5000)) << s.dump();
    EXPECT_TRUE(s.wait_for_text("These files were not copied:")) << s.dump();
    EXPECT_TRUE(s.wait_for_text("SLIDE01.SLD  ZANTIR-5.LSP  ZANTIR-6.LSP")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    close(writer);
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(tty_is_cooked(s.tty_modes()));

    // The other 20 files are there; nothing stands for the three, and the
    // pipes are as they were. AUTOEXEC.BAT was not touched.
    const fs::path target = entry(dir / "c", "zantir");
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 20);
    for (const char* name : {"zantir-6.lsp", "zantir-5.lsp", "slide01.sld"})
        EXPECT_TRUE(entry(target, name).empty()) << name;
    EXPECT_EQ(facts_of((a / "zantir-6.lsp").string()), fifo_before);
    EXPECT_EQ(read_bytes(dir / "c" / "autoexec.bat"), sandbox_autoexec);
    EXPECT_TRUE(entry(dir / "c", "autoexec.old").empty());
}

}  // namespace
