// The two command-line options every Linux program is expected to know,
// handled before a program touches the terminal.
#pragma once

#include <optional>
#include <string_view>

// The package version the programs were built as, "1.0.0".
std::string_view package_version();

// When argv[1] is exactly "--help" or "--version", writes usage (for --help)
// or "<program> <version>" (for --version) to standard output and returns the
// exit status for the caller to end with: 0, or 1 when standard output could
// not be written. Anything else, "./--help" included, returns nothing and is
// left to the program.
std::optional<int> handle_info_option(int argc, char** argv, std::string_view program,
                                      std::string_view usage);
