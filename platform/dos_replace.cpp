// How a created file takes its name. The name never stands empty: the new
// file is complete and synced before it is renamed over the old one, and a
// backup is a second name of the old file (or a synced copy of it) made
// before that rename. Where a rename would change the file (hard links, an
// owner the user cannot give, a folder the user cannot write), the old
// file's own bytes are rewritten instead, after a synced copy of them is
// the backup. Every step that fails is undone.
//
// Temporary names, where any are needed, are "." + the name + ".orv-" and six
// random letters or digits, in the folder of the name they stand for; the
// next create of that name (or of that backup name) first removes those an
// interrupted one left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

const char* const hidden_text = "Access denied: the file is hidden or a system file";
const char* const no_reader_text = "Nothing is reading from the pipe";

constexpr size_t random_letters = 6;
constexpr int name_tries = 100;

using attribute_list = std::vector<std::pair<std::string, std::string>>;

// The regular file the last rename moved away from its name.
struct moved_away {
    std::string host;
    struct stat st {};
    attribute_list attributes;
} last_moved;

// --- names --------------------------------------------------------------------------

std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Short enough for any name the file it stands for may have.
std::string temp_prefix(const std::string& of)
{
    const size_t slash = of.rfind('/');
    return of.substr(0, slash + 1) + "." + of.substr(slash + 1, 200) + ".orv-";
}

std::string random_name(const std::string& of)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), unsigned(getpid())};
        return std::mt19937_64(seed);
    }();
    std::string name = temp_prefix(of);
    for (size_t i = 0; i < random_letters; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// Removes the temporary files an interrupted create of `of` left: regular
// files of ours whose names follow the pattern exactly (case aside). The
// folder's entries come from the listing where it holds them.
void remove_stale_temporaries(const std::string& of, dos_folder_listing& listing)
{
    const std::string prefix = base_of(temp_prefix(of));
    const std::string dir = parent_of(of);
    std::vector<std::string>& names = dos_list_folder(dir, listing);
    const std::string lower_prefix = ascii_lower(prefix);
    auto stale = [&](const std::string& name) {
        // Without regard to case, as DOS names go: DOC.BAK and doc.bak are
        // one backup name.
        if (name.size() != prefix.size() + random_letters || ascii_lower(name.substr(0, prefix.size())) != lower_prefix)
            return false;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
                  (name[i] >= '0' && name[i] <= '9')))
                return false;
        struct stat st;
        const std::string path = dos_host_join(dir, name);
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            return false;
        host_unlink(path);
        return true;
    };
    // What is removed leaves the listing too.
    names.erase(std::remove_if(names.begin(), names.end(), stale), names.end());
}

// Removes a temporary name once the create is done; tried twice, as a
// failure costs nothing but a stale name for the next create to remove.
void remove_soon(const std::string& path)
{
    if (!path.empty() && host_unlink(path) != 0 && errno != ENOENT)
        host_unlink(path);
}

// Follows symbolic links to the name that is finally written.
bool follow_links(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::vector<char> link(PATH_MAX + 1);
        ssize_t n = readlink(path.c_str(), link.data(), PATH_MAX);
        if (n < 0) {
            dos_record_errno();
            return false;
        }
        std::string to(link.data(), size_t(n));
        path = to[0] == '/' ? to : dos_host_join(parent_of(path), to);
    }
    dos_record_error(ELOOP);
    return false;
}

// --- identity -------------------------------------------------------------------------

bool in_my_groups(gid_t group)
{
    if (group == getegid())
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == group)
            return true;
    return false;
}

// A new file of ours can be given this owner and group.
bool may_give(const struct stat& st)
{
    const uid_t me = geteuid();
    return me == 0 || (st.st_uid == me && in_my_groups(st.st_gid));
}

// Renaming a new file over this one keeps everything it is: its only name,
// its owner and group, in a folder the user may change. (In a sticky folder
// the owner may rename over a file; anyone else fails the owner test.)
bool rename_keeps_identity(const struct stat& st, const std::string& dir)
{
    return st.st_nlink <= 1 && may_give(st) && access(dir.c_str(), W_OK | X_OK) == 0;
}

