// DOS files on the host: opening, reading, the write buffer, devices and
// FIFOs, closing, delete and rename. How a created file takes the place of
// the one it replaces is dos_replace.cpp's.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// Writes go out in pieces of this size.
constexpr size_t write_chunk = sizeof(dos_file::buf);
// How long a device or FIFO may keep the program waiting for each piece.
constexpr int device_wait_ms = 2000;
// A file being written goes to the disk in steps of this size while the
// rest is still being written, so that the sync at the close waits for the
// last step only. Whole pages: a page on its way to the disk may hold up
// the write that adds to it.
constexpr size_t writeback_step = 512 * 1024;
constexpr size_t page_size = 4096;
// Handing a step to an idle disk takes the program well under a quarter
// of a millisecond of its own work. A hint that takes longer has waited
// for a disk busy with other writing; further ones would only hold the
// program up as well, and the sync at the close does the rest.
constexpr auto busy_disk_hint = std::chrono::microseconds(250);

std::vector<dos_file*> open_files;

void forget(dos_file* f)
{
    open_files.erase(std::remove(open_files.begin(), open_files.end(), f), open_files.end());
    delete f;
}

// errno after a failed call, never 0.
int failure_code() { return errno != 0 ? errno : EIO; }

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
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && f->device) {
            if (dos_wait_device(f->fd, false))
                continue;
            f->error_text = "Nothing came from the pipe or device";
            errno = EAGAIN;
        }
        return dos_fail_file(f);
    }
}

// Hands the whole pages written since the last step to the disk, once
// they make a step, until the disk is found busy.
void start_writeback(dos_file* f)
{
    const size_t pages_end = f->written / page_size * page_size;
    if (f->writeback_stopped || pages_end - f->writeback_from < writeback_step)
        return;
    const auto asked = std::chrono::steady_clock::now();
    host_start_writeback(f->fd, off_t(f->writeback_from), off_t(pages_end - f->writeback_from));
    f->writeback_stopped = std::chrono::steady_clock::now() - asked > busy_disk_hint;
    f->writeback_from = pages_end;
}

// Writes data out through the descriptor, waiting a bounded time on a
// device or FIFO that takes no more for now.
bool write_out(dos_file* f, const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = host_write(f->fd, data + done, size - done);
        if (n < 0 && errno == EAGAIN && f->device && dos_wait_device(f->fd, true))
            continue;
        if (n < 0)
            return dos_fail_file(f);
        if (n == 0) {
            errno = ENOSPC;
            return dos_fail_file(f);
        }
        done += size_t(n);
    }
    if (!f->device) {
        f->written += size;
        start_writeback(f);
    }
    return true;
}

// Stores bytes as they are: through the buffer, which goes out whenever it
// is full; a run that fills the buffer by itself goes out straight from
// where it is, without a copy.
bool put_run(dos_file* f, const unsigned char* data, size_t size)
{
    if (f->len == 0 && size >= write_chunk && f->kind != dos_write_kind::in_place)
        return write_out(f, data, size);
    while (size > 0) {
        if (f->len == write_chunk && !dos_drain(f))
            return false;
        const size_t take = std::min(size, write_chunk - f->len);
        std::memcpy(f->buf + f->len, data, take);
        f->len += take;
        data += take;
        size -= take;
    }
    return true;
}

bool put_line_end(dos_file* f)
{
    if (f->mode == dos_mode::binary)
        return put_run(f, reinterpret_cast<const unsigned char*>("\n"), 1);
    if (write_chunk - f->len < 2 && !dos_drain(f))
        return false;
    f->buf[f->len++] = '\r';
    f->buf[f->len++] = '\n';
    return true;
}

bool writable(dos_file* f)
{
    if (!f || !f->writing) {
        dos_record_error(EBADF);
        return false;
    }
    if (f->failed) {
        dos_record_error_text(f->error, f->error_text);
        return false;
    }
    return true;
}

// Runs of bytes go out whole; in text mode each line feed is stored as
// CR LF.
bool write_bytes(dos_file* f, const char* text, size_t size)
{
    if (!writable(f))
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    if (f->mode == dos_mode::binary)
        return put_run(f, data, size);
    while (size > 0) {
        const void* lf = std::memchr(data, '\n', size);
        const size_t run = lf ? size_t(static_cast<const unsigned char*>(lf) - data) : size;
        if (!put_run(f, data, run))
            return false;
        if (!lf)
            break;
        if (!put_line_end(f))
            return false;
        data += run + 1;
        size -= run + 1;
    }
    return true;
}

}  // namespace

bool dos_fail_file(dos_file* f)
{
    if (!f->failed) {
        f->failed = true;
        f->error = failure_code();
        if (!f->error_text && f->device && f->error == EAGAIN)
            f->error_text = "The pipe or device takes no more data";
    }
    dos_record_error_text(f->error, f->error_text);
    return false;
}

