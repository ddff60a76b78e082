// Which key runs which command. A table is searched in order for the
// key's code and the first row with a handler runs; a row is added by
// writing {code, handler} into it. Codes not in the plain table are typed
// into the text; extended codes not in the extended table do nothing.
#include "editor/key_tables.h"

#include "editor/block.h"
#include "editor/help.h"
#include "editor/save.h"

const key_binding plain_keys[] = {
    {0, nullptr},  // no code 0 reaches this table; keeps the array non-empty
    {11, block_command},  // Ctrl-K
};
const int plain_key_count = sizeof plain_keys / sizeof plain_keys[0];

const key_binding extended_keys[] = {
    {0, nullptr},  // a row without a handler is skipped
    {0x1F, save_command},  // Alt-S
    {0x23, show_help},     // Alt-H
    {0x2D, confirm_exit},  // Alt-X
};
const int extended_key_count = sizeof extended_keys / sizeof extended_keys[0];

// Every ordinary key that the plain table does not claim.
void (*const typing_handler)(uint8_t code) = nullptr;