bool runnable_extension(const std::string& host)
{
    const std::string name = base_of(host);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = ascii_lower(name.substr(dot));
    return ext == ".exe" || ext == ".com" || ext == ".bat";
}

// The mode of a file created where no file stood.
mode_t default_mode(const std::string& host)
{
    const mode_t mask = umask(0);
    umask(mask);
    mode_t perm = 0666 & ~mask;
    if (runnable_extension(host))
        perm |= (perm & 0444) >> 2;
    return perm;
}

// --- extended attributes -------------------------------------------------------------------

attribute_list attributes_of(const std::string& host)
{
    attribute_list all;
    std::vector<char> names;
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = listxattr(host.c_str(), nullptr, 0);
        if (size <= 0)
            return all;
        names.resize(size_t(size));
        const ssize_t got = listxattr(host.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE)
            return all;
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const ssize_t size = getxattr(host.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            continue;
        std::string value(size_t(size), '\0');
        const ssize_t got = getxattr(host.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0)
            continue;
        value.resize(size_t(got));
        all.emplace_back(name, std::move(value));
    }
    return all;
}

// An attribute this file system or this user cannot set (a security label,
// say) is left out; any other failure counts.
bool cannot_be_set(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL;
}

// Gives the file the attributes; with exactly, also removes those it has
// beyond them (an access list inherited from the folder, say).
bool set_attributes(int fd, const attribute_list& wanted, bool exactly)
{
    for (const auto& [name, value] : wanted)
        if (host_set_attribute(fd, name, value) != 0 && !cannot_be_set(errno))
            return false;
    if (!exactly)
        return true;
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return true;
    std::vector<char> names(static_cast<size_t>(size));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    for (ssize_t at = 0; got > 0 && at < got;) {
        const std::string name(names.data() + at);
        at += ssize_t(name.size()) + 1;
        bool keep = false;
        for (const auto& w : wanted)
            keep = keep || w.first == name;
        if (!keep && host_remove_attribute(fd, name) != 0 && !cannot_be_set(errno))
            return false;
    }
    return true;
}

// --- steps -------------------------------------------------------------------------------

// Either a file system without unnamed files, or an old kernel.
bool unnamed_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// A file system (or a rule of it) that takes no second name for a file.
bool links_unsupported(int error)
{
    return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS;
}

