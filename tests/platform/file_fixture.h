// A temporary directory of host files with its own drive map, for the tests
// of the DOS file services.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_services.h"

// Runs body in a child process (as user 65534 when we are root, so that
// permissions bite) and returns its exit status, or -1 when it did not
// exit normally.
template <class F>
int in_child(F body, bool unprivileged = false)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class dos_files_test : public ::testing::Test {
protected:
    std::string base;  // the temporary directory

    static void clear_drive_map()
    {
        for (char d = 'A'; d <= 'Z'; ++d)
            unsetenv((std::string("DOS_DRIVE_") + d).c_str());
    }

    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        base = std::filesystem::canonical(tmpl).string();
        clear_drive_map();
        dos_fail_nth_operation(0);
    }

    void TearDown() override
    {
        dos_fail_nth_operation(0);
        std::error_code ec;
        // Directories a test made unwritable must be removable again.
        for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(base, ec);
        clear_drive_map();
        dos_setup();
    }

    // Maps drive letter to a new directory base/sub and returns its path.
    std::string map_drive(char letter, const std::string& sub)
    {
        std::string dir = base + "/" + sub;
        std::filesystem::create_directories(dir);
        setenv((std::string("DOS_DRIVE_") + letter).c_str(), dir.c_str(), 1);
        return dir;
    }

    // The usual map: A: and C: in the temporary directory, C: current at
    // its root.
    std::string c_root;
    void standard_drives()
    {
        map_drive('A', "a");
        c_root = map_drive('C', "c");
        dos_setup();
        dos_select_drive(2);
        ASSERT_TRUE(dos_change_dir("C:\\"));
    }

    static void write_host(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string read_host(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::vector<std::string> names_in(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static mode_t mode_of(const std::string& path)
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    // Reads a whole file through the file services.
    static std::string read_dos(const char* path, dos_mode mode)
    {
        std::string data;
        dos_file* f = dos_open(path, mode);
        if (!f)
            return "<open failed>";
        for (int c; (c = dos_getc(f)) != dos_eof;)
            data += char(c);
        dos_close(f);
        return data;
    }
};
