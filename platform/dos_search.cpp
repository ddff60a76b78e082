// The directory search for ordinary files, with DOS attributes read from
// the host: user.DOSATTRIB ("0x" and hex digits, as file servers store it)
// supplies the hidden, system and read-only bits. A leading dot hides
// nothing: dot-files are the files Linux users edit most.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/ascii_case.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

unsigned dos_stored_attributes(const std::string& host)
{
    // The text form comes first; a binary form of any length may follow it.
    std::vector<char> value(256);
    ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", value.data(), value.size());
    if (n < 0 && errno == ERANGE) {
        ssize_t size = getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0);
        if (size > 0 && size < 65536) {
            value.resize(size_t(size));
            n = getxattr(host.c_str(), "user.DOSATTRIB", value.data(), value.size());
        }
    }
    if (n < 3)
        return 0;
    if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
        return 0;
    unsigned bits = 0;
    for (ssize_t i = 2; i < n; ++i) {
        char c = value[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;  // the text form ends; a binary form may follow
        bits = (bits << 4) | digit;
        if (bits > 0xffff)
            return 0;
    }
    return bits;
}

namespace {

bool ordinary(const std::string& dir, const std::string& name)
{
    if (name.empty())
        return false;
    std::string host = dos_host_join(dir, name);
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (dos_stored_attributes(host) & (dos_attr_hidden | dos_attr_system | dos_attr_volume | dos_attr_directory)) == 0;
}

// * matches any run of characters and ? any one, case ignored. As in DOS,
// a pattern ending in ".*" also matches a name without a dot ("*.*" matches
// every name).
bool wild_match(const char* pat, const char* name)
{
    if (!*pat)
        return !*name;
    if (*pat == '*') {
        if (std::strcmp(pat, "*") == 0)
            return true;
        for (const char* n = name;; ++n) {
            if (wild_match(pat + 1, n))
                return true;
            if (!*n)
                return false;
        }
    }
    if (!*name)
        return std::strcmp(pat, ".*") == 0;
    if (*pat == '?' || ascii_lower(*pat) == ascii_lower(*name))
        return wild_match(pat + 1, name + 1);
    return false;
}

}  // namespace

bool dos_find_ordinary(const char* pattern)
{
    if (!pattern || !*pattern) {
        dos_record_error(ENOENT);
        return false;
    }
    // Split off the last component, which may hold wildcards.
    const char* last = pattern;
    for (const char* p = pattern; *p; ++p)
        if (*p == '\\' || *p == '/' || (p == pattern + 1 && *p == ':'))
            last = p + 1;
    std::string name = last;
    if (name.find_first_of("*?") == std::string::npos) {
        dos_resolved r;
        if (!dos_resolve(pattern, r))
            return false;
        if (r.components.empty())
            return false;  // a drive's root
        std::string leaf = r.components.back();
        r.components.pop_back();
        bool found = ordinary(dos_host_path(r), leaf);
        if (!found)
            dos_record_error(ENOENT);
        return found;
    }

    std::string dir_part(pattern, last);
    dos_resolved r;
    if (dir_part.empty() || (dir_part.size() == 2 && dir_part[1] == ':'))
        dir_part += '.';
    if (!dos_resolve(dir_part.c_str(), r))
        return false;
    std::string dir = dos_host_path(r);
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            // The pattern is matched against the name as the program sees it.
            if (wild_match(name.c_str(), dos_name_from_host(e->d_name).c_str()) && ordinary(dir, e->d_name)) {
                found = true;
                break;
            }
        }
        closedir(d);
    }
    if (!found)
        dos_record_error(ENOENT);
    return found;
}

bool dos_exists(const char* path)
{
    std::string host;
    struct stat st;
    if (!dos_to_host(path, host))
        return false;
    if (lstat(host.c_str(), &st) != 0) {
        dos_record_errno();
        return false;
    }
    return true;
}