// Makes an entry beside `of` under a fresh temporary name: make(name)
// returns 0 once it has made it, or -1 with errno (EEXIST: the name is
// taken, another is tried). The name, or empty with errno set.
template <class Make>
std::string under_fresh_name(const std::string& of, Make make)
{
    for (int tries = 0; tries < name_tries; ++tries) {
        std::string name = random_name(of);
        if (make(name) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

// A new file in the folder of `beside`, readable by the user alone: unnamed
// where the file system allows it, otherwise under a temporary name (temp).
int open_new_file(const std::string& beside, std::string& temp)
{
    temp.clear();
    int fd = host_create_unnamed(parent_of(beside), 0600);
    if (fd >= 0 || !unnamed_unsupported(errno))
        return fd;
    temp = under_fresh_name(beside, [&](const std::string& name) {
        fd = host_create_new(name, 0600);
        return fd >= 0 ? 0 : -1;
    });
    return temp.empty() ? -1 : fd;
}

// Gives a new file its name, never over an existing entry.
int name_new_file(int fd, const std::string& temp, const std::string& name)
{
    return temp.empty() ? host_link_unnamed(fd, name) : host_rename_noreplace(temp, name);
}

// Gives an unnamed file a temporary name beside `of`: the rename onto `of`
// then replaces in one step. Empty on failure.
std::string temporary_link(int fd, const std::string& of)
{
    return under_fresh_name(of, [&](const std::string& name) { return host_link_unnamed(fd, name); });
}

// Moves an entry out of the way under a temporary name; empty on failure.
std::string set_aside(const std::string& path)
{
    return under_fresh_name(path, [&](const std::string& name) { return host_rename_noreplace(path, name); });
}

// A second name for the file at path; empty with errno 0 where the file
// system takes none, empty with errno set on another failure.
std::string spare_link(const std::string& path)
{
    std::string name = under_fresh_name(path, [&](const std::string& n) { return host_link(path, n); });
    if (name.empty() && links_unsupported(errno))
        errno = 0;
    return name;
}

// Writes every byte at the start of fd (or from its current position).
bool write_all(int fd, const char* data, size_t size, bool at_start)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = at_start ? host_pwrite(fd, data + done, size - done, off_t(done))
                                   : host_write(fd, data + done, size - done);
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool read_whole(const std::string& host, std::string& bytes)
{
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bytes.clear();
    char piece[65536];
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = errno;
            close(fd);
            errno = e;
            return n == 0;
        }
        bytes.append(piece, size_t(n));
    }
}

// Makes a complete, synced copy of bytes under the free name `to`, with the
// mode and attributes of the file it copies (and its owner where that can
// be given).
bool write_copy(const std::string& to, const std::string& bytes, const struct stat& st,
                const attribute_list& attributes)
{
    std::string temp;
    const int fd = open_new_file(to, temp);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes.data(), bytes.size(), false);
    if (ok && may_give(st) && (st.st_uid != geteuid() || st.st_gid != getegid()))
        ok = host_chown(fd, st.st_uid, st.st_gid) == 0;
    ok = ok && set_attributes(fd, attributes, false) && host_chmod(fd, st.st_mode & 07777) == 0 &&
         host_fsync(fd) == 0 && name_new_file(fd, temp, to) == 0;
    const int e = errno;
    if (host_close(fd) != 0 && ok) {
        ok = false;
        host_unlink(to);
    }
    if (!ok && !temp.empty())
        host_unlink(temp);
    errno = ok ? 0 : (e ? e : EIO);
    return ok;
}

// What the failure recorded: the errno of now, or the file's own reason.
bool failed(dos_file* f)
{
    if (!f->failed)
        return dos_fail_file(f);
    dos_record_error_text(f->error, f->error_text);
    return false;
}

// --- planning ---------------------------------------------------------------------------

// Where the backup goes, or that there is none; false when the create must
// fail (a required backup that cannot be made).
bool plan_backup(dos_replace_plan& p, const std::string& named, const char* backup_path, bool required,
                 dos_folder_listing& listing)
{
    std::string b;
    if (!dos_to_host_listed(backup_path, b, &listing))
        return !required;
    // The file itself (a .BAK document, or a name that leads to it).
    if (b == p.target || b == named)
        return true;
    remove_stale_temporaries(b, listing);
    struct stat bs;
    const bool exists = lstat(b.c_str(), &bs) == 0;
    const int missing = exists ? 0 : errno;
    // A backup that is a second name of the file itself is what a save
    // interrupted after making it leaves: it is set aside like any other,
    // and is not one of the file's own links.
    p.backup_is_second_name =
        exists && p.replaces && S_ISREG(bs.st_mode) && bs.st_dev == p.old.st_dev && bs.st_ino == p.old.st_ino;

    int blocked = 0;
    if (exists) {
        if (S_ISDIR(bs.st_mode))
            blocked = EISDIR;
        else if (S_ISREG(bs.st_mode) &&
                 ((dos_stored_attributes(b) &
                   (dos_attr_read_only | dos_attr_hidden | dos_attr_system)) ||
                  access(b.c_str(), W_OK) != 0))
            blocked = EACCES;  // DOS deletes no read-only file and shows no hidden one
        else if (!S_ISREG(bs.st_mode) && !S_ISLNK(bs.st_mode))
            blocked = EEXIST;
    } else if (missing != ENOENT) {
        blocked = missing;
    }
    if (!blocked && (exists || p.replaces) && access(parent_of(b).c_str(), W_OK | X_OK) != 0)
        blocked = errno;
    if (blocked) {
        if (required)
            dos_record_error(blocked);
        return !required;
    }
    if (!exists && !p.replaces)
        return true;  // nothing to keep and nothing to clear
    p.backup = b;
    p.backup_taken = exists;
    p.backup_required = required;
    return true;
}

