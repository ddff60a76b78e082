// Arbitrary DOS path strings: splitting and joining give the path back, and
// a translated path never leaves its drive's directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "scratch_drive.h"

namespace {

std::string drive_c, drive_d;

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

    std::string host;
    if (dos_to_host(path.c_str(), host) && !within(drive_c, host) && !within(drive_d, host))
        std::abort();
    return 0;
}
