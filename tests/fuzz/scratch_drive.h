// The temporary folders of the fuzz targets: one per target process, made
// when the target starts and removed when it ends normally (a finding stops
// it before that and leaves the folder to look at).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"

// A new folder whose name starts with prefix; in memory (/dev/shm) when
// asked for and there is one, for targets that sync every file they write.
// Called once per process.
inline std::filesystem::path fuzz_scratch_folder(const char* prefix, bool in_memory = false)
{
    namespace fs = std::filesystem;
    static fs::path made;
    std::error_code ec;
    const fs::path base = in_memory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    return made;
}

// Drive C: of the editor's targets: a scratch folder that is also the
// current directory, the drive map read, the headless backend attached.
// Returns the host path of C:\DOC.TXT.
inline std::string editor_drive(const char* prefix, headless_backend& backend)
{
    const std::filesystem::path dir = fuzz_scratch_folder(prefix);
    setenv("DOS_DRIVE_C", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0)
        std::abort();
    dos_setup();
    con_attach(&backend);
    return (dir / "doc.txt").string();
}
