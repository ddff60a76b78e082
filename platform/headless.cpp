/*
 * Plays scripted keys, logs tones against the virtual clock and reads cells back from video
 * memory.
 */
#include "platform/headless.h"

#include "platform/console.h"

int headless_backend::read_key()
{
    // Runs before the empty check, so the hook can still add keys.
    if (before_key)
        before_key();
    if (keys.empty())
        throw keys_exhausted{};
    int code = keys.front();
    keys.pop_front();
    return code;
}

void headless_backend::sound(int hertz)
{
    // Closes a tone still sounding, so only the newest stays at -1.
    nosound();
    tones.push_back({hertz, clock_ms, -1});
}

void headless_backend::nosound()
{
    if (!tones.empty() && tones.back().duration_ms < 0)
        tones.back().duration_ms = clock_ms - tones.back().start_ms;
}

// Coordinates start at 1, two bytes per cell: x 1, y 2 is byte 160.
uint8_t screen_char(int x, int y) { return con_video_memory()[((y - 1) * screen_columns + x - 1) * 2]; }
uint8_t screen_attr(int x, int y) { return con_video_memory()[((y - 1) * screen_columns + x - 1) * 2 + 1]; }

std::string screen_text(int y, int from, int to)
{
    std::string s;
    for (int x = from; x <= to; ++x)
        s += static_cast<char>(screen_char(x, y));
    return s;
}
