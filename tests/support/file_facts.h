// What a test sees of a host entry: its type, bytes, mode, owner, group,
// link count, inode and user.* extended attributes, to tell that nothing
// about it changed, or exactly what did.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

// Plain values gathered by facts_of, compared at three strengths: a file replaced by a new one
// with equal metadata passes same_identity but fails same_file_as and ==.
struct file_facts {
    std::string type;  // "file", "link", "dir", "fifo", "other", "none"
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    std::map<std::string, std::string> attributes;  // user.* only

    // Inode numbers are unique only within one filesystem and no device is kept, so both entries
    // must lie on the same one.
    bool same_file_as(const file_facts& o) const { return inode == o.inode; }
    // Everything but the inode and the bytes.
    bool same_identity(const file_facts& o) const
    {
        return type == o.type && mode == o.mode && owner == o.owner && group == o.group && links == o.links &&
               attributes == o.attributes;
    }
    bool operator==(const file_facts& o) const { return same_identity(o) && bytes == o.bytes && inode == o.inode; }
};

inline std::ostream& operator<<(std::ostream& out, const file_facts& f)
{
    // The mode is printed in octal, 0644 as "644"; std::dec follows because a stream keeps its
    // base for later numbers.
    out << f.type << " mode " << std::oct << f.mode << std::dec << " owner " << f.owner << ":" << f.group
        << " links " << f.links << " inode " << f.inode << " bytes \"" << f.bytes << "\"";
    for (const auto& [name, value] : f.attributes)
        out << " " << name << "=" << value;
    return out;
}

inline file_facts facts_of(const std::string& path)
{
    file_facts f;
    struct stat st;
    // lstat describes a symbolic link itself, not its target. On failure the other fields keep
    // their defaults.
    if (lstat(path.c_str(), &st) != 0) {
        f.type = "none";
        return f;
    }
    f.type = S_ISREG(st.st_mode) ? "file" : S_ISLNK(st.st_mode) ? "link" : S_ISDIR(st.st_mode) ? "dir"
             : S_ISFIFO(st.st_mode)                            ? "fifo"
                                                               : "other";
    // Keeps the permission, setuid, setgid and sticky bits; 0100644 becomes 0644.
    f.mode = st.st_mode & 07777;
    f.owner = st.st_uid;
    f.group = st.st_gid;
    f.links = st.st_nlink;
    f.inode = st.st_ino;
    // Opening a fifo to read would block until a writer came.
    if (S_ISREG(st.st_mode))
        {
        std::ifstream in(path, std::ios::binary);
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    char names[4096];
    const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    // The list is a run of NUL-terminated names: for "user.a" and "user.bc", at goes 0, 7, 15. An
    // error or an empty list skips the loop.
    for (ssize_t at = 0; n > 0 && at < n;) {
        const std::string name(names + at);
        at += ssize_t(name.size()) + 1;
        if (name.rfind("user.", 0) != 0)
            continue;
        char value[256];
        const ssize_t v = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        // Values carry no terminator, so the returned length counts. An unreadable one becomes
        // "?", which keeps its name in the comparison.
        f.attributes[name] = v >= 0 ? std::string(value, size_t(v)) : "?";
    }
    return f;
}