// --- completing ------------------------------------------------------------------------

// Puts a backup entry set aside back (over whatever took its name).
void put_back(const std::string& aside, const std::string& backup)
{
    if (!aside.empty())
        host_rename(aside, backup);
}

// Keeps the old file under the backup name: a second name for it, or a copy.
bool keep_backup(const dos_replace_plan& p)
{
    if (host_link(p.target, p.backup) == 0)
        return true;
    if (!links_unsupported(errno))
        return false;
    std::string bytes;
    if (!read_whole(p.target, bytes))
        return false;
    return write_copy(p.backup, bytes, p.old, attributes_of(p.target));
}

bool complete_renamed(dos_file* f)
{
    dos_replace_plan& p = f->plan;
    if (!dos_drain(f)) {
        dos_replace_abandon(f);
        return false;
    }
    const int fd = f->fd;
    f->fd = -1;
    auto give_up = [&] {
        // Nothing has a name yet but the temporary file.
        const int e = errno;
        host_close(fd);
        if (!p.temp.empty())
            host_unlink(p.temp);
        errno = e;
        return failed(f);
    };

    // What the file is: that of the file it replaces, or a new file's. A
    // file renamed away meanwhile is still the one the new file follows.
    bool follows = p.replaces || p.inherits;
    if (p.replaces) {
        struct stat st;
        if (stat(p.target.c_str(), &st) != 0 || st.st_dev != p.old.st_dev || st.st_ino != p.old.st_ino) {
            p.replaces = false;
            p.backup.clear();
            p.backup_taken = false;
        }
    }
    const struct stat& was = p.inherits ? last_moved.st : p.old;
    struct stat now {};
    fstat(fd, &now);
    mode_t perm = default_mode(p.target);
    if (follows) {
        if (may_give(was) && (now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
            host_chown(fd, was.st_uid, was.st_gid) != 0)
            return give_up();
        const attribute_list attributes = p.replaces ? attributes_of(p.target)
                                          : p.inherits ? last_moved.attributes
                                                       : attribute_list{};
        if (!set_attributes(fd, attributes, p.replaces))
            return give_up();
        perm = was.st_mode & 07777;
        if (p.inherits)
            last_moved = {};
    }
    // The mode after the owner, whose change may clear set-id bits.
    if ((now.st_mode & 07777) != perm && host_chmod(fd, perm) != 0)
        return give_up();
    if (host_fsync(fd) != 0)
        return give_up();

    // Before anything changes under the file's name: an earlier backup set
    // aside (deleted only once the new file is in place), and the old file
    // kept under the backup name, or else under a spare name until the new
    // name is synced, so that a failure can still put it back.
    std::string aside, spare;
    if (p.backup_taken && (aside = set_aside(p.backup)).empty())
        return give_up();
    const bool keeping = !p.backup.empty() && p.replaces;
    if (keeping && !keep_backup(p)) {
        const int e = errno;
        put_back(aside, p.backup);
        errno = e;
        return give_up();
    }
    if (p.replaces && !keeping && (spare = spare_link(p.target)).empty() && errno != 0) {
        const int e = errno;
        put_back(aside, p.backup);
        errno = e;
        return give_up();
    }
    auto undo_backup = [&] {
        const int e = errno;
        if (keeping && aside.empty())
            host_unlink(p.backup);
        put_back(aside, p.backup);
        if (!spare.empty())
            host_unlink(spare);
        errno = e;
    };

    // The name: a file that stands alone is linked in at once; over an old
    // one it goes through a temporary name, as a rename replaces in one step.
    std::string linked = p.temp;
    bool direct = false;
    if (linked.empty()) {
        direct = !p.replaces && host_link_unnamed(fd, p.target) == 0;
        if (!direct && (linked = temporary_link(fd, p.target)).empty()) {
            undo_backup();
            return give_up();
        }
    }
    if (host_close(fd) != 0) {
        const int e = errno;
        host_unlink(direct ? p.target : linked);
        undo_backup();
        errno = e;
        return failed(f);
    }
    if (!direct && host_rename(linked, p.target) != 0) {
        const int e = errno;
        host_unlink(linked);
        undo_backup();
        errno = e;
        return failed(f);
    }

    const std::string dir = parent_of(p.target);
    if (host_fsync_dir(dir) != 0 ||
        (keeping && parent_of(p.backup) != dir && host_fsync_dir(parent_of(p.backup)) != 0)) {
        // The new file may not survive a crash: everything goes back as it
        // was (the old file from its backup or spare name).
        const int e = errno;
        const std::string& old_name = keeping ? p.backup : spare;
        if (!old_name.empty() ? host_rename(old_name, p.target) == 0 : !p.replaces && host_unlink(p.target) == 0) {
            if (!old_name.empty() && old_name == spare)
                spare.clear();
            put_back(aside, p.backup);
        }
        if (!spare.empty())
            host_unlink(spare);
        errno = e;
        return failed(f);
    }

    // Done: the earlier backup goes (or one of a file that no longer is),
    // and the spare name. Should a removal fail, the next create of the
    // name removes what is left.
    remove_soon(aside);
    remove_soon(spare);
    return true;
}

// Writes data over the file's own bytes (cut to their length where asked)
// and syncs it.
bool overwrite(const std::string& target, const char* data, size_t size, bool cut)
{
    const int fd = host_open_write(target, false);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, data, size, true) && (!cut || host_truncate(fd, off_t(size)) == 0) && host_fsync(fd) == 0;
    const int e = errno;
    if (host_close(fd) != 0 && ok)
        return false;
    errno = e;
    return ok;
}

