// The two key tables of the main loop: which key runs which command.
#pragma once

#include <cstdint>

struct key_binding {
    uint8_t code;
    void (*handler)();
};

extern const key_binding plain_keys[];
extern const int plain_key_count;
extern const key_binding extended_keys[];
extern const int extended_key_count;
// What an ordinary key without a row in plain_keys runs: type_char.
extern void (*const typing_handler)(uint8_t code);
