// Arbitrary DOS path strings: splitting and joining give the path back, a
// translated path never leaves its drive's directory and leads back to
// itself through its DOS form, names go to UTF-8 and back unchanged, and a
// path holding a control code is refused without a trace on the disk.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "scratch_drive.h"

namespace {

std::string drive_c, drive_d;

bool has_control_code(const std::string& s)
{
    for (const char c : s)
        if ((c > 0 && c < 0x20) || c == 0x7f)
            return true;
    return false;
}

size_t entries_in(const std::string& dir)
{
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it)
        ++n;
    return n;
}

bool within(const std::string& root, const std::string& host)
{
    return host == root || (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                            host[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    namespace fs = std::filesystem;
    const fs::path base = fuzz_scratch_folder("orv-fuzz-paths");
    fs::create_directories(base / "c" / "Sub" / "deeper");
    fs::create_directories(base / "d" / "other");
    // Names that are not ASCII, one of them not even UTF-8.
    fs::create_directories(base / "c" / "Sub" / "Ünï");
    fs::create_directories(base / "c" / "日本");
    fs::create_directories(base / "d" / "bad\xff");
    drive_c = fs::canonical(base / "c").string();
    drive_d = fs::canonical(base / "d").string();
    setenv("DOS_DRIVE_A", drive_d.c_str(), 1);
    setenv("DOS_DRIVE_C", drive_c.c_str(), 1);
    setenv("DOS_DRIVE_D", drive_d.c_str(), 1);
    if (chdir((drive_c + "/Sub").c_str()) != 0)
        std::abort();
    dos_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos)
        return 0;

    const dos_path_parts parts = dos_split_path(path.c_str());
    if (dos_join_path(parts) != path)
        std::abort();
    if (!parts.ext.empty() && (parts.ext[0] != '.' || parts.ext.find_first_of("\\/") != std::string::npos))
        std::abort();

    // As a DOS name: to UTF-8 and back, unless a control code refuses it.
    if (!has_control_code(path) && dos_name_from_host(dos_name_to_host(path)) != path)
        std::abort();
    // As a host name: CP437 with no control code, never longer, and back.
    const std::string shown = dos_name_from_host(path);
    if (has_control_code(shown) || shown.size() > path.size() || dos_name_from_host(dos_name_to_host(shown)) != shown)
        std::abort();

    std::string host;
    const bool resolved = dos_to_host(path.c_str(), host);
    if (has_control_code(path)) {
        const size_t before = entries_in(drive_c) + entries_in(drive_d);
        if (resolved || dos_make_dir(path.c_str()) || dos_create(path.c_str(), dos_mode::binary) ||
            entries_in(drive_c) + entries_in(drive_d) != before)
            std::abort();
        return 0;
    }
    if (!resolved)
        return 0;
    if (!within(drive_c, host) && !within(drive_d, host))
        std::abort();
    // The DOS form of the host path leads back to it.
    std::string again;
    if (!dos_to_host(dos_from_host(host).c_str(), again) || again != host)
        std::abort();
    return 0;
}
