// DOS key codes as the tests print them in their messages.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Each code in hexadecimal, "00 48 " for Up.
inline std::string hex_codes(const std::vector<uint8_t>& codes)
{
    std::string s;
    for (uint8_t b : codes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}
