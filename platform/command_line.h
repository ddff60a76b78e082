// The command line: the two options every Linux program is expected to
// know, handled before a program touches the terminal, and the arguments as
// a DOS program reads them.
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

// Turns arguments 1 and on, in place, from the host's UTF-8 into CP437 as
// dos_name_from_host does ("naïve.txt" becomes "na\x8bve.txt"; "?" for a
// character CP437 lacks). None gets longer. Argument 0 is left alone.
void host_arguments_to_dos(int argc, char** argv);
