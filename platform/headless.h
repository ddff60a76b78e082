// The backend for tests: keys come from a script, time is a virtual clock,
// tones and bells are recorded, and the end of the program is an exception.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

// Thrown by read_key when the script has no key left: a test's way out of a
// loop that never ends by itself.
struct keys_exhausted {};
// Thrown by end_program.
struct program_ended {
    int status;
};

class headless_backend : public display_backend {
public:
    struct tone {
        int hertz;
        long long start_ms;
        long long duration_ms;  // -1 while it still sounds
    };

    std::deque<int> keys;  // DOS codes still to deliver
    long long clock_ms = 0;
    std::vector<tone> tones;
    int bells = 0;
    std::string standard_output;
    std::string standard_error;
    // Called before every key is delivered, e.g. to check invariants.
    std::function<void()> before_key;
    // The keys come as a user types who waits for the screen before each
    // key; with typed_ahead they are all at hand at once, as a paste or
    // keys typed faster than the program takes them are.
    bool typed_ahead = false;

    void push_key(uint8_t code) { keys.push_back(code); }
    void push_extended(uint8_t scan)
    {
        keys.push_back(0);
        keys.push_back(scan);
    }
    void push_text(std::string_view text)
    {
        for (unsigned char c : text)
            keys.push_back(c);
    }

    int read_key() override;
    int peek_key() override { return typed_ahead && !keys.empty() ? keys.front() : -1; }
    void bell() override { ++bells; }
    void delay(int milliseconds) override { clock_ms += milliseconds; }
    void sound(int hertz) override;
    void nosound() override;
    void write_stdout(const char* text, size_t length) override { standard_output.append(text, length); }
    void write_stderr(const char* text, size_t length) override { standard_error.append(text, length); }
    [[noreturn]] void end_program(int status) override { throw program_ended{status}; }
};

// Readers of the screen for tests, in screen coordinates.
uint8_t screen_char(int x, int y);
uint8_t screen_attr(int x, int y);
// The characters of columns from..to of row y, as CP437 bytes.
std::string screen_text(int y, int from = 1, int to = 80);
