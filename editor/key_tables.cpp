// Which key runs which command. A table is searched in order for the
// key's code and the first row with a handler runs; a row is added by
// writing {code, handler} into it. Codes not in the plain table are typed
// into the text; extended codes not in the extended table do nothing.
#include "editor/key_tables.h"

#include "editor/block.h"
#include "editor/editing.h"
#include "editor/help.h"
#include "editor/motion.h"
#include "editor/save.h"

const key_binding plain_keys[] = {
    {0x08, backspace},             // Backspace, Ctrl-H
    {0x09, insert_tab},            // Tab, Ctrl-I
    {0x0B, block_command},         // Ctrl-K
    {0x0D, split_line},            // Enter, Ctrl-M
    {0x19, delete_line},           // Ctrl-Y
    {0x7F, delete_to_line_start},  // Ctrl-Backspace
};
const int plain_key_count = sizeof plain_keys / sizeof plain_keys[0];

const key_binding extended_keys[] = {
    {0x1F, save_command},           // Alt-S
    {0x23, show_help},              // Alt-H
    {0x2D, confirm_exit},           // Alt-X
    {0x40, delete_to_end_of_line},  // F6
    {0x47, cursor_home},            // Home
    {0x48, cursor_up},              // Up
    {0x49, page_up},                // PgUp
    {0x4B, cursor_left},            // Left
    {0x4D, cursor_right},           // Right
    {0x4F, cursor_end},             // End
    {0x50, cursor_down},            // Down
    {0x51, page_down},              // PgDn
    {0x52, toggle_insert_mode},     // Ins
    {0x53, delete_char},            // Del
    {0x76, go_to_bottom},           // Ctrl-PgDn
    {0x84, go_to_top},              // Ctrl-PgUp
};
const int extended_key_count = sizeof extended_keys / sizeof extended_keys[0];

// Every ordinary key that the plain table does not claim.
void (*const typing_handler)(uint8_t code) = type_char;
