// The run of the installer: drive and directory choice, confirmation,
// copying the package, then the AUTOEXEC.BAT screens.
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"

std::string source_drive;

namespace {

constexpr int first_hard_drive = 2;  // C:
constexpr int last_offered_drive = 6;  // G:
constexpr int install_dir_room = 37;
const char* const default_install_dir = "\\ZANTIR";
// The footer notice from column 3; the status text of the copy starts in
// column 40, and at least one blank stays between them.
constexpr int footer_column = 3;
constexpr int status_column = 40;
constexpr std::string_view footer_notice = "ZANTIR add-on for CAD systems";
static_assert(footer_column + int(footer_notice.size()) - 1 < status_column - 1);

std::string drive_name(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// The current directory of the current drive, however long it is.
std::string current_directory()
{
    for (size_t size = 128;; size *= 2) {
        std::vector<char> buf(size);
        if (dos_get_current_dir(buf.data(), buf.size()))
            return buf.data();
        if (size > (1u << 20))
            return drive_name(dos_current_drive()) + "\\";
    }
}

struct drive_offer {
    std::string labels;  // "C:  D:  E:"
    std::string keys;    // "CcDdEe"
};

// Probes the drives from C: on; the current drive is left as selecting
// them left it, and the caller puts it back.
drive_offer survey_drives()
{
    int start = source_drive.empty() ? dos_current_drive() : source_drive[0] - 'A';
    const int logical_drives = dos_select_drive(start);
    drive_offer offer;
    for (int i = first_hard_drive; i <= logical_drives + 2 && i < dos_drive_count; ++i) {
        dos_select_drive(i);
        if (dos_current_drive() != i || i > last_offered_drive)
            continue;
        const char letter = static_cast<char>('A' + i);
        if (i > first_hard_drive)
            offer.labels += "  ";
        offer.labels += drive_name(i);
        offer.keys += letter;
        offer.keys += ascii_lower(letter);
    }
    return offer;
}

// Reads key codes until one chooses an offered drive; returns its number.
int read_drive_choice(const std::string& keys)
{
    for (;;) {
        const int code = con_read_key();
        if (code == 0)
            continue;  // the scan code that follows is judged on its own
        const auto at = keys.find(static_cast<char>(code));
        if (at != std::string::npos)
            return ascii_upper(keys[at]) - 'A';
    }
}

// Nothing to install to: say so, and end.
int no_hard_drive(const con_snapshot& saved)
{
    write_text(29, 14, "No hard drive was found", colours(white, red));
    write_text(25, 15, "Press any key to return to DOS", colours(white, red));
    wait_key();
    con_restore(saved);
    return 1;
}

// A directory typed with the letter of a drive that was not offered:
// nothing has been made anywhere; say so, and end.
int drive_not_offered(const con_snapshot& saved, char letter, const std::string& labels)
{
    constexpr int left = 10, top = 5, right = 70, bottom = 18;
    const uint8_t attr = colours(white, red);
    const std::string offered = labels.substr(labels.find_first_not_of(' '));
    open_box(left, top, right, bottom, attr);
    write_text(24, 6, "The installation is not complete", attr, right - 1);
    write_text(12, 8, std::string("Drive ") + letter + ": is not one of the drives offered:", attr, right - 1);
    write_text(14, 9, offered, attr, right - 1);
    write_text(12, 11, "Nothing was made and no file was copied", attr, right - 1);
    write_text(25, 16, "Press any key to return to DOS", attr, right - 1);
    wait_key();
    con_restore(saved);
    return 1;
}

// Names the files that were not copied, on as many rows as the box holds,
// or gives their count when they do not fit, and why the first of them (or
// the directory) failed.
int installation_incomplete(const con_snapshot& saved, const std::string& target_path,
                            const std::vector<std::string>& failed, bool no_directory, const std::string& reason)
{
    constexpr int left = 10, top = 5, right = 70, bottom = 18;
    constexpr int first_list_row = 11, last_list_row = 14;
    const uint8_t attr = colours(white, red);
    open_box(left, top, right, bottom, attr);
    write_text(24, 6, "The installation is not complete", attr, right - 1);
    if (no_directory)
        write_text(12, 8, "The directory " + target_path + " could not be made", attr, right - 1);
    write_text(12, 9, failed.size() == 1 ? "This file was not copied:" : "These files were not copied:",
               attr, right - 1);

    std::vector<std::string> rows(1);
    const size_t width = right - 1 - 12 + 1;
    for (const std::string& name : failed) {
        std::string& row = rows.back();
        const std::string piece = row.empty() ? name : "  " + name;
        if (row.size() + piece.size() <= width)
            row += piece;
        else
            rows.push_back(name);
    }
    if (rows.size() <= size_t(last_list_row - first_list_row + 1)) {
        for (size_t i = 0; i < rows.size(); ++i)
            write_text(12, first_list_row + int(i), rows[i], attr, right - 1);
    } else {
        write_text(12, first_list_row, std::to_string(failed.size()) + " files", attr, right - 1);
    }
    if (!reason.empty())
        write_text(12, 15, "Why: " + reason, attr, right - 1);
    write_text(25, 16, "Press any key to return to DOS", attr, right - 1);
    wait_key();
    con_restore(saved);
    return 1;
}

}  // namespace

void show_copy_status(const std::string& target_path)
{
    // The row holds "COPYING:  ", a path of 18 characters, the backslash
    // and the longest name (12) up to column 80; a longer path loses its
    // left part.
    std::string shown = target_path + "\\";
    constexpr size_t room = 19;
    if (shown.size() > room)
        shown = "..." + shown.substr(shown.size() - (room - 3));
    write_text(status_column, screen_rows, "COPYING:  " + shown, colours(black, green));
}

namespace {

// The title bar and the footer over a light grey desktop; the footer stays
// until the end of the run.
void draw_frame()
{
    con_set_window(1, 1, screen_columns, screen_rows);
    clear_area(1, 1, screen_columns, screen_rows, colours(black, light_grey));
    clear_area(1, 1, screen_columns, 1, colours(black, green));
    write_text(30, 1, "ZANTIR INSTALLATION", colours(black, green));
    clear_area(1, screen_rows, screen_columns, screen_rows, colours(black, green));
    write_text(footer_column, screen_rows, std::string(footer_notice), colours(black, green));
}

// The drive screen: the present drives from C: to G: offered (in offer),
// one of them chosen. -1 when there is none to offer; the box then stays for
// the message.
int choose_drive(drive_offer& offer)
{
    open_box(18, 9, 60, 16, colours(yellow, red));
    write_text(20, 10, "You must install ZANTIR to a hard drive", colours(yellow, red));
    write_text(30, 12, "Select drive letter:", colours(yellow, red));
    con_set_foreground(white);
    offer = survey_drives();
    if (offer.keys.empty())
        return -1;
    write_text(40 - int(offer.labels.size()) / 2, 15, offer.labels, colours(white, red));
    return read_drive_choice(offer.keys);
}

// The directory screen, in the drive's box: the directory typed, or the
// default for an empty line; in upper case.
std::string ask_install_dir()
{
    clear_area(18, 9, 60, 16, colours(white, red));
    clear_area(19, 15, 59, 15, colours(white, black));
    write_text(24, 10, "Enter a directory to install to", colours(yellow, red));
    write_text(25, 12, "<RETURN> for default directory", colours(yellow, red));
    write_text(19, 14, default_install_dir, colours(white, red));
    con_set_attr(colours(white, black));
    con_goto(19, 15);
    char line[install_dir_room + 1];
    const int length = con_read_line(line, install_dir_room);
    return ascii_upper(length == 0 ? default_install_dir : std::string(line, length));
}

// The confirmation screen; true for yes.
bool confirm_installation(const std::string& install_dir, const std::string& target_path)
{
    clear_desktop();
    const uint8_t confirm = colours(white, blue);
    open_box(6, 3, 74, 12, confirm);
    write_text(8, 4, "The following process will copy all of the necessary ZANTIR files", confirm, 73);
    write_text(8, 5, "from " + source_drive + " to " + target_path, confirm, 73);
    write_text(8, 7, "If the directory " + install_dir + " does not exist, a new one will be created", confirm,
               73);
    write_text(8, 9, "Any existing ZANTIR files will be overwritten", confirm, 73);
    write_text(8, 11, "Do you wish to continue? (Y/N)", confirm, 73);
    return choose_key("yn") == 1;
}

// The copying screen: the directory made and entered on the target drive,
// then every package file copied. The names of the files not copied go to
// failed (all of them when the directory could not be entered), the reason
// of the first failure to reason; returns whether it was entered.
bool copy_package(int target_drive, const std::string& install_dir, const std::string& target_path,
                  std::vector<std::string>& failed, std::string& reason)
{
    clear_desktop();
    open_box(30, 11, 50, 13, colours(white, red));
    write_text(32, 12, "Copying files...", colours(white, red));

    dos_select_drive(target_drive);
    dos_change_dir("\\");
    // An existing directory is used; any other failure to make it is the
    // reason when it cannot be entered either.
    const bool made = dos_make_dir(install_dir.c_str()) || dos_error_number() == EEXIST;
    const std::string not_made = made ? "" : dos_error_text();
    const bool entered = dos_change_dir(install_dir.c_str()) && dos_current_drive() == target_drive;
    if (entered) {
        show_copy_status(target_path);
        for (const char* name : package_files) {
            std::string why;
            if (!copy_package_file(name, &why)) {
                failed.push_back(ascii_upper(name));
                if (reason.empty())
                    reason = why;
            }
        }
    } else {
        reason = made ? dos_error_text() : not_made;
        for (const char* name : package_files)
            failed.push_back(ascii_upper(name));
    }
    clear_desktop();
    clear_area(40, screen_rows, screen_columns, screen_rows, colours(black, green));
    return entered;
}

}  // namespace

int run_installer(int argc, char** argv)
{
    const std::string program = argc > 0 && argv[0] ? argv[0] : "";
    source_drive = ascii_upper(dos_split_path(program.c_str()).drive);

    con_snapshot saved;
    con_save(saved);
    draw_frame();

    // The drive survey selects every drive in turn; the user's drive and
    // directory are put back once the choice is made.
    const int start_drive = dos_current_drive();
    const std::string start_directory = current_directory();
    auto back_to_start = [&] {
        dos_select_drive(start_drive);
        dos_change_dir(start_directory.c_str());
    };
    drive_offer offer;
    int target_drive = choose_drive(offer);
    if (target_drive < 0) {
        back_to_start();
        return no_hard_drive(saved);
    }
    const std::string install_dir = ask_install_dir();
    back_to_start();

    // A directory typed with a drive letter names its drive: an offered one
    // becomes the target, and the path carries the letter once; any other
    // is refused before anything is made.
    const std::string typed_drive = dos_split_path(install_dir.c_str()).drive;
    if (!typed_drive.empty()) {
        if (offer.keys.find(typed_drive[0]) == std::string::npos)
            return drive_not_offered(saved, typed_drive[0], offer.labels);
        target_drive = typed_drive[0] - 'A';
    }
    const std::string target_path = (typed_drive.empty() ? drive_name(target_drive) : "") + install_dir;
    if (!confirm_installation(install_dir, target_path)) {
        con_restore(saved);
        return 0;
    }

    std::vector<std::string> failed;
    std::string reason;
    const bool entered = copy_package(target_drive, install_dir, target_path, failed, reason);
    if (!failed.empty())
        return installation_incomplete(saved, target_path, failed, !entered, reason);

    if (dos_find_ordinary("C:\\AUTOEXEC.BAT"))
        autoexec_found(target_path);
    else
        autoexec_missing(target_path);

    con_restore(saved);
    return 0;
}
