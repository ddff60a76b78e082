// The host operations that change the disk, counted so that tests can make
// any one of them fail, and the reason of the last failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

int last_error = 0;
long operations = 0;
long fail_at = 0;  // the operation number that fails; 0 for none

// Counts an operation; true when it is the one that is to fail.
bool injected_failure()
{
    ++operations;
    if (fail_at > 0 && operations == fail_at) {
        fail_at = 0;
        errno = EIO;
        return true;
    }
    return false;
}

}  // namespace

void dos_record_error(int error_number) { last_error = error_number; }
void dos_record_errno() { last_error = errno; }

const char* dos_error_text()
{
    if (last_error == dos_invalid_name)
        return "Invalid name: it holds a control character";
    return std::strerror(last_error);
}

void dos_fail_nth_operation(long n)
{
    operations = 0;
    fail_at = n > 0 ? n : 0;
}

long dos_operations_counted() { return operations; }

int host_create_temp(std::string& name_template)
{
    if (injected_failure())
        return -1;
    int fd;
    do
        fd = mkostemp(name_template.data(), O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int host_open_write(const std::string& path)
{
    if (injected_failure())
        return -1;
    int fd;
    do
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t host_write(int fd, const void* data, size_t size)
{
    if (injected_failure())
        return -1;
    ssize_t n;
    do
        n = write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int host_fsync(int fd)
{
    if (injected_failure())
        return -1;
    int r;
    do
        r = fsync(fd);
    while (r < 0 && errno == EINTR);
    return r;
}

int host_close(int fd)
{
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
    return rename(from.c_str(), to.c_str());
}

int host_rename_noreplace(const std::string& from, const std::string& to)
{
    if (injected_failure())
        return -1;
    int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r < 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: check, then rename.
        struct stat st;
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        r = rename(from.c_str(), to.c_str());
    }
    return r;
}

int host_unlink(const std::string& path)
{
    if (injected_failure())
        return -1;
    return unlink(path.c_str());
}

int host_mkdir(const std::string& path)
{
    if (injected_failure())
        return -1;
    return mkdir(path.c_str(), 0777);
}
