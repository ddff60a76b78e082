// The editor program: the argument checked, the document read, the
// terminal as its screen, then the editor, which never returns.
#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/screen_view.h"
#include "editor/line_store.h"
#include "editor/rescue.h"
#include "platform/command_line.h"
#include "platform/file_services.h"
#include "platform/terminal.h"

namespace {

constexpr const char* usage =
    "Usage: orv [FILE]\n"
    "       orv --help | --version\n"
    "Edit FILE, a DOS path of at most 127 characters, on an 80x25 text screen.\n"
    "Without FILE the document is one empty line without a name.\n"
    "Alt-H shows the keys, Alt-S saves, Alt-X leaves. Drives map to host\n"
    "directories through DOS_DRIVE_A .. DOS_DRIVE_Z. See orv(1).\n";

}  // namespace

int main(int argc, char** argv)
{
    if (auto status = handle_info_option(argc, argv, "orv", usage))
        return *status;
    // The file name is a DOS name: CP437, as the status row shows it.
    host_arguments_to_dos(argc, argv);
    // file_name holds 127 characters; a longer name is refused before the
    // screen is taken over, never cut to another file's name.
    if (argc > 1 && argv[1] && std::strlen(argv[1]) >= sizeof file_name) {
        std::fprintf(stderr, "orv: the file name is longer than %zu characters\n", sizeof file_name - 1);
        return 2;
    }
    dos_setup();
    // A file the editor will not open is refused here, with one line on
    // standard error, while the terminal is still the user's own.
    open_document(argc, argv);
    terminal_open("orv");
    terminal_on_hangup(rescue_document);
    show_document();
    main_loop();
}
