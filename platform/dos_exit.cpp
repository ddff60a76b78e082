// The end of a program: its open files closed (created ones completed), the
// terminal given back and what was kept for standard output written.
#include <cstdio>
#include <cstdlib>

#include "platform/display.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

[[noreturn]] void dos_exit(int status)
{
    dos_close_all_files();
    if (display_backend* b = con_backend())
        b->end_program(status);
    std::fflush(nullptr);
    std::exit(status);
}
