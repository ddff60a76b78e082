// The installer in a pseudo-terminal, started the ways a user starts it,
// with drives mapped by hand: the drives it sees, the disk it reads from
// and the directory it makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process_hold.h"
#include "installer_steps.h"
#include "pty_session.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path disk = ORV_BUILD_DIR "/disk";

class installer_drives : public scratch_folder {
protected:
    installer_drives() : scratch_folder("installer-drives") {}

    void SetUp() override
    {
        if (!fs::exists(disk / "installer"))
            GTEST_SKIP() << "no distribution disk in " << disk << " (target 'disk')";
    }

    // The program started with exactly these drive variables, in cwd.
    static pty_options started(const std::vector<std::string>& argv, const fs::path& cwd,
                               const std::vector<std::pair<std::string, std::string>>& drives)
    {
        pty_options o;
        o.argv = argv;
        o.cwd = cwd.string();
        o.env = drives;
        // The variables are removed after the given ones are set.
        for (char d = 'A'; d <= 'Z'; ++d) {
            const std::string var = std::string("DOS_DRIVE_") + d;
            bool given = false;
            for (const auto& [name, value] : drives)
                given = given || name == var;
            if (!given)
                o.unset_env.push_back(var);
        }
        return o;
    }

    // A PC in folder: c with an AUTOEXEC.BAT, an empty d, and a disk in a
    // whose installer is a symbolic link to the build's.
    static void lay_out_pc(const fs::path& folder)
    {
        fs::create_directories(folder / "c");
        fs::create_directories(folder / "d");
        write_bytes(folder / "c" / "autoexec.bat", autoexec);
        fs::create_directories(folder / "a");
        for (const auto& e : fs::directory_iterator(disk))
            if (e.path().filename() != "installer")
                fs::copy(e.path(), folder / "a" / e.path().filename());
        fs::create_symlink(disk / "installer", folder / "a" / "installer");
    }

    // Drive C:, the default directory, y, the manual edit of AUTOEXEC.BAT.
    static void install_on_c(pty_session& s)
    {
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_NO_FATAL_FAILURE(reach_confirmation(s, "c", ""));
        EXPECT_NE(s.text(5).find("from A: to C:\\ZANTIR"), std::string::npos) << s.dump();
        s.send("y");
        ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
        s.send("2");
        ASSERT_TRUE(s.wait_for_text("Modify your AUTOEXEC.BAT and reboot")) << s.dump();
        s.send(" ");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }

    static constexpr const char* autoexec = "PATH C:\\DOS\r\n";
};

// Every package file of the disk, byte for byte, in folder.
void expect_package_in(const fs::path& folder)
{
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(disk)) {
        const std::string name = e.path().filename().string();
        if (name == "installer")
            continue;
        ++files;
        // Made as new names: in lower case, as the disk has them.
        EXPECT_TRUE(read_bytes(folder / name) == read_bytes(e.path())) << name;
    }
    EXPECT_EQ(files, 23u);
    EXPECT_EQ(names_in(folder).size(), 23u);
}

TEST_F(installer_drives, an_installer_reached_through_a_link_on_a_copies_all_23_files)
{
    // The path it was started by names the disk, wherever the link leads.
    struct start_case {
        const char* how;
        bool map_a;  // DOS_DRIVE_A names the disk; otherwise A: is the link's folder
    } cases[] = {
        {"absolute", true}, {"absolute", false}, {"relative", false}, {"path", false}, {"path", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.map_a ? " with DOS_DRIVE_A" : ""));
        const fs::path pc = dir / ("pc" + std::to_string(++n));
        lay_out_pc(pc);
        std::vector<std::pair<std::string, std::string>> drives = {{"DOS_DRIVE_C", (pc / "c").string()},
                                                                   {"DOS_DRIVE_D", (pc / "d").string()}};
        if (c.map_a)
            drives.emplace_back("DOS_DRIVE_A", (pc / "a").string());
        pty_options o;
        if (std::string(c.how) == "absolute") {
            o = started({(pc / "a" / "installer").string()}, pc / "c", drives);
        } else if (std::string(c.how) == "relative") {
            o = started({"./installer"}, pc / "a", drives);
        } else {
            // A shell finds it on PATH and passes the bare name.
            o = started({"/bin/sh", "-c", "exec installer"}, pc / "c", drives);
            o.env.emplace_back("PATH", (pc / "a").string() + ":/usr/bin:/bin");
        }
        pty_session s(o);
        install_on_c(s);
        expect_package_in(pc / "c" / "zantir");
        EXPECT_EQ(read_bytes(pc / "c" / "autoexec.bat"), autoexec);
    }
}

