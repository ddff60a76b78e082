// The host operations that change the disk, counted so that tests can make
// any one of them fail, recorded for tests that rebuild what a crash could
// leave, and the reason of the last failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// Wraps the system calls that change the disk, so that a test can fail a chosen one, pretend the
// file system lacks a feature, or collect a list of what was done. Most wrappers follow one order:
// injected_failure counts the call and may stop it, the system call runs, and note records it once
// it has succeeded. The wrappers leave the reason of a failure in errno; a caller then passes it
// on through dos_record_errno, and dos_error_number and dos_error_text read it back. All this
// state is shared by the whole program and taken without a lock.
int last_error = 0;
const char* last_text = nullptr;  // a wording of our own for the last failure, or none
long operations = 0;
long fail_at = 0;  // the operation number that fails; 0 for none
unsigned lacking = 0;
std::vector<dos_disk_operation>* record = nullptr;

// Counts an operation; true when it is the one that is to fail.
bool injected_failure()
{
    // The count rises even when no failure is planned, so a trial run can tell how many operations
    // there are to fail. With fail_at 3, two calls pass and the third fails; clearing fail_at then
    // lets the fourth through, so one request gives one failure.
    ++operations;
    if (fail_at > 0 && operations == fail_at) {
        fail_at = 0;
        errno = EIO;
        return true;
    }
    return false;
}

void note(dos_disk_operation::kind_t kind, int fd, const std::string& path = {}, const std::string& to = {},
          long long offset = 0, std::string bytes = {}, long long length = 0)
{
    // Without a record this does nothing. With one, the entries stand in the order of the calls,
    // which a test needs to rebuild the disk as it was after any one of them.
    if (record)
        record->push_back({kind, fd, path, to, offset, std::move(bytes), length});
}

// Runs a call that may be interrupted until it is not.
template <class F>
auto retried(F call)
{
    // The call must return a signed value that is negative on failure, since errno is looked at
    // only then. Any error but EINTR ends the loop and is returned with errno intact.
    decltype(call()) r;
    do
        r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

void dos_record_error(int error_number)
{
    // The old wording is dropped here, or dos_error_text would go on giving it for a later,
    // unrelated failure.
    last_error = error_number != 0 ? error_number : EIO;
    last_text = nullptr;
}

void dos_record_errno() { dos_record_error(errno); }

void dos_record_error_text(int error_number, const char* text)
{
    // This must come before the wording is set, because dos_record_error clears it. Only the
    // pointer is kept, so the text has to outlive its use; a string literal does.
    dos_record_error(error_number);
    last_text = text;
}

int dos_error_number() { return last_error != 0 ? last_error : EIO; }

const char* dos_error_text() { return last_text ? last_text : std::strerror(last_error != 0 ? last_error : EIO); }

void dos_fail_nth_operation(long n)
{
    // Counting starts afresh, so n = 1 fails the very next operation. Zero or a negative n plans
    // no failure but still resets the count.
    operations = 0;
    fail_at = n > 0 ? n : 0;
}

long dos_operations_counted() { return operations; }

// The vector stays the caller's and must live until another one, or null to stop recording, is
// given here.
void dos_record_disk_operations(std::vector<dos_disk_operation>* into) { record = into; }

// Replaces the whole set of bits instead of adding to it; 0 makes all features available again.
void dos_pretend_file_system_lacks(unsigned what) { lacking = what; }

int host_create_unnamed(const std::string& dir, mode_t perm)
{
    if (injected_failure())
        return -1;
    // Tested after the counting, so an attempt the pretended file system refuses still takes an
    // operation number.
    if (lacking & dos_lacks_unnamed_files) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = retried([&] { return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, perm); });
    if (fd >= 0)
        note(dos_disk_operation::create_unnamed, fd, dir);
    return fd;
}

int host_create_new(const std::string& path, mode_t perm)
{
    if (injected_failure())
        return -1;
    const int fd =
        retried([&] { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, perm); });
    if (fd >= 0)
        note(dos_disk_operation::create, fd, path);
    return fd;
}

int host_open_write(const std::string& path, bool nonblocking)
{
    if (injected_failure())
        return -1;
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once with ENXIO instead of
    // waiting for one. O_NOCTTY keeps a terminal opened here from becoming the controlling one.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0);
    const int fd = retried([&] { return open(path.c_str(), flags); });
    if (fd >= 0)
        note(dos_disk_operation::open, fd, path);
    return fd;
}

ssize_t host_write(int fd, const void* data, size_t size)
{
    if (injected_failure())
        return -1;
    // The position has to be read before the write, which moves it on. It is asked for only while
    // recording, to spare a system call otherwise.
    const off_t at = record ? lseek(fd, 0, SEEK_CUR) : 0;
    const ssize_t n = retried([&] { return write(fd, data, size); });
    // A short write is recorded as what was really written: if 100 of 300 bytes are taken, the
    // entry holds those 100, and the caller must send the rest in another call, which counts anew.
    if (n > 0)
        note(dos_disk_operation::write, fd, {}, {}, at, std::string(static_cast<const char*>(data), size_t(n)));
    return n;
}

ssize_t host_pwrite(int fd, const void* data, size_t size, off_t offset)
{
    if (injected_failure())
        return -1;
    const ssize_t n = retried([&] { return pwrite(fd, data, size, offset); });
    if (n > 0)
        note(dos_disk_operation::write, fd, {}, {}, offset, std::string(static_cast<const char*>(data), size_t(n)));
    return n;
}

