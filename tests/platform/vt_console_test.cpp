// The Linux console's modifier keys: the console sends PgUp's bytes for
// Ctrl-PgUp too, so the shift state asked as the bytes arrive makes the
// difference. A stand-in answers for the console here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vt_console.h"
#include "code_bytes.h"

namespace {

using codes = std::vector<uint8_t>;

codes ext(uint8_t scan) { return {0, scan}; }

// The stand-in for TIOCLINUX: the state it answers, the fd it was asked on.
int answer = 0;
int asked_fd = -1;
int asked = 0;
int stand_in(int fd)
{
    asked_fd = fd;
    ++asked;
    return answer;
}

codes decode_held(const std::string& bytes, int state, shift_state_query query = stand_in)
{
    answer = state;
    key_decoder d;
    codes out;
    decode_console_keys(d, query, 7, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, out);
    EXPECT_EQ(d.held_mods, 0) << "the state counts for those bytes only";
    return out;
}

constexpr int shift = 1, altgr = 2, ctrl = 4, alt = 8;
constexpr int left_shift = 16, right_ctrl = 128;  // the keys apart, above the four

TEST(vt_console, the_shift_state_gives_the_keys_the_console_sends_alike)
{
    const struct {
        const char* name;
        std::string bytes;  // as the Linux console sends them
        int state;
        codes expected;
    } cases[] = {
        {"PgUp", "\x1b[5~", 0, ext(0x49)},
        {"Ctrl-PgUp", "\x1b[5~", ctrl, ext(0x84)},
        {"Ctrl-PgDn", "\x1b[6~", ctrl | right_ctrl, ext(0x76)},
        {"Ctrl-Home", "\x1b[1~", ctrl, ext(0x77)},
        {"Ctrl-End", "\x1b[4~", ctrl, ext(0x75)},
        {"Ctrl-Left", "\x1b[D", ctrl, ext(0x73)},
        {"Ctrl-Right", "\x1b[C", ctrl, ext(0x74)},
        {"Alt-PgUp", "\x1b[5~", alt, ext(0x99)},
        {"AltGr counts as Alt", "\x1b[6~", altgr, ext(0xa1)},
        {"Ctrl wins over Shift", "\x1b[5~", ctrl | shift | left_shift, ext(0x84)},
        {"Alt wins over Ctrl", "\x1b[5~", alt | ctrl, ext(0x99)},
        {"Ctrl-F1 (the console's own form)", "\x1b[[A", ctrl, ext(0x5e)},
        {"Alt-F5", "\x1b[[E", alt, ext(0x6c)},
        {"Ctrl-F10", "\x1b[21~", ctrl, ext(0x67)},
        {"Shift-F1 is a number of its own", "\x1b[25~", shift, ext(0x54)},
        {"Shift-Tab", "\t", shift, ext(0x0f)},
        {"Ctrl-Tab", "\t", ctrl, ext(0x94)},
        {"Tab", "\t", 0, {0x09}},
        // What the console already tells apart is left as it is.
        {"a letter with Shift came as its capital", "A", shift, {'A'}},
        {"Ctrl-A came as its code", "\x01", ctrl, {0x01}},
        {"Alt-X came as ESC x", "\x1bx", alt, ext(0x2d)},
        {"a modifier in the sequence wins", "\x1b[5;2~", ctrl, ext(0x49)},
        {"the console cannot say", "\x1b[5~", -1, ext(0x49)},
        {"the lock keys and the rest do not count", "\x1b[5~", left_shift | right_ctrl, ext(0x49)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_codes(decode_held(c.bytes, c.state)), hex_codes(c.expected));
    }
}

TEST(vt_console, the_state_is_asked_on_the_terminal_once_for_each_piece_of_input)
{
    asked = 0;
    asked_fd = -1;
    decode_held("\x1b[5~\x1b[6~", ctrl);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(asked_fd, 7);

    // Without a console there is no question and no modifier.
    asked = 0;
    EXPECT_EQ(hex_codes(decode_held("\x1b[5~", ctrl, nullptr)), hex_codes(ext(0x49)));
    EXPECT_EQ(asked, 0);
}

TEST(vt_console, a_sequence_split_across_pieces_takes_the_state_of_its_last_piece)
{
    key_decoder d;
    codes out;
    answer = 0;
    decode_console_keys(d, stand_in, 7, reinterpret_cast<const uint8_t*>("\x1b[5"), 3, 0, out);
    answer = ctrl;
    decode_console_keys(d, stand_in, 7, reinterpret_cast<const uint8_t*>("~"), 1, 1, out);
    EXPECT_EQ(hex_codes(out), hex_codes(ext(0x84)));
}

TEST(vt_console, only_a_virtual_console_is_taken_for_one)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(vt_console_detect(slave, "linux")) << "a pseudo-terminal with TERM=linux";
    EXPECT_FALSE(vt_console_detect(slave, "xterm-256color"));
    EXPECT_FALSE(vt_console_detect(slave, nullptr));
    EXPECT_EQ(vt_shift_state(slave), -1);
    close(master);
    close(slave);
}

}  // namespace
