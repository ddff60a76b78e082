// C:\AUTOEXEC.BAT: the screens that offer its update, and the update itself.
#include <algorithm>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

const char* const autoexec_bat = "C:\\AUTOEXEC.BAT";
const char* const autoexec_old = "C:\\AUTOEXEC.OLD";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct text_line {
    std::string text;  // without its newline
    bool newline;
};

// The lines of a file read in text mode, each whole however long it is.
bool read_lines(const char* path, std::vector<text_line>& lines)
{
    dos_file* f = dos_open(path, dos_mode::text);
    if (!f)
        return false;
    std::string text;
    for (int c = dos_getc(f); c != dos_eof; c = dos_getc(f)) {
        if (c == '\n') {
            lines.push_back({text, true});
            text.clear();
        } else {
            text += static_cast<char>(c);
        }
    }
    if (!text.empty())
        lines.push_back({text, false});
    const bool read = !dos_failed(f);
    dos_close(f);
    return read;
}

// The new contents: every ACAD or PATH line that lacks target_path gets
// it appended; when no line has either setting, a SET ACAD= line leads.
std::string rewritten(const std::vector<text_line>& lines, const std::string& target_path)
{
    const std::string wanted = ascii_upper(target_path);
    std::string out;
    bool entry_found = false;
    for (const text_line& line : lines) {
        const std::string copy = ascii_upper(line.text);
        const bool setting = contains(copy, "SET ACAD=") || contains(copy, "PATH");
        if (setting && !contains(copy, wanted))
            out += line.text + ";" + target_path + "\n";
        else
            out += line.text + (line.newline ? "\n" : "");
        entry_found = entry_found || setting;
    }
    if (!entry_found)
        out = "SET ACAD=" + target_path + "\n" + out;
    return out;
}

// Writes the new C:\AUTOEXEC.BAT; the file it replaces stays as
// C:\AUTOEXEC.OLD, an exact copy (a second name for it) made before the new
// file takes the name. Without that backup nothing is written.
bool write_with_backup(const std::string& contents)
{
    dos_file* f = dos_create_replacing(autoexec_bat, autoexec_old, dos_mode::text, dos_backup::required);
    if (!f)
        return false;
    if (!dos_write(f, contents.data(), contents.size())) {
        dos_abandon(f);
        return false;
    }
    return dos_close(f);
}

// Writes head, then target_path in yellow, then tail, all cut at column last.
void write_with_path(int x, int y, const std::string& head, const std::string& target_path,
                     const std::string& tail, uint8_t background, int last)
{
    x = write_text(x, y, head, colours(white, background), last);
    x = write_text(x, y, target_path, colours(yellow, background), last);
    write_text(x, y, tail, colours(white, background), last);
}

}  // namespace

bool update_autoexec(const std::string& target_path)
{
    // The lines are read once; the backup then gets exactly the bytes they
    // were read from, and the new file is made from them.
    std::vector<text_line> lines;
    if (!read_lines(autoexec_bat, lines))
        return false;
    return write_with_backup(rewritten(lines, target_path));
}

void remind_manual_edit(const std::string& target_path)
{
    const int a = std::min((int(target_path.size()) + 53) / 2, 39);
    open_box(40 - a, 20, 40 + a, 23, colours(white, red));
    write_with_path(42 - a, 21, "Remember to add ", target_path, " to the ACAD environment variable", red,
                    40 + a - 1);
    write_text(34, 22, "and the PATH", colours(white, red));
}

void autoexec_found(const std::string& target_path)
{
    const uint8_t box = colours(white, blue);
    open_box(6, 3, 74, 13, box);
    write_text(29, 4, "AUTOEXEC.BAT was found", box);
    write_with_path(8, 6, "The ACAD environment variable must have ", target_path, " added to it", blue, 73);
    write_text(8, 9, "Choose one of two options:", box);
    write_text(10, 11, "1", colours(yellow, blue));
    write_text(10, 12, "2", colours(yellow, blue));
    write_text(13, 11, "Modify AUTOEXEC.BAT automatically", box);
    write_text(13, 12, "I will modify AUTOEXEC.BAT manually", box);

    // When the automatic edit could not be made, the file is as it was and
    // the user is told what to add, as if the manual edit had been chosen.
    const bool updated = choose_key("12") == 1 && update_autoexec(target_path);
    if (!updated)
        remind_manual_edit(target_path);

    clear_area(1, 2, screen_columns, 19, colours(black, light_grey));
    open_box(26, 14, 54, 17, colours(white, red));
    write_text(29, 15, "Your prototype drawing", colours(white, red));
    const int x = write_text(28, 16, "must be changed to ", colours(white, red));
    write_text(x, 16, "ZANTIR", colours(yellow, red));

    open_box(22, 7, 58, 11, box);
    const int after = write_text(30, 8, "Installation ", box);
    write_text(after, 8, "COMPLETE", colours(white + blinking, blue));
    if (updated)
        write_text(28, 10, "Reboot your computer now", box);
    else
        write_text(23, 10, "Modify your AUTOEXEC.BAT and reboot", box);
    wait_key();
}

void autoexec_missing(const std::string& target_path)
{
    const uint8_t box = colours(white, blue);
    open_box(9, 3, 71, 16, box);
    write_text(29, 4, "AUTOEXEC.BAT not found", box);
    write_text(11, 6, "You must modify your AUTOEXEC.BAT file manually", box);
    write_with_path(11, 8, "Add the path ", target_path, " to the ACAD environment variable", blue, 70);
    write_text(11, 9, "and to the the PATH", box);
    write_text(25, 14, "Press any key to return to DOS", box);
    wait_key();
}