int host_truncate(int fd, off_t length)
{
    if (injected_failure())
        return -1;
    const int r = retried([&] { return ftruncate(fd, length); });
    // The new length travels in the entry's offset, not in its length.
    if (r == 0)
        note(dos_disk_operation::truncate, fd, {}, {}, length);
    return r;
}

int host_fsync(int fd)
{
    if (injected_failure())
        return -1;
    const int r = retried([&] { return fsync(fd); });
    if (r == 0)
        note(dos_disk_operation::sync, fd);
    return r;
}

void host_start_writeback(int fd, off_t from, off_t length)
{
    // Without a wait for the writing, no error of it is taken from the
    // sync, which still reports any; nor is errno changed. Recorded as
    // asked, whether or not this file system takes the hint.
    const int e = errno;
    sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
    errno = e;
    note(dos_disk_operation::writeback, fd, {}, {}, from, {}, length);
}

int host_fsync_dir(const std::string& dir)
{
    if (injected_failure())
        return -1;
    // Opening, syncing and closing the folder count as a single operation. The sync is what makes
    // names created, renamed or removed in the folder last through a crash.
    const int fd = retried([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    const int r = retried([&] { return fsync(fd); });
    // The close may change errno, so the sync's own error is put back after it.
    const int e = errno;
    close(fd);
    errno = e;
    if (r == 0)
        note(dos_disk_operation::sync_dir, -1, dir);
    return r;
}

int host_close(int fd)
{
    // Noted before the outcome is known, unlike the other operations: the descriptor is given up
    // whether or not an error is reported, and its number may be reused by the next open.
    note(dos_disk_operation::close, fd);
    if (injected_failure()) {
        close(fd);  // the descriptor is gone either way
        errno = EIO;
        return -1;
    }
    // On Linux the descriptor is released even when close reports EINTR,
    // so it is never retried.
    return close(fd);
}

int host_rename(const std::string& from, const std::string& to)
{
    if (injected_failure())
        return -1;
    const int r = rename(from.c_str(), to.c_str());
    if (r == 0)
        note(dos_disk_operation::rename, -1, from, to);
    return r;
}

int host_rename_noreplace(const std::string& from, const std::string& to)
{
    if (injected_failure())
        return -1;
    int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r < 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: check, then rename.
        struct stat st;
        // lstat does not follow a symbolic link, so a link that points nowhere also counts as an
        // entry in the way. EEXIST matches what the flag itself would have reported.
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        r = rename(from.c_str(), to.c_str());
    }
    if (r == 0)
        note(dos_disk_operation::rename, -1, from, to);
    return r;
}

int host_link(const std::string& from, const std::string& to)
{
    if (injected_failure())
        return -1;
    if (lacking & dos_lacks_hard_links) {
        errno = EPERM;
        return -1;
    }
    const int r = link(from.c_str(), to.c_str());
    if (r == 0)
        note(dos_disk_operation::link, -1, from, to);
    return r;
}

int host_link_unnamed(int fd, const std::string& to)
{
    if (injected_failure())
        return -1;
    // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is
    // not mounted.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // The name under /proc is itself a symbolic link to the open file; without AT_SYMLINK_FOLLOW
    // the call would try to link that link.
    int r = linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
    // ENOENT can also mean that the folder of the new name is missing, so the second way is tried
    // only when /proc/self/fd is really absent.
    if (r < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
        r = linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
    if (r == 0)
        note(dos_disk_operation::link_unnamed, fd, {}, to);
    return r;
}

int host_unlink(const std::string& path)
{
    if (injected_failure())
        return -1;
    const int r = unlink(path.c_str());
    if (r == 0)
        note(dos_disk_operation::unlink, -1, path);
    return r;
}

int host_mkdir(const std::string& path)
{
    if (injected_failure())
        return -1;
    // The process's umask takes bits away from 0777: with a umask of 022 the folder gets 0755.
    const int r = mkdir(path.c_str(), 0777);
    if (r == 0)
        note(dos_disk_operation::make_dir, -1, path);
    return r;
}

int host_chmod(int fd, mode_t perm)
{
    if (injected_failure())
        return -1;
    const int r = fchmod(fd, perm);
    if (r == 0)
        note(dos_disk_operation::change_mode, fd, {}, {}, perm);
    // The permission bits are carried in the entry's offset.
    return r;
}

int host_chown(int fd, uid_t owner, gid_t group)
{
    if (injected_failure())
        return -1;
    const int r = fchown(fd, owner, group);
    if (r == 0)
        note(dos_disk_operation::change_owner, fd);
    // The entry says only that the owner was changed; the ids are not in it.
    return r;
}

int host_set_attribute(int fd, const std::string& name, const std::string& value)
{
    if (injected_failure())
        return -1;
    // Flag 0 creates the attribute or replaces its value, whichever applies. The entry holds the
    // name in its path, without the value.
    const int r = fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
    if (r == 0)
        note(dos_disk_operation::set_attribute, fd, name);
    return r;
}

int host_remove_attribute(int fd, const std::string& name)
{
    if (injected_failure())
        return -1;
    const int r = fremovexattr(fd, name.c_str());
    if (r == 0)
        note(dos_disk_operation::remove_attribute, fd, name);
    return r;
}
