// How the end-to-end tests start the editor on documents in a scratch folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "pty_session.h"

// orv with the arguments; the folder is drive C: and the current folder.
inline pty_options orv_in(const std::filesystem::path& dir, const std::vector<std::string>& args)
{
    pty_options o;
    o.argv = {ORV_BUILD_DIR "/orv"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"DOS_DRIVE_C", dir.string()}};
    o.cwd = dir.string();
    return o;
}