bool complete_in_place(dos_file* f)
{
    dos_replace_plan& p = f->plan;
    if (!dos_drain(f))
        return false;
    std::string old;
    if (!read_whole(p.target, old))
        return failed(f);

    // The backup is a synced copy with its name synced, before the first
    // byte of the file changes.
    std::string aside;
    bool kept = false;
    if (!p.backup.empty()) {
        if (p.backup_taken && (aside = set_aside(p.backup)).empty())
            return failed(f);
        const bool copied = write_copy(p.backup, old, p.old, attributes_of(p.target));
        if (!copied || host_fsync_dir(parent_of(p.backup)) != 0) {
            const int e = errno;
            if (copied && aside.empty())
                host_unlink(p.backup);
            put_back(aside, p.backup);
            errno = e;
            return failed(f);
        }
        kept = true;
    }

    const char* text = reinterpret_cast<const char*>(f->held.data());
    if (!overwrite(p.target, text, f->held.size(), f->held.size() < old.size())) {
        // The old text goes back; should even that fail, the backup keeps it.
        const int e = errno;
        if (overwrite(p.target, old.data(), old.size(), true) && kept) {
            if (aside.empty())
                host_unlink(p.backup);
            put_back(aside, p.backup);
        }
        errno = e;
        return failed(f);
    }
    remove_soon(aside);
    return true;
}

bool complete_device(dos_file* f)
{
    bool ok = dos_drain(f);
    if (host_close(f->fd) != 0 && ok) {
        ok = false;
        dos_record_errno();
    }
    f->fd = -1;
    return ok;
}

}  // namespace

