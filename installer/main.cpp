// The installer program: the terminal as its screen, then the run.
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/terminal.h"

namespace {

// The host command's name; on the distribution disk the program is INSTALLER.
constexpr const char* command = "zantir-installer";

constexpr const char* usage =
    "Usage: zantir-installer\n"
    "       zantir-installer --help | --version\n"
    "Copy the ZANTIR package from the root of the drive this program was started\n"
    "from to a directory on a hard drive (C: to G:), then bring C:\\AUTOEXEC.BAT up\n"
    "to date. Drives map to host directories through DOS_DRIVE_A .. DOS_DRIVE_Z.\n"
    "See zantir-installer(1).\n";

}  // namespace

int main(int argc, char** argv)
{
    if (auto status = handle_info_option(argc, argv, command, usage))
        return *status;
    dos_setup();
    terminal_open(command);
    con_set_wrap(con_wrap::next_row);
    // The run sees its own path as DOS shows it, "A:\INSTALLER".
    std::string program = dos_program_path();
    std::vector<char*> args(argv, argv + argc);
    if (args.empty())
        args.push_back(nullptr);
    args[0] = program.data();
    dos_exit(run_installer(int(args.size()), args.data()));
}
