// DOS paths: split and join, the translation to host paths and back, and
// the directory operations that take a path.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// Turns DOS paths into host paths and back, and runs the directory operations on the result.
// dos_resolve walks a path name by name from the drive's root or current directory, letting
// dos_match_name find the host spelling of each, and yields a drive with host components that
// dos_host_path joins. dos_change_dir and dos_make_dir start from that form, while dos_from_host
// goes the other way. dos_split_path and dos_join_path work on the text alone and never look at
// the disk.
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(const char* path)
{
    // The second character is read only after the first proved to be a letter, so an empty path is
    // not read past its end.
    unsigned char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

}  // namespace

std::string dos_host_join(const std::string& dir, const std::string& name)
{
    // A root of "/" joined with "a" gives "/a", not "//a", and an empty dir gives the bare name.
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::vector<std::string>& dos_list_folder(const std::string& dir, dos_folder_listing& listing)
{
    // Folders are compared by their text alone, and entries made after the reading are not
    // noticed. An empty dir never counts as held, as that marks a listing not read yet.
    if (listing.dir == dir && !dir.empty())
        return listing.names;
    listing.dir = dir;
    listing.names.clear();
    // A folder that cannot be opened leaves an empty list, held under its name like any other.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0)
                listing.names.emplace_back(n);
        }
        closedir(d);
    }
    return listing.names;
}

std::string dos_match_name(const std::string& dir, const std::string& name, dos_folder_listing* listing)
{
    struct stat st;
    const std::string exact = dos_name_to_host(name);
    // This test spares reading the folder when the spelling is already right. lstat lets a
    // symbolic link match even when its target is gone.
    if (lstat(dos_host_join(dir, exact).c_str(), &st) == 0)
        return exact;
    // Compared as the program sees the host's names, in CP437: an entry whose
    // name holds characters CP437 lacks is reached by the name with "?" that
    // the program was shown.
    dos_folder_listing own;
    std::string best;
    // readdir gives no fixed order, so the smallest name is kept to make the choice repeatable:
    // for "ReadMe" with "readme" and "README" present, "README" wins, as "E" sorts before "e".
    for (const std::string& entry : dos_list_folder(dir, listing ? *listing : own))
        if (ascii_same_ignoring_case(dos_name_from_host(entry), name) && (best.empty() || entry < best))
            best = entry;
    // The name returned need not exist, which is what lets a path to a new file or folder be
    // resolved.
    return best.empty() ? dos_name_to_host(ascii_lower(name)) : best;
}

bool dos_resolve(const char* path, dos_resolved& out, dos_folder_listing* listing)
{
    if (!path || !*path) {
        dos_record_error(ENOENT);
        return false;
    }
    if (dos_name_has_control_code(path)) {
        dos_record_error_text(EINVAL, "Invalid name: it holds a control character");
        return false;
    }
    int drive = dos_current_drive();
    if (has_drive(path)) {
        // Clearing bit 0x20 makes the letter upper case: "c" (0x63) becomes "C" (0x43), and less
        // "A" (0x41) that is drive 2.
        drive = (path[0] & ~0x20) - 'A';
        path += 2;
    }
    if (!dos_drive_present(drive)) {
        dos_record_error(ENODEV);
        return false;
    }
    std::vector<std::string> comps;
    // Without a leading separator the path starts from that drive's own current directory, so
    // "C:x" and "C:\x" may differ, and "C:" alone means the current directory of C.
    if (!is_separator(*path))
        comps = dos_drive_dir(drive);
    std::string dir = dos_drive_root(drive);
    // From here on dir is the drive's root joined with comps; each step below must change both
    // together, since names are looked up in dir.
    for (const auto& c : comps)
        dir = dos_host_join(dir, c);

    const char* p = path;
    while (*p) {
        while (is_separator(*p))
            ++p;
        const char* start = p;
        while (*p && !is_separator(*p))
            ++p;
        std::string name(start, p);
        // Repeated or trailing separators give an empty name, so "a\\b\" resolves like "a\b".
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // Never above the drive's root.
            if (!comps.empty()) {
                // The last component is dropped by name, without asking the host, so ".." after a
                // symbolic link returns to the folder holding the link, not to the parent of its
                // target.
                comps.pop_back();
                dir = dos_drive_root(drive);
                for (const auto& c : comps)
                    dir = dos_host_join(dir, c);
            }
            continue;
        }
        std::string host = dos_match_name(dir, name, listing);
        comps.push_back(host);
        dir = dos_host_join(dir, host);
    }
    // The result is filled in only here; a failed call leaves out untouched.
    out.drive = drive;
    out.components = std::move(comps);
    return true;
}

