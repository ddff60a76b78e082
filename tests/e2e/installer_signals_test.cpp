// The installer ended from outside while it copies: the signal is handled
// between two files, so the file in progress is finished whole, no further
// file is copied, AUTOEXEC.BAT is left as it was, the terminal is given
// back and the status is 128 + the signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "installer_steps.h"
#include "pty_session.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const char* const package[] = {
    "sheet01.dwg",  "zantir.dwg",   "sheet02.dwg",  "sheet03.dwg",  "sheet04.dwg",  "sheet05.dwg",
    "sheet06.dwg",  "sheet07.dwg",  "sheet08.dwg",  "sheet09.dwg",  "sheet10.dwg",  "zantir.lin",
    "zantir-b.lsp", "zantir.mnu",   "font01.shx",   "slide01.sld",  "zantir-1.lsp", "zantir-2.lsp",
    "zantir-3.lsp", "zantir-4.lsp", "zantir-5.lsp", "zantir-6.lsp", "orv.exe",
};

const std::string autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\nSET TEMP=C:\\TEMP\r\n";

// Waits until the process has read at least that many bytes (rchar of
// /proc/pid/io).
bool wait_for_bytes_read(pid_t pid, unsigned long long bytes)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string name;
        unsigned long long value = 0;
        while (io >> name >> value)
            if (name == "rchar:" && value >= bytes)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A disk of the installer and the package in a/, a hard drive c/ with an
// AUTOEXEC.BAT. The package's second file is large, so that its copy takes
// a while.
class installer_signals : public scratch_folder {
protected:
    void SetUp() override
    {
        scratch_folder::SetUp();
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "c");
        fs::copy_file(ORV_BUILD_DIR "/installer", dir / "a" / "installer");
        for (const char* name : package) {
            std::string bytes = std::string("sample ") + name + "\r\n";
            if (std::string(name) == "zantir.dwg") {
                bytes.reserve(32u << 20);
                for (unsigned i = 0; bytes.size() < (32u << 20); ++i)
                    bytes += static_cast<char>(i * 2654435761u >> 24);
            }
            write_file(std::string("a/") + name, bytes);
        }
        write_file("c/autoexec.bat", autoexec);
    }

    pty_options options()
    {
        pty_options o;
        o.argv = {(dir / "a" / "installer").string()};
        // These drives and no others.
        for (char d = 'A'; d <= 'Z'; ++d)
            o.unset_env.push_back(std::string("DOS_DRIVE_") + d);
        o.env = {{"DOS_DRIVE_A", (dir / "a").string()}, {"DOS_DRIVE_C", (dir / "c").string()}};
        o.cwd = (dir / "c").string();
        return o;
    }
};

TEST_F(installer_signals, a_signal_in_mid_copy_ends_the_run_between_two_files)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        pty_session s(options());
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_NO_FATAL_FAILURE(reach_confirmation(s, "c", ""));
        s.send("y");
        // The name of the file being copied stands on the status row; the
        // signal comes once the copy has read a good part of it.
        ASSERT_TRUE(s.wait_for_row(25, "ZANTIR.DWG")) << s.dump();
        ASSERT_TRUE(wait_for_bytes_read(s.pid(), 4u << 20));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 128 + sig);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
        if (sig != SIGHUP) {
            EXPECT_FALSE(s.alt_screen());
        }

        // The file in progress is whole, and nothing after it was begun:
        // no temporary file either.
        const fs::path target = dir / "c" / "zantir";
        std::vector<std::string> copied;
        for (const auto& e : fs::directory_iterator(target))
            copied.push_back(e.path().filename().string());
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(copied, (std::vector<std::string>{"sheet01.dwg", "zantir.dwg"}));
        for (const std::string& name : copied)
            EXPECT_EQ(read_file("c/zantir/" + name), read_file("a/" + name)) << name;
        EXPECT_EQ(read_file("c/autoexec.bat"), autoexec);
        std::vector<std::string> on_c;
        for (const auto& e : fs::directory_iterator(dir / "c"))
            on_c.push_back(e.path().filename().string());
        std::sort(on_c.begin(), on_c.end());
        EXPECT_EQ(on_c, (std::vector<std::string>{"autoexec.bat", "zantir"}));
        fs::remove_all(target);
    }
}

}  // namespace
