// DOS files on the host. Reading goes straight to the file. A created file
// is written to a temporary file beside its target and only a successful
// close puts it in place, so a failure never harms what was on disk.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// What a new file takes over from the file it replaces.
struct identity {
    bool known = false;
    mode_t perm = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string dos_attributes;  // user.DOSATTRIB as stored, or empty
};

identity identity_of(const std::string& host, const struct stat& st)
{
    identity id;
    id.known = true;
    id.perm = st.st_mode & 07777;
    id.owner = st.st_uid;
    id.group = st.st_gid;
    ssize_t size = getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0);
    if (size > 0 && size < 65536) {
        id.dos_attributes.resize(size_t(size));
        size = getxattr(host.c_str(), "user.DOSATTRIB", id.dos_attributes.data(), id.dos_attributes.size());
        id.dos_attributes.resize(size > 0 ? size_t(size) : 0);
    }
    return id;
}

}  // namespace

struct dos_file {
    int fd = -1;
    dos_mode mode = dos_mode::text;
    bool writing = false;
    bool failed = false;
    int error = 0;             // the first failure on this file
    bool at_end = false;       // end of data seen (or Ctrl-Z in text mode)
    bool in_place = false;     // a device or FIFO, written directly
    std::string target;        // created files: the final host name
    std::string temp;          // created files: the temporary file
    identity replaced;         // created files: what the new file takes over
    size_t pos = 0, len = 0;   // the buffer: unread bytes (reading) or bytes to write
    size_t special = 0;        // reading text: the first CR or Ctrl-Z at or after `pos` once
                               // looked for (len when none); below pos: not looked for
    unsigned char buf[65536];  // reads fill all of it: few system calls for a whole document
};