std::string dos_host_path(const dos_resolved& r)
{
    std::string p = dos_drive_root(r.drive);
    for (const auto& c : r.components)
        p = dos_host_join(p, c);
    return p;
}

bool dos_to_host_listed(const char* path, std::string& host_path, dos_folder_listing* listing)
{
    dos_resolved r;
    if (!dos_resolve(path, r, listing))
        return false;
    host_path = dos_host_path(r);
    return true;
}

bool dos_to_host(const char* path, std::string& host_path) { return dos_to_host_listed(path, host_path, nullptr); }

std::string dos_from_host(const std::string& host_path)
{
    std::vector<std::string> rest;
    int d = dos_drive_of_host(host_path, rest);
    if (d < 0)
        return {};
    std::string s;
    s += char('A' + d);
    s += ":\\";
    // Separators go between components only, so the root itself comes out as "C:\" and a folder
    // below it as "C:\DOCS".
    for (size_t i = 0; i < rest.size(); ++i) {
        if (i)
            s += '\\';
        s += ascii_upper(dos_name_from_host(rest[i]));
    }
    return s;
}

dos_path_parts dos_split_path(const char* path)
{
    dos_path_parts parts;
    if (!path)
        return parts;
    std::string rest = path;
    if (has_drive(path)) {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    // Either separator ends the directory, which keeps it: "C:\docs\a.tar.gz" splits into "C:",
    // "\docs\", "a.tar" and ".gz".
    size_t sep = rest.find_last_of("\\/");
    std::string last = rest;
    if (sep != std::string::npos) {
        parts.dir = rest.substr(0, sep + 1);
        last = rest.substr(sep + 1);
    }
    // Only the last component is searched, so a dot in a folder's name starts no extension. A name
    // such as ".cfg" is all extension, with an empty name.
    size_t dot = last.rfind('.');
    if (last == "." || last == ".." || dot == std::string::npos) {
        parts.name = last;
    } else {
        parts.name = last.substr(0, dot);
        parts.ext = last.substr(dot);
    }
    return parts;
}

std::string dos_join_path(const dos_path_parts& parts)
{
    std::string s = parts.drive;
    if (s.size() == 1)
        s += ':';
    s += parts.dir;
    // A missing separator is supplied only when something follows the directory, so "docs" alone
    // stays "docs". Parts from dos_split_path join back to the same text.
    if (!parts.dir.empty() && !is_separator(parts.dir.back()) && !(parts.name.empty() && parts.ext.empty()))
        s += '\\';
    s += parts.name;
    if (!parts.ext.empty() && parts.ext[0] != '.')
        s += '.';
    s += parts.ext;
    return s;
}

// --- directories ----------------------------------------------------------------

bool dos_get_current_dir(char* buf, size_t size)
{
    const int drive = dos_current_drive();
    std::string s;
    s += char('A' + drive);
    s += ":\\";
    const auto& dir = dos_drive_dir(drive);
    for (size_t i = 0; i < dir.size(); ++i) {
        if (i)
            s += '\\';
        s += ascii_upper(dos_name_from_host(dir[i]));
    }
    // The extra 1 is for the closing zero: "C:\DOCS" has 7 characters and needs a size of 8. When
    // it does not fit, buf is left unwritten.
    if (!buf || s.size() + 1 > size) {
        dos_record_error(ERANGE);
        return false;
    }
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

bool dos_change_dir(const char* path)
{
    dos_resolved r;
    if (!dos_resolve(path, r))
        return false;
    struct stat st;
    // stat follows symbolic links, so a link to a folder can be entered.
    if (stat(dos_host_path(r).c_str(), &st) != 0) {
        dos_record_errno();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        dos_record_error(ENOTDIR);
        return false;
    }
    // Sets the directory of the drive the path names, which need not be the current one; it comes
    // after the checks, so a failure leaves the old directory in force.
    dos_set_drive_dir(r.drive, std::move(r.components));
    return true;
}

bool dos_make_dir(const char* path)
{
    dos_resolved r;
    if (!dos_resolve(path, r))
        return false;
    if (r.components.empty()) {  // the root
        dos_record_error(EEXIST);
        return false;
    }
    // Makes the last folder only; when a parent is missing, mkdir fails with ENOENT.
    if (host_mkdir(dos_host_path(r)) != 0) {
        dos_record_errno();
        return false;
    }
    return true;
}
