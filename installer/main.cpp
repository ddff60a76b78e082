// The installer program: the terminal as its screen, then the run.
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/terminal.h"

int main(int argc, char** argv)
{
    dos_setup();
    terminal_open("installer");
    con_set_wrap(con_wrap::next_row);
    // The run sees its own path as DOS shows it, "A:\INSTALLER".
    std::string program = dos_program_path();
    std::vector<char*> args(argv, argv + argc);
    if (args.empty())
        args.push_back(nullptr);
    args[0] = program.data();
    dos_exit(run_installer(argc > 0 ? argc : 1, args.data()));
}
