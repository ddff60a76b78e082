/*
 * Answers the information options and converts the program's arguments. An option's text is built
 * whole, then written once, and the outcome becomes the exit status. The conversion overwrites the
 * argument strings, so host spellings needed later must be copied first.
 */
#include "platform/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_services.h"

// The build sets ORV_VERSION from the project version.
#ifndef ORV_VERSION
#define ORV_VERSION "0.0.0"
#endif

std::string_view package_version() { return ORV_VERSION; }

namespace {

bool write_stdout(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return false;
    // Output is buffered, so a full disk may show only at the flush; without it a failed write
    // could still return 0.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

std::optional<int> handle_info_option(int argc, char** argv, std::string_view program,
                                      std::string_view usage) {
    if (argc < 2 || argv[1] == nullptr) return std::nullopt;
    const std::string_view option = argv[1];
    std::string text;
    if (option == "--help") {
        text = usage;
        if (!text.empty() && text.back() != '\n') text += '\n';
    } else if (option == "--version") {
        text.append(program).append(" ").append(package_version()).append("\n");
    } else {
        return std::nullopt;
    }
    if (write_stdout(text)) return 0;
    std::fprintf(stderr, "%.*s: cannot write to standard output\n",
                 static_cast<int>(program.size()), program.data());
    return 1;
}

void host_arguments_to_dos(int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string dos = dos_name_from_host(argv[i]);
        // The extra byte is the NUL, which ends a shortened name: "naïve.txt" goes from 10 bytes
        // to 9.
        std::memcpy(argv[i], dos.c_str(), dos.size() + 1);
    }
}