bool dos_wait_device(int fd, bool out)
{
    pollfd p{fd, short(out ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int r = poll(&p, 1, device_wait_ms);
        if (r < 0 && errno == EINTR)
            continue;
        // An error or hang-up shows at the next read or write.
        return r > 0;
    }
}

bool dos_drain(dos_file* f)
{
    if (f->failed) {
        dos_record_error_text(f->error, f->error_text);
        return false;
    }
    if (f->kind == dos_write_kind::in_place) {
        // Held whole until the close writes it over the old file.
        try {
            f->held.insert(f->held.end(), f->buf, f->buf + f->len);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return dos_fail_file(f);
        }
        f->len = 0;
        return true;
    }
    if (!write_out(f, f->buf, f->len))
        return false;
    f->len = 0;
    return true;
}

dos_file* dos_open(const char* path, dos_mode mode)
{
    std::string host;
    if (!dos_to_host(path, host))
        return nullptr;
    // Without waiting: a FIFO with no writer would hold the open for good.
    int fd;
    do
        fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        dos_record_errno();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        dos_record_errno();
        close(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        dos_record_error(EISDIR);
        return nullptr;
    }
    auto* f = new dos_file;
    f->fd = fd;
    f->mode = mode;
    f->device = !S_ISREG(st.st_mode);
    open_files.push_back(f);
    return f;
}

dos_file* dos_create(const char* path, dos_mode mode) { return dos_create_replacing(path, nullptr, mode, dos_backup::none); }

dos_file* dos_create_replacing(const char* path, const char* backup_path, dos_mode mode, dos_backup policy)
{
    auto* f = new dos_file;
    f->mode = mode;
    f->writing = true;
    if (!dos_replace_begin(f, path, backup_path, policy)) {
        delete f;
        return nullptr;
    }
    open_files.push_back(f);
    return f;
}

dos_file* dos_create_unnamed(const std::string& host_dir, dos_mode mode)
{
    auto* f = new dos_file;
    f->mode = mode;
    f->writing = true;
    f->kind = dos_write_kind::unnamed;
    if (!dos_replace_begin(f, host_dir.c_str(), nullptr, dos_backup::none)) {
        delete f;
        return nullptr;
    }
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
            dos_fail_file(f);
            return -1;
        }
    }
}

long long dos_file_size(const dos_file* f)
{
    struct stat st;
    if (!f || f->fd < 0) {
        dos_record_error(EBADF);
        return -1;
    }
    if (f->device) {
        dos_record_error(ESPIPE);
        return -1;
    }
    if (fstat(f->fd, &st) != 0) {
        dos_record_errno();
        return -1;
    }
    return static_cast<long long>(st.st_size);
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

bool dos_write(dos_file* f, const void* data, size_t size)
{
    if (!data && size > 0) {
        dos_record_error(EINVAL);
        return false;
    }
    return write_bytes(f, static_cast<const char*>(data), size);
}

bool dos_write_line(dos_file* f, const char* text, size_t length)
{
    if (!text && length > 0) {
        dos_record_error(EINVAL);
        return false;
    }
    return write_bytes(f, text, length) && put_line_end(f);
}

bool dos_printf(dos_file* f, const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        dos_record_errno();
        return false;
    }
    if (size_t(n) < sizeof small) {
        va_end(again);
        return write_bytes(f, small, size_t(n));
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
    if (!f->writing || f->kind == dos_write_kind::in_place)
        return !f->failed || dos_fail_file(f);
    if (!dos_drain(f))
        return false;
    if (f->kind != dos_write_kind::device && host_fsync(f->fd) != 0)
        return dos_fail_file(f);
    return true;
}

bool dos_failed(const dos_file* f) { return !f || f->failed; }

bool dos_is_device(const dos_file* f) { return f && f->device; }

bool dos_close(dos_file* f)
{
    if (!f) {
        dos_record_error(EBADF);
        return false;
    }
    bool ok;
    if (f->writing) {
        ok = dos_replace_complete(f);
    } else {
        ok = host_close(f->fd) == 0;
        if (!ok)
            dos_record_errno();
    }
    forget(f);
    return ok;
}

void dos_abandon(dos_file* f)
{
    if (!f)
        return;
    if (f->writing)
        dos_replace_abandon(f);
    else if (f->fd >= 0)
        close(f->fd);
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
    if (host_rename_noreplace(host_from, host_to) != 0) {
        dos_record_errno();
        return false;
    }
    if (S_ISREG(st.st_mode))
        dos_note_moved_away(host_from, host_to, st);
    return true;
}

void dos_close_all_files()
{
    while (!open_files.empty())
        dos_close(open_files.back());
}
