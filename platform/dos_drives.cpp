// The drive map, the current drive and each drive's current directory. A
// leaf: nothing here resolves a path.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

struct drive_state {
    std::string root;  // canonical host directory; empty when not present
    std::vector<std::string> dir;  // current directory below the root
};

std::array<drive_state, dos_drive_count> drives;
int current_drive = 2;
bool set_up = false;

// A call before dos_setup still finds the drive map.
void ensure_setup()
{
    if (!set_up)
        dos_setup();
}

std::string canonical_dir(const char* host)
{
    if (!host || !*host)
        return {};
    char* real = realpath(host, nullptr);
    if (!real)
        return {};
    std::string r = real;
    std::free(real);
    struct stat st;
    if (stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return r;
}

// The directory that holds the running program, as it was started: for a
// symbolic link to the program, the link's directory.
std::string program_dir()
{
    const std::string& p = dos_program_host_path();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : p.substr(0, slash);
}

// The components of host path below root, when root holds it (by whole
// components); nullopt-like false otherwise.
bool below_root(const std::string& root, const std::string& path, std::vector<std::string>& rest)
{
    rest.clear();
    std::string tail;
    if (root == "/") {
        if (path.empty() || path[0] != '/')
            return false;
        tail = path.substr(1);
    } else {
        if (path.compare(0, root.size(), root) != 0)
            return false;
        if (path.size() > root.size() && path[root.size()] != '/')
            return false;
        tail = path.substr(root.size());
    }
    size_t i = 0;
    while (i < tail.size()) {
        size_t j = tail.find('/', i);
        if (j == std::string::npos)
            j = tail.size();
        std::string c = tail.substr(i, j - i);
        if (c == "..") {
            if (!rest.empty())
                rest.pop_back();
        } else if (!c.empty() && c != ".") {
            rest.push_back(c);
        }
        i = j + 1;
    }
    return true;
}

bool valid_drive(int drive) { return drive >= 0 && drive < dos_drive_count; }

}  // namespace

// The drive (and the components below its root) whose directory is the
// longest prefix of a host path; -1 when none holds it.
int dos_drive_of_host(const std::string& host_path, std::vector<std::string>& rest)
{
    ensure_setup();
    int best = -1;
    size_t best_len = 0;
    std::vector<std::string> tmp;
    for (int d = 0; d < dos_drive_count; ++d) {
        const std::string& root = drives[d].root;
        if (root.empty() || !below_root(root, host_path, tmp))
            continue;
        if (best < 0 || root.size() > best_len) {
            best = d;
            best_len = root.size();
            rest = tmp;
        }
    }
    return best;
}

void dos_setup()
{
    set_up = true;
    // Without a map for any drive, C: is the host root; once one is named
    // (A: too), only the drives named are there, and A:, the program's own
    // directory, so that a sandbox never reaches the root by accident.
    bool any_mapped = false;
    for (int d = 0; d < dos_drive_count; ++d) {
        std::string var = std::string("DOS_DRIVE_") + char('A' + d);
        if (std::getenv(var.c_str()))
            any_mapped = true;
    }
    for (int d = 0; d < dos_drive_count; ++d) {
        std::string var = std::string("DOS_DRIVE_") + char('A' + d);
        const char* value = std::getenv(var.c_str());
        std::string dir;
        if (value)
            dir = value;
        else if (d == 0)
            dir = program_dir();
        else if (d == 2 && !any_mapped)
            dir = "/";
        drives[d].root = canonical_dir(dir.c_str());
        drives[d].dir.clear();
    }

    current_drive = -1;
    char* cwd = getcwd(nullptr, 0);
    if (cwd) {
        std::vector<std::string> rest;
        int d = dos_drive_of_host(cwd, rest);
        std::free(cwd);
        if (d >= 0) {
            current_drive = d;
            drives[d].dir = rest;
        }
    }
    if (current_drive < 0) {
        // Outside every drive: the lowest hard drive, at its root.
        for (int d = 2; d < dos_drive_count && current_drive < 0; ++d)
            if (!drives[d].root.empty())
                current_drive = d;
        for (int d = 0; d < 2 && current_drive < 0; ++d)
            if (!drives[d].root.empty())
                current_drive = d;
        if (current_drive < 0)
            current_drive = 2;
    }
}

int dos_current_drive()
{
    ensure_setup();
    return current_drive;
}

bool dos_drive_present(int drive)
{
    ensure_setup();
    return valid_drive(drive) && !drives[drive].root.empty();
}

std::string dos_drive_root(int drive)
{
    ensure_setup();
    return valid_drive(drive) ? drives[drive].root : std::string();
}

int dos_select_drive(int drive)
{
    ensure_setup();
    if (dos_drive_present(drive))
        current_drive = drive;
    int count = 5;  // LASTDRIVE=E
    for (int d = 0; d < dos_drive_count; ++d)
        if (dos_drive_present(d) && d + 1 > count)
            count = d + 1;
    return count;
}

const std::vector<std::string>& dos_drive_dir(int drive)
{
    ensure_setup();
    static const std::vector<std::string> none;
    return valid_drive(drive) ? drives[drive].dir : none;
}

void dos_set_drive_dir(int drive, std::vector<std::string> components)
{
    if (valid_drive(drive))
        drives[drive].dir = std::move(components);
}