bool dos_replace_begin(dos_file* f, const char* path, const char* backup_path, dos_backup policy)
{
    dos_replace_plan& p = f->plan;
    if (f->kind == dos_write_kind::unnamed) {
        // A new file with no name in the host folder `path`.
        p.target = dos_host_join(path, "orv");
        f->fd = open_new_file(p.target, p.temp);
        if (f->fd < 0) {
            dos_record_errno();
            return false;
        }
        return true;
    }

    // The folder is read once for the names of the file and of its backup
    // and for what interrupted creates left.
    dos_folder_listing listing;
    std::string named;
    if (!dos_to_host_listed(path, named, &listing))
        return false;
    p.target = named;
    if (!follow_links(p.target))
        return false;
    // What an interrupted create of this name left goes first, so that a
    // second name it made does not count as one of the file's own.
    remove_stale_temporaries(p.target, listing);

    struct stat st;
    if (stat(p.target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            dos_record_error(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO: written where it is, never waited for.
            f->kind = dos_write_kind::device;
            f->device = true;
            f->fd = host_open_write(p.target, true);
            if (f->fd < 0) {
                if (errno == ENXIO && S_ISFIFO(st.st_mode))
                    dos_record_error_text(ENXIO, no_reader_text);
                else
                    dos_record_errno();
                return false;
            }
            return true;
        }
        // A file the user may not write, or one DOS would not let be
        // replaced, stays as it is.
        if (access(p.target.c_str(), W_OK) != 0) {
            dos_record_errno();
            return false;
        }
        const unsigned attributes = dos_stored_attributes(p.target);
        if (attributes & (dos_attr_hidden | dos_attr_system)) {
            dos_record_error_text(EACCES, hidden_text);
            return false;
        }
        if (attributes & dos_attr_read_only) {
            dos_record_error(EACCES);
            return false;
        }
        p.replaces = true;
        p.old = st;
    } else if (errno != ENOENT) {
        dos_record_errno();
        return false;
    } else if (!last_moved.host.empty() && last_moved.host == p.target) {
        p.inherits = true;
    }

    if (policy != dos_backup::none && backup_path &&
        !plan_backup(p, named, backup_path, policy == dos_backup::required, listing))
        return false;

    struct stat identity = p.old;
    if (p.backup_is_second_name)
        --identity.st_nlink;
    if (p.replaces && !rename_keeps_identity(identity, parent_of(p.target))) {
        // The new text is held whole and written over the old at the close;
        // the file must be readable then, for the backup and for the way back.
        if (access(p.target.c_str(), R_OK) != 0) {
            dos_record_errno();
            return false;
        }
        f->kind = dos_write_kind::in_place;
        return true;
    }
    f->kind = dos_write_kind::renamed;
    f->fd = open_new_file(p.target, p.temp);
    if (f->fd < 0) {
        dos_record_errno();
        return false;
    }
    return true;
}

bool dos_replace_complete(dos_file* f)
{
    switch (f->kind) {
    case dos_write_kind::device:
        return complete_device(f);
    case dos_write_kind::in_place:
        return complete_in_place(f);
    case dos_write_kind::renamed:
        return complete_renamed(f);
    case dos_write_kind::unnamed: {
        const bool named = !f->plan.given_name.empty();
        if (!named) {
            dos_replace_abandon(f);
            dos_record_error(ENOENT);
            return false;
        }
        const bool closed = host_close(f->fd) == 0;
        f->fd = -1;
        if (!closed)
            return dos_fail_file(f);
        return !f->failed || failed(f);
    }
    case dos_write_kind::reading:
        break;
    }
    dos_record_error(EBADF);
    return false;
}

void dos_replace_abandon(dos_file* f)
{
    if (f->fd >= 0)
        host_close(f->fd);
    f->fd = -1;
    if (!f->plan.temp.empty() && f->plan.given_name.empty())
        host_unlink(f->plan.temp);
    f->plan.temp.clear();
    f->held.clear();
}

bool dos_give_name(dos_file* f, const std::string& host_path)
{
    if (!f || f->kind != dos_write_kind::unnamed || !f->plan.given_name.empty()) {
        dos_record_error(EBADF);
        return false;
    }
    if (!f->synced) {
        if (!dos_drain(f))
            return false;
        if (host_fsync(f->fd) != 0)
            return dos_fail_file(f);
        f->synced = true;
    }
    if (name_new_file(f->fd, f->plan.temp, host_path) != 0) {
        dos_record_errno();
        return false;
    }
    f->plan.temp.clear();
    f->plan.given_name = host_path;
    // Named: a failed sync of the folder is the close's to report.
    if (host_fsync_dir(parent_of(host_path)) != 0)
        dos_fail_file(f);
    return true;
}

void dos_note_moved_away(const std::string& from, const std::string& to, const struct stat& st)
{
    last_moved.host = from;
    last_moved.st = st;
    last_moved.attributes = attributes_of(to);
}
