// Alt-S and Alt-X: the name box, the overwrite question, the .BAK backup,
// the write, the exit question and the sign-off.
#include "editor/save.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "editor/dialogs.h"
#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "editor/screen_view.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

constexpr int16_t name_max_len = 60;

// A key of a yes/no question; an extended key gives its scan code.
int read_answer_key() { return con_read_whole_key().code; }

// The overwrite question; true for yes.
bool ask_overwrite()
{
    restore_screen();
    con_set_attr(highlight_attr);
    draw_box(29, 11, 51, 13, "", highlight_attr);
    print_at(31, 12, "Overwrite(Y/N): ");
    for (;;) {
        switch (read_answer_key()) {
        case 'N':
        case 'n':
            print_at(47, 12, "No ");
            con_delay(500);
            return false;
        case 'Y':
        case 'y':
            print_at(47, 12, "Yes");
            con_delay(500);
            return true;
        default:
            break;
        }
    }
}

// The DOS path with its extension replaced by ext.
std::string with_extension(const std::string& path, const char* ext)
{
    dos_path_parts parts = dos_split_path(path.c_str());
    parts.ext = ext;
    return dos_join_path(parts);
}

bool has_wildcards(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

// What a DOS path names on the host: nothing, a regular file, or anything else.
enum class entry_kind { none, file, other };

entry_kind host_entry(const std::string& path)
{
    std::string host;
    if (!dos_to_host(path.c_str(), host))
        return entry_kind::none;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(host, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found)
        return entry_kind::none;
    return status.type() == std::filesystem::file_type::regular ? entry_kind::file : entry_kind::other;
}

// Moves an old backup out of the way under a name of its own, so that it can
// be put back if the new file cannot be completed. The name it now has, or
// empty when there was none to keep; false when it could not be moved.
bool set_backup_aside(const std::string& backup, std::string& aside)
{
    aside.clear();
    switch (host_entry(backup)) {
    case entry_kind::none:
        return true;
    case entry_kind::other:
        // Not a file of ours (a link, say): it goes, as a backup does.
        dos_delete(backup.c_str());
        return true;
    case entry_kind::file:
        break;
    }
    for (int n = 0; n < 10; ++n) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".$B%d", n);
        const std::string candidate = with_extension(backup, ext);
        if (host_entry(candidate) != entry_kind::none)
            continue;
        if (dos_rename(backup.c_str(), candidate.c_str())) {
            aside = candidate;
            return true;
        }
    }
    return false;
}

// The failure box: which file, why, and a key to go on. The screen is then
// as the caller saved it.
void report_failure(const std::string& name, const std::string& reason)
{
    restore_screen();
    set_cursor_shape(cursor_underline);
    con_set_attr(highlight_attr);
    draw_box(8, 10, 72, 14, "[ ERROR ]", highlight_attr);
    print_at(10, 11, "Cannot write %.48s", name.c_str());
    print_at(10, 12, "%.61s", reason.c_str());
    print_at(10, 13, "Press any key");
    read_answer_key();
    restore_screen();
}

