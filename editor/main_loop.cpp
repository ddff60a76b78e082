// The editor's start-up and its only loop: status row, one key, one command.
#include "editor/main_loop.h"

#include <algorithm>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/key_tables.h"
#include "editor/line_store.h"
#include "editor/screen_view.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

// "%s     ROW:%d  COL:%d" as print_at would format it (cut to 79
// characters), without a printf for every key.
[[gnu::hot]] void format_status(char (&text)[80])
{
    size_t n = 0;
    auto add = [&](const char* s, size_t length) {
        length = std::min(length, sizeof text - 1 - n);
        std::memcpy(text + n, s, length);
        n += length;
    };
    auto add_number = [&](int value) {
        char digits[12];
        int at = sizeof digits;
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            digits[--at] = '-';
        add(digits + at, sizeof digits - at);
    };
    add(file_name, std::strlen(file_name));
    add("     ROW:", 9);
    add_number(view.current_line + 1);
    add("  COL:", 6);
    add_number(view.current_column + 1);
    text[n] = '\0';
}

// The text window, and the cursor in it, as every command starts.
[[gnu::hot]] void enter_text_area()
{
    con_set_window(1, 1, text_columns, text_rows);
    con_goto(view.cursor_x, view.cursor_y);
}

[[gnu::hot]] void draw_status_row()
{
    // In the attribute in force, which every command leaves at normal_attr.
    con_set_window(1, 1, text_columns, status_row);
    char text[80];
    format_status(text);
    show_text_at(1, status_row, text);
    con_clear_eol();
    enter_text_area();
}

}  // namespace

uint8_t exchange_colours(uint8_t attribute)
{
    return static_cast<uint8_t>(((attribute & 0x70) >> 4) + (attribute & 0x08) + ((attribute & 0x07) << 4));
}

[[gnu::hot]] const key_binding* find_binding(const key_binding* table, int count, uint8_t code)
{
    for (int i = 0; i < count; ++i)
        if (table[i].code == code)
            return &table[i];
    return nullptr;
}

[[gnu::hot]] void dispatch_plain_key(uint8_t code)
{
    if (const key_binding* row = find_binding(plain_keys, plain_key_count, code))
        row->handler();
    else
        typing_handler(code);
}

[[gnu::hot]] void dispatch_extended_key(uint8_t scan)
{
    if (const key_binding* row = find_binding(extended_keys, extended_key_count, scan))
        row->handler();
}

void show_document()
{
    // The console always writes straight into video memory; a write past
    // the right edge stays on its row.
    con_set_wrap(con_wrap::same_row);
    save_screen();  // only to learn the console state in force
    normal_attr = screen_save.state.attribute;
    highlight_attr = exchange_colours(normal_attr);
    set_cursor_shape(cursor_hidden);
    clear_text_area();
    redraw_text();
}

void start_editor()
{
    load_document();
    show_document();
}

namespace {

// The next key is at hand already and is typed into the text, by a command
// that shows nothing before it ends: the status row and the cursor are then
// left for the first key that is not, or for the wait for one, so that a
// paste or keys typed ahead cost one status row, not one each. Nothing
// shows the screen in between.
[[gnu::hot]] bool typing_typed_ahead()
{
    const int code = con_peek_key();
    return code > 0 && !find_binding(plain_keys, plain_key_count, static_cast<uint8_t>(code));
}

}  // namespace

[[gnu::hot]] void main_loop()
{
    for (;;) {
        sync_cursor();
        const bool ahead = typing_typed_ahead();
        if (!ahead) {
            draw_status_row();
            set_cursor_shape(static_cast<int16_t>(insert_mode));
        } else {
            enter_text_area();  // as the status row leaves them
        }
        const int key = con_read_key();
        // Hidden while the command runs; the scan code of an extended key
        // is read after that, as the command's own first step.
        if (!ahead)
            set_cursor_shape(cursor_hidden);
        if (key == 0)
            dispatch_extended_key(static_cast<uint8_t>(con_read_key()));
        else
            dispatch_plain_key(static_cast<uint8_t>(key));
    }
}

void open_document(int argc, char** argv)
{
    const char* name = argc > 1 && argv[1] ? argv[1] : "";
    // A longer name than file_name holds is refused, never cut (the entry
    // point checks this before the screen is taken over).
    if (std::strlen(name) >= sizeof file_name) {
        con_write_stderr("orv: the file name is longer than 127 characters\n");
        dos_exit(2);
    }
    std::strcpy(file_name, name);
    load_document();
}

void run_editor(int argc, char** argv)
{
    open_document(argc, argv);
    show_document();
    main_loop();
}

void reset_editor_state()
{
    reset_line_store();
    reset_shared_state();
    reset_screen_view();
}
