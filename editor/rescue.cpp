// Writing a changed document out when the editor is ended from outside.
//
// The rescue file is always a new file: it is written through the file
// services without a name and takes the first free one once it is complete
// and synced, so it never replaces anything and a crash leaves no part of
// it. Where the document's own folder takes no file, the working folder,
// the home folder and the temporary folder are tried in turn.
#include "editor/rescue.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

constexpr int most_numbered = 1000;  // NAME.save.1 .. NAME.save.999

// A folder to write into and the name to take there.
struct place {
    std::string dir;
    std::string name;
};

std::string working_folder()
{
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

std::string temporary_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Where the rescue may go, in the order tried; each folder once.
std::vector<place> places()
{
    std::vector<place> all;
    auto add = [&](const std::string& dir, const std::string& name) {
        if (dir.empty())
            return;
        struct stat st;
        for (const place& p : all) {
            struct stat other;
            if (p.dir == dir || (::stat(p.dir.c_str(), &other) == 0 && ::stat(dir.c_str(), &st) == 0 &&
                                 other.st_dev == st.st_dev && other.st_ino == st.st_ino))
                return;
        }
        all.push_back({dir, name});
    };
    std::string host;
    if (file_name[0] != '\0' && dos_to_host(file_name, host)) {
        const size_t slash = host.rfind('/');
        add(slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1) + ".save");
    }
    add(working_folder(), "orv.save");
    add(home_folder(), "orv.save");
    add(temporary_folder(), "orv.save");
    return all;
}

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

std::string in_folder(const std::string& dir, const std::string& name)
{
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Writes the document into the folder as a save does (every line ended by
// CR LF, a line feed inside a line stored as CR LF) under the first free
// name of name, name.1, name.2 ... False with the reason when the folder
// takes no file.
bool write_in(const place& p, std::string& written, std::string& reason)
{
    dos_file* f = dos_create_unnamed(p.dir, dos_mode::text);
    if (!f) {
        reason = dos_error_text();
        return false;
    }
    for (int i = 0; i <= last_line; ++i) {
        const char* line = line_table[i] ? line_table[i] : "";
        if (!dos_write_line(f, line, std::strlen(line))) {
            reason = dos_error_text();
            dos_abandon(f);
            return false;
        }
    }
    for (int n = 0; n < most_numbered; ++n) {
        const std::string path = in_folder(p.dir, n == 0 ? p.name : p.name + "." + std::to_string(n));
        if (dos_give_name(f, path)) {
            written = path;
            dos_close(f);  // named and complete: a failed sync of the folder changes that no more
            return true;
        }
        if (dos_error_number() != EEXIST)
            break;
    }
    reason = dos_error_text();
    dos_abandon(f);
    return false;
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
    std::string written, reason;
    for (const place& p : places()) {
        std::string why;
        if (write_in(p, written, why)) {
            document_changed = false;
            tell(signal, "orv: the changed document was saved as " + written + "\n");
            return;
        }
        // The first place's reason is the one that matters to the user.
        if (reason.empty())
            reason = why;
    }
    tell(signal, "orv: the changed document could not be saved: " + reason + "\n");
}