namespace {

// Writes go out in pieces of this size.
constexpr size_t write_chunk = 8192;

std::vector<dos_file*> open_files;

// The regular file that the last rename moved away from its name: a file
// created under that name afterwards gets its permissions.
struct moved_away {
    std::string host;
    identity id;
} last_moved;

void forget(dos_file* f)
{
    open_files.erase(std::remove(open_files.begin(), open_files.end(), f), open_files.end());
    delete f;
}

// errno after a failed call, never 0.
int failure_code() { return errno != 0 ? errno : EIO; }

bool fail(dos_file* f)
{
    if (!f->failed) {
        f->failed = true;
        f->error = failure_code();
    }
    dos_record_error(f->error);
    return false;
}

// The first carriage return or Ctrl-Z in the buffer from `from` on; len when
// there is none.
size_t find_special(const dos_file* f, size_t from)
{
    const unsigned char* p = f->buf + from;
    const size_t n = f->len - from;
    const void* cr = std::memchr(p, '\r', n);
    const void* eof = std::memchr(p, 0x1a, n);
    const unsigned char* first = static_cast<const unsigned char*>(cr);
    if (eof && (!first || eof < cr))
        first = static_cast<const unsigned char*>(eof);
    return first ? size_t(first - f->buf) : f->len;
}

bool fill(dos_file* f)
{
    if (f->at_end || f->failed)
        return false;
    for (;;) {
        ssize_t n = read(f->fd, f->buf, sizeof f->buf);
        if (n > 0) {
            f->pos = 0;
            f->len = size_t(n);
            f->special = f->mode == dos_mode::text ? find_special(f, 0) : f->len;
            return true;
        }
        if (n == 0) {
            f->at_end = true;
            return false;
        }
        if (errno != EINTR)
            return fail(f);
    }
}

bool drain(dos_file* f)
{
    if (f->failed) {
        dos_record_error(f->error);
        return false;
    }
    size_t done = 0;
    while (done < f->len) {
        ssize_t n = host_write(f->fd, f->buf + done, f->len - done);
        if (n < 0)
            return fail(f);
        if (n == 0) {
            errno = ENOSPC;
            return fail(f);
        }
        done += size_t(n);
    }
    f->len = 0;
    return true;
}

bool put_raw(dos_file* f, unsigned char c)
{
    if (f->failed) {
        dos_record_error(f->error);
        return false;
    }
    if (f->len == write_chunk && !drain(f))
        return false;
    f->buf[f->len++] = c;
    return true;
}

bool put_byte(dos_file* f, unsigned char c)
{
    if (f->mode == dos_mode::text && c == '\n' && !put_raw(f, '\r'))
        return false;
    return put_raw(f, c);
}

bool write_bytes(dos_file* f, const char* data, size_t size)
{
    if (!f || !f->writing) {
        dos_record_error(EBADF);
        return false;
    }
    for (size_t i = 0; i < size; ++i)
        if (!put_byte(f, static_cast<unsigned char>(data[i])))
            return false;
    return true;
}

std::string parent_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

bool runnable_extension(const std::string& host)
{
    size_t slash = host.rfind('/');
    std::string name = host.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = ascii_lower(name.substr(dot));
    return ext == ".exe" || ext == ".com" || ext == ".bat";
}

// Syncs the directory so that a rename into it lasts.
bool sync_dir(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int r = host_fsync(fd);
    int e = errno;
    close(fd);
    errno = e;
    return r == 0;
}

// Puts a created file in place; on any failure the temporary file goes and
// the name is left as it was.
bool complete(dos_file* f)
{
    int error = 0;  // the first failure
    if (!drain(f))
        error = f->error;
    else if (host_fsync(f->fd) != 0)
        error = failure_code();
    if (!error) {
        mode_t perm;
        const identity& id = f->replaced;
        if (id.known) {
            perm = id.perm;
            // Owner and group where the system allows it (otherwise the
            // user's own stay); the mode after them, as a change of owner
            // may clear set-id bits. The DOS attributes go along if they can.
            if (fchown(f->fd, id.owner, id.group) != 0 && fchown(f->fd, uid_t(-1), id.group) != 0) {
            }
            if (!id.dos_attributes.empty())
                fsetxattr(f->fd, "user.DOSATTRIB", id.dos_attributes.data(), id.dos_attributes.size(), 0);
        } else {
            mode_t mask = umask(0);
            umask(mask);
            perm = 0666 & ~mask;
        }
        if (runnable_extension(f->target))
            perm |= (perm & 0444) >> 2;
        if (fchmod(f->fd, perm) != 0)
            error = failure_code();
    }
    int fd = f->fd;
    f->fd = -1;
    if (host_close(fd) != 0 && !error)
        error = failure_code();
    if (!error && host_rename(f->temp, f->target) != 0)
        error = failure_code();
    if (error) {
        host_unlink(f->temp);
        f->failed = true;
        dos_record_error(error);
        return false;
    }
    if (!sync_dir(parent_of(f->target))) {
        // The new file is in place but may not survive a crash: say so.
        dos_record_errno();
        return false;
    }
    return true;
}

}  // namespace

dos_file* dos_open(const char* path, dos_mode mode)
{
    std::string host;
    if (!dos_to_host(path, host))
        return nullptr;
    int fd;
    do
        fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        dos_record_errno();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        dos_record_error(EISDIR);
        return nullptr;
    }
    auto* f = new dos_file;
    f->fd = fd;
    f->mode = mode;
    open_files.push_back(f);
    return f;
}

