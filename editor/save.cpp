// Alt-S and Alt-X: the name box, the overwrite question, the .BAK backup,
// the write, the exit question and the sign-off.
#include "editor/save.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// * and ? make a pattern, which names no one file; but a name shown for a
// host name with characters the PC's code page lacks holds ? for them, and
// is that file's own name.
bool is_pattern(const char* name) { return has_wildcards(name) && !dos_exists(name); }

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
// backup: the file services put the new file in place only once it is
// complete, and undo every step when one fails. On failure every file is as
// it was and the reason is returned through reason.
bool write_document(const std::string& name, std::string& reason)
{
    if (is_pattern(name.c_str())) {
        reason = "A file name cannot hold * or ?";
        return false;
    }
    const std::string backup = with_extension(name, ".BAK");
    dos_file* f = dos_create_replacing(name.c_str(), backup.c_str(), dos_mode::text, dos_backup::if_possible);
    if (f == nullptr) {
        reason = dos_error_text();
        return false;
    }
    for (int i = 0; i <= last_line; ++i) {
        if (!dos_write_line(f, line_table[i], std::strlen(line_table[i]))) {
            reason = dos_error_text();
            dos_abandon(f);
            return false;
        }
    }
    if (!dos_close(f)) {
        reason = dos_error_text();
        return false;
    }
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
        if (is_pattern(typed))
            break;
        if (has_wildcards(typed) ? !dos_exists(typed) : !dos_find_ordinary(typed))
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
    con_write_stdout("Free software under the MIT License.\n");
    dos_exit(0);
}
