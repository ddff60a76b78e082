// Holding a program still at a moment a test wants to look at: the copy of
// a large file under way, found by the bytes the program has read, then
// SIGSTOP until the test lets it go on with SIGCONT.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

// The bytes a process has read so far (rchar of /proc/pid/io); -1 when it
// is gone.
inline long long bytes_read_by(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return -1;
}

// Waits until the process has read at least that many bytes.
inline bool wait_for_bytes_read(pid_t pid, long long bytes, int timeout_ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        const long long n = bytes_read_by(pid);
        if (n >= bytes)
            return true;
        if (n < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The process running the program file at that path (its canonical form),
// waiting for it to start; -1 when none does in time.
inline pid_t process_running(const std::string& program, int timeout_ms = 10000)
{
    char real[PATH_MAX];
    if (!realpath(program.c_str(), real))
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
                if (pid <= 0)
                    continue;
                char exe[PATH_MAX];
                const std::string link = "/proc/" + std::to_string(pid) + "/exe";
                const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
                if (n > 0 && std::string(exe, size_t(n)) == real) {
                    closedir(d);
                    return pid;
                }
            }
            closedir(d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// A regular file of that size whose first bytes are text, the rest a hole:
// large to copy, nothing on the disk until copied.
inline bool make_large_file(const std::string& path, const std::string& text, off_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good() && truncate(path.c_str(), size) == 0;
}