// Writes the document under name, keeping the file it replaces as the
// backup. The new text is complete on disk before anything else changes, and
// every step is checked: when one fails, every file is as it was and the
// reason is returned through reason.
bool write_document(const std::string& name, std::string& reason)
{
    if (has_wildcards(name.c_str())) {
        reason = "A file name cannot hold * or ?";
        return false;
    }
    const entry_kind target = host_entry(name);

    // Nothing on disk changes until the new text is complete and flushed
    // (a directory of that name, a missing directory, no permission and a
    // full disk all stop here).
    dos_file* f = dos_create(name.c_str(), dos_mode::text);
    if (f == nullptr) {
        reason = dos_error_text();
        return false;
    }
    for (int i = 0; i <= last_line; ++i) {
        if (!dos_printf(f, "%s\n", line_table[i])) {
            reason = dos_error_text();
            dos_abandon(f);
            return false;
        }
    }
    if (!dos_flush(f)) {
        reason = dos_error_text();
        dos_abandon(f);
        return false;
    }

    // The file being replaced becomes the backup. A device, or a link, is
    // written through and keeps its name: there is no file to keep.
    std::string backup, aside;
    bool moved = false;
    if (target != entry_kind::other) {
        backup = with_extension(name, ".BAK");
        if (!set_backup_aside(backup, aside)) {
            reason = dos_error_text();
            dos_abandon(f);
            return false;
        }
        // Still there unless it was its own backup (a .BAK document).
        if (host_entry(name) == entry_kind::file) {
            if (!dos_rename(name.c_str(), backup.c_str())) {
                reason = dos_error_text();
                dos_abandon(f);
                if (!aside.empty())
                    dos_rename(aside.c_str(), backup.c_str());
                return false;
            }
            moved = true;
        }
    }
    const bool vacated = target != entry_kind::other && host_entry(name) == entry_kind::none;

    if (!dos_close(f)) {
        reason = dos_error_text();
        // The new file can have reached its name before the failure.
        if (vacated && host_entry(name) != entry_kind::none)
            dos_delete(name.c_str());
        if (moved)
            dos_rename(backup.c_str(), name.c_str());
        if (!aside.empty())
            dos_rename(aside.c_str(), backup.c_str());
        return false;
    }
    if (!aside.empty())
        dos_delete(aside.c_str());
    return true;
}

}  // namespace

void save_command()
{
    save_screen();
    save_document();
    restore_screen();
}

save_result save_document()
{
    // A file the editor could not open again is not written.
    if (std::string why; !saved_form_loads(why)) {
        report_failure(file_name, why);
        return save_result::failed;
    }
    set_cursor_shape(cursor_underline);
    con_set_attr(highlight_attr);

    // The name box's field: the offered name, then what the user made of it.
    char typed[256];
    for (;;) {
        draw_box(8, 11, 72, 13, "[ FILENAME ]", highlight_attr);
        std::snprintf(typed, sizeof typed, "%s", file_name);
        edit_field(10, 12, typed, name_max_len);
        ascii_upper_in_place(typed);

        if (typed[0] == '\0')
            return save_result::cancelled;
        if (std::strcmp(typed, file_name) == 0)
            break;
        // A pattern names no one file; the write refuses it.
        if (has_wildcards(typed) || !dos_find_ordinary(typed))
            break;
        if (ask_overwrite())
            break;
        // No: the name box again, offering the document's own name.
    }

    const std::string name = typed;
    std::string reason;
    if (name.size() >= sizeof file_name) {
        reason = "The file name is too long";
    } else if (write_document(name, reason)) {
        std::snprintf(file_name, sizeof file_name, "%s", name.c_str());
        document_changed = false;  // nothing left for a rescue
        con_set_attr(normal_attr);
        return save_result::saved;
    }
    report_failure(name, reason);
    return save_result::failed;
}

void confirm_exit()
{
    set_cursor_shape(cursor_underline);
    save_screen();
    con_set_attr(highlight_attr);
    draw_box(4, 2, 25, 4, "[ EXIT ]", highlight_attr);
    print_at(6, 3, "Save Document? ");

    for (;;) {
        // No extended key can stand for an answer.
        const con_key key = con_read_whole_key();
        const int code = key.extended ? key.code - 500 : key.code;
        switch (code) {
        case 27:
            restore_screen();
            return;
        case 'N':
        case 'n':
            con_put_string("NO");
            con_delay(500);
            sign_off();
        case 'Y':
        case 'y':
            con_put_string("YES");
            con_delay(200);
            // After a failed save the document is still only in memory: back
            // to the editor, where it can be saved elsewhere or left with N.
            if (save_document() == save_result::failed) {
                restore_screen();
                return;
            }
            sign_off();
        default:
            break;
        }
    }
}

void sign_off()
{
    con_set_window(1, 1, text_columns, status_row);
    con_set_attr(normal_attr);
    con_clear_window();
    con_write_stdout("ORV, the text editor of the ZANTIR package\n");
    con_write_stdout("This program is protected by copyright; all rights reserved.\n");
    dos_exit(0);
}
