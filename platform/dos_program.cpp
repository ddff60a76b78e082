// The path the running program was started by, as the user named it: a
// symbolic link to the program is the program's own path, not its target.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

bool executable_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file the kernel runs as this process (symbolic links resolved).
std::string running_executable()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The path with its directory part canonical, as the drives' directories
// are, and its last component as it is; empty when the directory is not there.
std::string with_canonical_dir(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(dir.c_str(), nullptr);
    if (!real)
        return {};
    std::string canonical = dos_host_join(real, path.substr(slash + 1));
    std::free(real);
    return canonical;
}

std::string working_directory()
{
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return {};
    std::string s = cwd;
    std::free(cwd);
    return s;
}

std::string search_path()
{
    if (const char* path = std::getenv("PATH"))
        return path;
    // What the C library's execvp searches without PATH.
    const size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string path(size, '\0');
    if (size > 0)
        confstr(_CS_PATH, path.data(), size);
    path.resize(size > 0 ? size - 1 : 0);
    return path;
}

// Worked out once, with the working directory and PATH of the start.
std::string program_host_path()
{
    const std::string started =
        host_started_path(program_invocation_name ? program_invocation_name : "", working_directory(), search_path());
    const std::string exe = running_executable();
    // An argument 0 that names some other file (a launcher may pass any
    // text) says nothing: then the file that runs is the program's path.
    if (!started.empty() && (exe.empty() || same_file(started, exe))) {
        const std::string canonical = with_canonical_dir(started);
        if (!canonical.empty())
            return canonical;
    }
    return exe;
}

}  // namespace

std::string host_started_path(const std::string& argv0, const std::string& cwd, const std::string& search)
{
    if (argv0.empty())
        return {};
    auto absolute = [&](const std::string& p) { return !p.empty() && p[0] == '/' ? p : dos_host_join(cwd, p); };
    if (argv0.find('/') != std::string::npos)
        return absolute(argv0);
    // A bare name, as a shell finds it: the first directory of PATH holding
    // an executable file of that name; an empty entry is the working directory.
    for (size_t from = 0;;) {
        const size_t colon = search.find(':', from);
        const std::string entry = search.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string candidate = dos_host_join(entry.empty() ? cwd : absolute(entry), argv0);
        if (executable_file(candidate))
            return candidate;
        if (colon == std::string::npos)
            return {};
        from = colon + 1;
    }
}

const std::string& dos_program_host_path()
{
    static const std::string path = program_host_path();
    return path;
}

std::string dos_program_path() { return dos_from_host(dos_program_host_path()); }
