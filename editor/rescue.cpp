// Writing a changed document out when the editor is ended from outside.
//
// The rescue file is written with the host's own calls rather than through
// the DOS file services: it must never replace a file (a create there would)
// and it is not one of the document's DOS files.
#include "editor/rescue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

constexpr int most_numbered = 1000;  // NAME.save.1 .. NAME.save.999
constexpr size_t write_piece = 65536;

bool write_all(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Creates path (never over an existing entry) and writes the document into
// it as a save does: every line ended by CR LF, a line feed inside a line
// stored as CR LF. A file that cannot be completed is removed again. On
// failure errno tells why.
bool write_new_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    std::string text;
    bool written = true;
    for (int i = 0; i <= last_line && written; ++i) {
        for (const char* p = line_table[i] ? line_table[i] : ""; *p; ++p) {
            if (*p == '\n')
                text += '\r';
            text += *p;
        }
        text += "\r\n";
        if (text.size() >= write_piece || i == last_line) {
            written = write_all(fd, text);
            text.clear();
        }
    }
    written = written && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(path.c_str());
        errno = error;
    }
    return written;
}

// base, then base.1, base.2 ... whichever is free first.
bool write_beside(const std::string& base, std::string& written)
{
    for (int n = 0; n < most_numbered; ++n) {
        const std::string path = n == 0 ? base : base + "." + std::to_string(n);
        if (write_new_file(path)) {
            written = path;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

std::string in_current_directory(const char* name)
{
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return name;
    std::string path = cwd;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

// Standard error is the terminal that hung up.
bool stderr_is_the_terminal()
{
    if (!::isatty(STDERR_FILENO))
        return false;
    struct stat err, out;
    return ::fstat(STDERR_FILENO, &err) != 0 || ::fstat(STDOUT_FILENO, &out) != 0 || err.st_rdev == out.st_rdev;
}

void tell(int signal, const std::string& line)
{
    if (signal != SIGHUP)
        con_write_stderr(line.c_str());  // shown once the terminal is restored
    else if (!stderr_is_the_terminal())
        write_all(STDERR_FILENO, line);
}

}  // namespace

void rescue_document(int signal)
{
    if (!document_changed)
        return;
    std::string host;
    const bool named = file_name[0] != '\0' && dos_to_host(file_name, host);
    const std::string fallback = in_current_directory("orv.save");

    std::string written;
    bool saved = write_beside(named ? host + ".save" : fallback, written);
    // The document's own directory may be gone or take no file.
    if (!saved && named)
        saved = write_beside(fallback, written);
    if (saved) {
        document_changed = false;
        tell(signal, "orv: the changed document was saved as " + written + "\n");
    } else {
        tell(signal, std::string("orv: the changed document could not be saved: ") + std::strerror(errno) + "\n");
    }
}
