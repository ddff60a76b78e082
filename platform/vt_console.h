// The Linux virtual console's modifier keys. The console sends the same
// bytes for PgUp and Ctrl-PgUp (and for the other keys with Shift, Ctrl or
// Alt that the PC tells apart), so where standard input is a virtual
// console the keyboard's shift state is asked as the bytes arrive
// (TIOCLINUX, subcode 6) and handed to the key decoder with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/key_decoder.h"

// Asks for the shift state of the console on fd: Shift 1, AltGr 2, Ctrl 4,
// Alt 8 (and the left and right keys apart above them); -1 when it cannot
// say.
using shift_state_query = int (*)(int fd);

// fd is a Linux virtual console: TERM names it (linux...) and the console
// answers for its keyboard (KDGKBTYPE).
bool vt_console_detect(int fd, const char* term);
// The console's answer (TIOCLINUX, subcode 6).
int vt_shift_state(int fd);

// Decodes bytes that arrived from the terminal on fd, with the modifiers
// that query (when there is one) says are held now.
void decode_console_keys(key_decoder& d, shift_state_query query, int fd, const uint8_t* bytes, size_t n,
                         long long now_ms, std::vector<uint8_t>& codes);