TEST_F(installer_drives, a_directory_typed_as_d_other_installs_on_d)
{
    // Drive C: chosen, D:\OTHER typed: the directory OTHER on D: is the
    // target wherever it is shown or used. The disk's ZANTIR-6.LSP is large,
    // and the installer is held while it is copied, so that the status row
    // can be read.
    lay_out_pc(dir);
    const fs::path a = dir / "a", c = dir / "c", d = dir / "d";
    constexpr off_t large = off_t(32) << 20;
    ASSERT_TRUE(make_large_file((a / "zantir-6.lsp").string(), "sample\r\n", large));
    pty_session s(started({(a / "installer").string()}, c,
                          {{"DOS_DRIVE_A", a.string()}, {"DOS_DRIVE_C", c.string()}, {"DOS_DRIVE_D", d.string()}}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_NO_FATAL_FAILURE(reach_confirmation(s, "c", "d:\\other"));
    EXPECT_NE(s.text(5).find("from A: to D:\\OTHER "), std::string::npos) << s.dump();
    EXPECT_NE(s.text(7).find("If the directory D:\\OTHER does not exist"), std::string::npos) << s.dump();
    s.send("y");
    // Well into the large file: its name was shown before its copy began.
    ASSERT_TRUE(wait_for_bytes_read(s.pid(), 4 << 20));
    ASSERT_EQ(kill(s.pid(), SIGSTOP), 0);
    EXPECT_TRUE(s.wait_for_row(25, "COPYING:  D:\\OTHER\\ZANTIR-6.LSP")) << s.dump();
    // The footer notice and the status text do not run together.
    EXPECT_NE(s.text(25, 3, 38), std::string(36, ' ')) << s.dump();
    EXPECT_EQ(s.cell(39, 25).ch, U' ') << s.dump();
    ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    EXPECT_NE(s.dump().find("D:\\OTHER"), std::string::npos) << s.dump();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text("Reboot your computer now")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);

    EXPECT_EQ(names_in(d / "other").size(), 23u);
    EXPECT_EQ(fs::file_size(d / "other" / "zantir-6.lsp"), uintmax_t(large));
    EXPECT_EQ(read_bytes(d / "other" / "zantir-6.lsp").substr(0, 8), "sample\r\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"other"}));
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"autoexec.bat", "autoexec.old"}));
    EXPECT_EQ(read_bytes(c / "autoexec.bat"), "PATH C:\\DOS;D:\\OTHER\r\n");
}

TEST_F(installer_drives, a_directory_typed_with_accents_is_made_under_its_utf8_name)
{
    // An existing Zürich is found by the CP437 form of its name; café is new.
    lay_out_pc(dir);
    const fs::path a = dir / "a", c = dir / "c";
    fs::create_directory(c / "Zürich");
    pty_session s(started({(a / "installer").string()}, c, {{"DOS_DRIVE_C", c.string()}}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send("c");
    ASSERT_TRUE(s.wait_for_text("Enter a directory to install to")) << s.dump();
    s.send("\\zürich\\café");
    ASSERT_TRUE(s.wait_for_row(15, "\\zürich\\café")) << s.dump();
    s.send("\r");
    // Upper case for A to Z only; ü and é stay, as code page 437 has them.
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
    EXPECT_NE(s.text(5).find("from A: to C:\\ZüRICH\\CAFé"), std::string::npos) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("AUTOEXEC.BAT was found")) << s.dump();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text("Reboot your computer now")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Zürich", "autoexec.bat", "autoexec.old"}));
    EXPECT_EQ(names_in(c / "Zürich"), (std::vector<std::string>{"café"}));
    expect_package_in(c / "Zürich" / "café");
    // AUTOEXEC.BAT is a DOS text: the path goes in as CP437 bytes.
    EXPECT_EQ(read_bytes(c / "autoexec.bat"), "PATH C:\\DOS;C:\\Z\x81RICH\\CAF\x82\r\n");
}

TEST_F(installer_drives, a_drive_a_alone_leaves_no_hard_drive)
{
    // The host root is no drive once any drive is named.
    pty_session s(started({(disk / "installer").string()}, dir, {{"DOS_DRIVE_A", disk.string()}}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("No hard drive was found")) << s.dump();
    EXPECT_EQ(s.text(15).find("C:"), std::string::npos) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(names().empty());
}

}  // namespace