dos_file* dos_create(const char* path, dos_mode mode)
{
    std::string host;
    if (!dos_to_host(path, host) || !follow_links(host))
        return nullptr;
    auto f = new dos_file;
    f->mode = mode;
    f->writing = true;
    f->target = host;

    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            delete f;
            dos_record_error(EISDIR);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO: written where it is.
            f->in_place = true;
            f->fd = host_open_write(host);
            if (f->fd < 0) {
                dos_record_errno();
                delete f;
                return nullptr;
            }
            open_files.push_back(f);
            return f;
        }
        // A file the user may not write, or one marked read-only, is not
        // replaced, as in DOS.
        int refused = 0;
        if (access(host.c_str(), W_OK) != 0)
            refused = errno;
        else if (dos_stored_attributes(host) & dos_attr_read_only)
            refused = EACCES;
        if (refused) {
            dos_record_error(refused);
            delete f;
            return nullptr;
        }
        f->replaced = identity_of(host, st);
    } else if (!last_moved.host.empty() && last_moved.host == host) {
        f->replaced = last_moved.id;
        last_moved = {};
    }

    // A hidden name beside the target, short enough for any name the
    // target may have.
    size_t slash = host.rfind('/');
    std::string temp = host.substr(0, slash + 1) + "." + host.substr(slash + 1, 200) + ".XXXXXX";
    int fd = host_create_temp(temp);
    if (fd < 0) {
        dos_record_errno();
        delete f;
        return nullptr;
    }
    f->fd = fd;
    f->temp = temp;
    open_files.push_back(f);
    return f;
}

int dos_getc(dos_file* f)
{
    if (!f || f->writing) {
        dos_record_error(EBADF);
        return dos_eof;
    }
    for (;;) {
        if (f->pos == f->len && !fill(f))
            return dos_eof;
        unsigned char c = f->buf[f->pos++];
        if (f->mode == dos_mode::text) {
            if (c == '\r')
                continue;
            if (c == 0x1a) {
                f->at_end = true;
                f->pos = f->len = 0;
                return dos_eof;
            }
        }
        return c;
    }
}

bool dos_gets(char* buf, int n, dos_file* f)
{
    if (!buf || n <= 0)
        return false;
    if (!f || f->writing) {
        dos_record_error(EBADF);
        buf[0] = '\0';
        return false;
    }
    // The same bytes as dos_getc would give, taken from the buffer a stretch
    // at a time: a line of text costs a few memchr calls, not a call per byte.
    const bool text = f->mode == dos_mode::text;
    size_t count = 0;
    const size_t room = size_t(n) - 1;
    while (count < room) {
        if (f->pos == f->len && !fill(f))
            break;
        const unsigned char* from = f->buf + f->pos;
        size_t take = std::min(f->len - f->pos, room - count);
        bool line_end = false;
        if (const void* lf = std::memchr(from, '\n', take)) {
            take = size_t(static_cast<const unsigned char*>(lf) - from) + 1;
            line_end = true;
        }
        if (text) {
            // A carriage return is dropped; a Ctrl-Z ends the data. The buffer
            // is searched for them once, not for every line.
            if (f->special < f->pos)
                f->special = find_special(f, f->pos);
            if (f->special < f->pos + take) {
                const unsigned char* stop = f->buf + f->special;
                const size_t k = size_t(stop - from);
                std::memcpy(buf + count, from, k);
                count += k;
                if (*stop == 0x1a) {
                    f->at_end = true;
                    f->pos = f->len = 0;
                    break;
                }
                f->pos += k + 1;
                continue;
            }
        }
        std::memcpy(buf + count, from, take);
        count += take;
        f->pos += take;
        if (line_end)
            break;
    }
    buf[count] = '\0';
    return count > 0;
}

long dos_read(dos_file* f, void* data, size_t size)
{
    if (!f || f->writing || f->mode != dos_mode::binary || !data) {
        dos_record_error(EBADF);
        return -1;
    }
    if (f->failed) {
        dos_record_error(f->error);
        return -1;
    }
    // Bytes that dos_getc or dos_gets took into the buffer come first.
    if (f->pos < f->len) {
        const size_t n = std::min(size, f->len - f->pos);
        std::memcpy(data, f->buf + f->pos, n);
        f->pos += n;
        return long(n);
    }
    if (f->at_end || size == 0)
        return 0;
    for (;;) {
        const ssize_t n = read(f->fd, data, size);
        if (n >= 0) {
            f->at_end = n == 0;
            return long(n);
        }
        if (errno != EINTR) {
            fail(f);
            return -1;
        }
    }
}

