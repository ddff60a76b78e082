// The editor's start-up and its only loop: status row, one key, one command.
#include <cstring>

#include "editor/editor_state.h"
#include "editor/key_tables.h"
#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"

int16_t insert_mode = 3;
uint8_t normal_attr = 0x07;
uint8_t highlight_attr = 0x70;

namespace {

constexpr int16_t hidden_cursor = 1;

// Runs the first row of the table with the code; false when there is none.
bool call_first_match(const key_binding* table, int count, uint8_t code)
{
    for (int i = 0; i < count; ++i) {
        if (table[i].code == code) {
            table[i].handler();
            return true;
        }
    }
    return false;
}

void draw_status_row()
{
    con_set_window(1, 1, screen_columns, screen_rows);
    print_at(1, 25, "%s     ROW:%d  COL:%d", file_name, current_line + 1, current_column + 1);
    con_clear_eol();
    con_set_window(1, 1, screen_columns, 24);
    con_goto(cursor_x, cursor_y);
}

}  // namespace

uint8_t exchange_colours(uint8_t attribute)
{
    return static_cast<uint8_t>(((attribute & 0x70) >> 4) + (attribute & 0x08) + ((attribute & 0x07) << 4));
}

void dispatch_plain_key(uint8_t code)
{
    if (!call_first_match(plain_keys, plain_key_count, code))
        typing_handler(code);
}

void dispatch_extended_key(uint8_t scan)
{
    call_first_match(extended_keys, extended_key_count, scan);
}

void start_editor()
{
    con_set_wrap(con_wrap::same_row);
    save_screen();  // only to learn the console state in force
    normal_attr = saved_text_info.attribute;
    highlight_attr = exchange_colours(normal_attr);
    load_document();
    set_cursor_shape(hidden_cursor);
    clear_text_area();
    redraw_text();
}

void main_loop()
{
    for (;;) {
        sync_cursor();
        draw_status_row();
        set_cursor_shape(insert_mode);
        const int key = con_read_key();
        set_cursor_shape(hidden_cursor);
        line_length = current_line >= 0 && current_line <= last_line && line_table[current_line]
                          ? static_cast<int16_t>(std::strlen(line_table[current_line]))
                          : 0;
        if (key == 0)
            dispatch_extended_key(static_cast<uint8_t>(con_read_key()));
        else
            dispatch_plain_key(static_cast<uint8_t>(key));
    }
}

void run_editor(int argc, char** argv)
{
    const char* name = argc > 1 && argv[1] ? argv[1] : "";
    // A longer name than file_name holds is refused, never cut (the entry
    // point checks this before the screen is taken over).
    if (std::strlen(name) >= sizeof file_name) {
        con_write_stderr("orv: the file name is longer than 127 characters\n");
        dos_exit(2);
    }
    std::strcpy(file_name, name);
    start_editor();
    main_loop();
}

void reset_editor_state()
{
    reset_line_store();
    top_line = 0;
    left_column = 0;
    cursor_x = 1;
    cursor_y = 1;
    current_line = 0;
    current_column = 0;
    block_begin_line = block_begin_column = block_end_line = block_end_column = -1;
    std::memset(screen_save, 0, sizeof screen_save);
    saved_text_info = {};
    cursor_bottom_scanline = 0;
    insert_mode = 3;
    normal_attr = 0x07;
    highlight_attr = 0x70;
}
