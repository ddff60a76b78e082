// The scratch folder of the tests of the DOS file services, with a drive
// map of its own (drives map to folders in it).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_services.h"
#include "scratch_folder.h"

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

class dos_files_test : public scratch_folder {
protected:
    dos_files_test() : scratch_folder("orv-files") {}

    static void clear_drive_map()
    {
        for (char d = 'A'; d <= 'Z'; ++d)
            unsetenv((std::string("DOS_DRIVE_") + d).c_str());
    }

    void SetUp() override
    {
        clear_drive_map();
        dos_fail_nth_operation(0);
    }

    void TearDown() override
    {
        dos_fail_nth_operation(0);
        clear_drive_map();
        dos_setup();
    }

    // Maps drive letter to a new directory dir/sub and returns its path.
    std::string map_drive(char letter, const std::string& sub)
    {
        const std::string host = dir.string() + "/" + sub;
        std::filesystem::create_directories(host);
        setenv((std::string("DOS_DRIVE_") + letter).c_str(), host.c_str(), 1);
        return host;
    }

    // The usual map: A: and C: in the scratch folder, C: current at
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