dos_entry dos_entry_of(const char* path)
{
    std::string host;
    if (!dos_to_host(path, host))
        return dos_entry::none;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return dos_entry::none;
        dos_record_errno();
        return dos_entry::unknown;
    }
    if (S_ISREG(st.st_mode))
        return dos_entry::file;
    if (S_ISDIR(st.st_mode))
        return dos_entry::directory;
    if (S_ISFIFO(st.st_mode))
        return dos_entry::fifo;
    if (S_ISCHR(st.st_mode))
        return dos_entry::character_device;
    if (S_ISBLK(st.st_mode))
        return dos_entry::block_device;
    if (S_ISSOCK(st.st_mode))
        return dos_entry::socket;
    dos_record_error(EINVAL);
    return dos_entry::unknown;
}

bool dos_putc(int c, dos_file* f)
{
    char b = char(c);
    return write_bytes(f, &b, 1);
}

bool dos_puts(const char* text, dos_file* f)
{
    if (!text) {
        dos_record_error(EINVAL);
        return false;
    }
    return write_bytes(f, text, std::strlen(text));
}

bool dos_printf(dos_file* f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        dos_record_errno();
        return false;
    }
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return write_bytes(f, text.data(), size_t(n));
}

bool dos_flush(dos_file* f)
{
    if (!f) {
        dos_record_error(EBADF);
        return false;
    }
    if (!f->writing)
        return true;
    if (!drain(f))
        return false;
    if (!f->in_place && host_fsync(f->fd) != 0)
        return fail(f);
    return true;
}

bool dos_failed(const dos_file* f) { return !f || f->failed; }

bool dos_close(dos_file* f)
{
    if (!f) {
        dos_record_error(EBADF);
        return false;
    }
    bool ok;
    if (f->writing && !f->in_place) {
        ok = complete(f);
    } else {
        ok = !f->writing || drain(f);
        bool was_failed = f->failed;
        if (host_close(f->fd) != 0 && ok) {
            dos_record_errno();
            ok = false;
        }
        // A failed write lost data, which the close must report; a read
        // error was reported when it happened.
        if (was_failed && f->writing)
            ok = false;
    }
    forget(f);
    return ok;
}

void dos_abandon(dos_file* f)
{
    if (!f)
        return;
    if (f->fd >= 0)
        close(f->fd);
    if (f->writing && !f->in_place)
        unlink(f->temp.c_str());
    forget(f);
}

bool dos_delete(const char* path)
{
    dos_resolved r;
    if (!dos_resolve(path, r))
        return false;
    if (r.components.empty()) {
        dos_record_error(EISDIR);
        return false;
    }
    std::string host = dos_host_path(r);
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dos_record_error(EISDIR);
        return false;
    }
    // DOS does not delete a read-only file.
    if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (dos_stored_attributes(host) & dos_attr_read_only)) {
        dos_record_error(EACCES);
        return false;
    }
    if (host_unlink(host) != 0) {
        dos_record_errno();
        return false;
    }
    return true;
}

bool dos_rename(const char* from, const char* to)
{
    std::string host_from, host_to;
    if (!dos_to_host(from, host_from) || !dos_to_host(to, host_to))
        return false;
    struct stat st;
    if (lstat(host_from.c_str(), &st) != 0) {
        dos_record_errno();
        return false;
    }
    identity id = S_ISREG(st.st_mode) ? identity_of(host_from, st) : identity{};
    if (host_rename_noreplace(host_from, host_to) != 0) {
        dos_record_errno();
        return false;
    }
    if (id.known) {
        last_moved.host = host_from;
        last_moved.id = std::move(id);
    }
    return true;
}

void dos_close_all_files()
{
    while (!open_files.empty())
        dos_close(open_files.back());
}
