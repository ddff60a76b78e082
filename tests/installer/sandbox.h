// A PC for the installer's behaviour tests: drives mapped to folders in the
// test's scratch folder, the headless screen and keyboard, and a record of
// the screen at every key the program waits for.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

// The screen as it stood when the program asked for a key.
struct screen_shot {
    std::vector<uint8_t> cells;
    con_cursor cursor;

    uint8_t ch(int x, int y) const { return cells[((y - 1) * screen_columns + x - 1) * 2]; }
    uint8_t attr(int x, int y) const { return cells[((y - 1) * screen_columns + x - 1) * 2 + 1]; }
    std::string text(int y, int from = 1, int to = 80) const
    {
        std::string s;
        for (int x = from; x <= to; ++x)
            s += static_cast<char>(ch(x, y));
        return s;
    }
    // True when some row holds the text.
    bool shows(const std::string& t) const
    {
        for (int y = 1; y <= screen_rows; ++y)
            if (text(y).find(t) != std::string::npos)
                return true;
        return false;
    }
};

inline screen_shot take_shot()
{
    const uint8_t* v = con_video_memory();
    return {std::vector<uint8_t>(v, v + screen_cells * 2), con_hardware_cursor()};
}

class sandbox {
public:
    fs::path root;
    headless_backend keyboard;
    std::vector<screen_shot> shots;  // one per key read

    // folder: an empty folder to lay the PC out in, left to its owner to
    // remove; drives: the letters that exist, e.g. "AC".
    explicit sandbox(const fs::path& folder, const std::string& drives = "AC") : root(folder)
    {
        old_cwd = fs::current_path();
        for (char d = 'A'; d <= 'Z'; ++d) {
            const std::string var = std::string("DOS_DRIVE_") + d;
            if (drives.find(d) != std::string::npos) {
                fs::create_directories(drive(d));
                setenv(var.c_str(), drive(d).c_str(), 1);
            } else {
                // Mapped to a folder that does not exist: the drive is absent.
                setenv(var.c_str(), (root / "absent").c_str(), 1);
            }
        }
        keyboard.before_key = [this] { shots.push_back(take_shot()); };
        start_in(drives.find('C') != std::string::npos ? drive('C') : root);
    }
    ~sandbox()
    {
        dos_fail_nth_operation(0);
        fs::current_path(old_cwd);
    }

    fs::path drive(char letter) const { return root / std::string(1, static_cast<char>(letter - 'A' + 'a')); }

    // The host working directory the program starts in; the drive map is read again.
    void start_in(const fs::path& dir)
    {
        fs::create_directories(dir);
        fs::current_path(dir);
        dos_setup();
        con_reset();
        con_attach(&keyboard);
        con_set_wrap(con_wrap::next_row);
    }

    void keys(const std::string& text) { keyboard.push_text(text); }

    int run(const char* program = "A:\\INSTALLER")
    {
        std::string arg0 = program;
        char* argv[] = {arg0.data(), nullptr};
        return run_installer(1, argv);
    }

    const screen_shot& last_shot() const { return shots.back(); }

private:
    fs::path old_cwd;
};

// The fixture of the installer's tests: a scratch folder that other users
// may enter (some tests go on as an ordinary user), to lay out the PC in or,
// for a test that needs several, one new folder for each.
class installer_test : public scratch_folder {
protected:
    explicit installer_test(const std::string& prefix = "installer-test", scratch_place place = scratch_place::temp)
        : scratch_folder(prefix, place)
    {
        open_to_others(dir);
    }

    fs::path new_folder()
    {
        const fs::path folder = dir / ("pc" + std::to_string(++folders_made));
        fs::create_directory(folder);
        open_to_others(folder);
        return folder;
    }

private:
    int folders_made = 0;

    static void open_to_others(const fs::path& folder)
    {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
};

// The 23 package files on a drive's root: bytes that text mode would change
// (Ctrl-Z, CR, LF, NUL), one empty file, and each file different.
inline std::string package_content(int i)
{
    if (i == 15)
        return "";  // slide01.sld
    std::string s = "file " + std::to_string(i) + "\r\n\x1a\n\r";
    s += std::string("\0\0", 2) + "\x1a";
    s += std::string(size_t(i) * 97, static_cast<char>('a' + i));
    s += std::string("\0", 1);
    return s;
}

inline void lay_out_package(const fs::path& dir)
{
    for (int i = 0; i < package_file_count; ++i)
        write_bytes(dir / package_files[i], package_content(i));
}

// Every file under a folder with its bytes: what a run wrote shows as a difference.
inline std::map<std::string, std::string> tree(const fs::path& dir)
{
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        t[e.path().string()] = e.is_regular_file() ? read_bytes(e.path()) : "<dir>";
    return t;
}

// Runs fn in a child process and returns its exit code (or 128 + signal).
inline int in_child(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = fn();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
