// The package's files and the copy of one of them into the install directory.
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"

const std::array<const char*, package_file_count> package_files = {
    "sheet01.dwg",  "zantir.dwg",   "sheet02.dwg",  "sheet03.dwg",  "sheet04.dwg",  "sheet05.dwg",
    "sheet06.dwg",  "sheet07.dwg",  "sheet08.dwg",  "sheet09.dwg",  "sheet10.dwg",  "zantir.lin",
    "zantir-b.lsp", "zantir.mnu",   "font01.shx",   "slide01.sld",  "zantir-1.lsp", "zantir-2.lsp",
    "zantir-3.lsp", "zantir-4.lsp", "zantir-5.lsp", "zantir-6.lsp", "orv.exe",
};

namespace {

constexpr size_t copy_piece = 65536;

}  // namespace

bool copy_file(const std::string& from, const std::string& to, std::string* reason)
{
    auto failed = [&](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    dos_file* source = dos_open(from.c_str(), dos_mode::binary);
    if (!source)
        return failed(dos_error_text());
    // A device or FIFO is no package file, and might never end.
    if (dos_is_device(source)) {
        dos_close(source);
        return failed("Not a file on a disk: a device or a pipe");
    }
    dos_file* destination = dos_create(to.c_str(), dos_mode::binary);
    if (!destination) {
        const std::string why = dos_error_text();
        dos_close(source);
        return failed(why);
    }
    // In pieces as large as a write of the file services: each goes out
    // straight from here.
    std::vector<unsigned char> piece(copy_piece);
    bool copied = true;
    for (;;) {
        const long n = dos_read(source, piece.data(), piece.size());
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        if (!dos_write(destination, piece.data(), size_t(n))) {
            copied = false;
            break;
        }
    }
    const std::string why = dos_error_text();
    // A failed copy is abandoned, so no part of it takes the name.
    if (!copied) {
        dos_abandon(destination);
        dos_close(source);
        return failed(why);
    }
    const bool complete = dos_close(destination);
    const std::string close_why = dos_error_text();
    dos_close(source);
    return complete || failed(close_why);
}

bool copy_package_file(const char* name, std::string* reason)
{
    const int x = con_where_x(), y = con_where_y();
    const std::string destination = ascii_upper(name);

    // The row is cleared first, then the name written up to column 80.
    con_clear_eol();
    std::vector<uint8_t> cells;
    for (size_t i = 0; i < destination.size() && x + int(i) <= screen_columns; ++i) {
        cells.push_back(static_cast<uint8_t>(destination[i]));
        cells.push_back(con_attr());
    }
    if (!cells.empty())
        con_write_cells(x, y, x + int(cells.size() / 2) - 1, y, cells.data());
    // The terminal shows the screen when the program waits; a pause of no
    // time lets the user see which file is being copied, and ends the run
    // here, between two files, when a signal asked for that.
    con_delay(0);
    const bool complete = copy_file(source_drive + "\\" + name, destination, reason);
    con_goto(x, y);
    return complete;
}
