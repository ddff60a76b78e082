// Every key of the PC key tables, sent as the bytes terminals send for it,
// through the real terminal backend in a pseudo-terminal: the program reads
// its DOS codes. The test program logs each code it reads to a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"
#include "code_bytes.h"

namespace {

using codes = std::vector<uint8_t>;

const char* const demo_path = ORV_BUILD_DIR "/tests/screen_demo";

struct key_case {
    std::string name;
    std::string bytes;
    codes expected;
};

codes ext(uint8_t scan) { return {0, scan}; }

// Keys, as the program counts them: an extended key's two codes are one.
int key_count(const codes& c)
{
    int n = 0;
    for (size_t i = 0; i < c.size(); ++i, ++n)
        if (c[i] == 0)
            ++i;
    return n;
}

const std::string esc = "\x1b";
std::string csi(const std::string& s) { return esc + "[" + s; }
std::string ss3(const std::string& s) { return esc + "O" + s; }

std::vector<key_case> ordinary_keys()
{
    std::vector<key_case> k = {
        {"Backspace", "\x7f", {0x08}},
        {"Ctrl-Backspace", "\x08", {0x7f}},
        {"Tab", "\t", {0x09}},
        {"Enter", "\r", {0x0d}},
        {"Ctrl-J", "\n", {0x0a}},
        {"Esc", esc, {0x1b}},
        {"Esc twice", esc, {0x1b}},
        {"a", "a", {'a'}},
        {"Z", "Z", {'Z'}},
        {"space", " ", {' '}},
        {"é", "\xc3\xa9", {0x82}},
        {"░", "\xe2\x96\x91", {0xb0}},
        // The glyphs of control codes are characters, no keys: ☺ and ↓ give nothing.
        {"☺ and ↓ are no keys", "\xe2\x98\xba\xe2\x86\x93" "z", {'z'}},
        {"€ has no byte", "\xe2\x82\xac" "z", {'z'}},
        {"Ctrl-Space", std::string(1, '\0'), ext(0x03)},
        {"Ctrl-\\", "\x1c", {0x1c}},
        // Ctrl-Q starts a command of the test program; z ends it harmlessly.
        {"Ctrl-Q", "\x11z", {0x11, 'z'}},
    };
    // Ctrl-A .. Ctrl-Z, Ctrl-C, Ctrl-Z and Ctrl-S included: codes, never
    // signals or flow control. Ctrl-H is the byte of Ctrl-Backspace, Ctrl-I
    // Tab, Ctrl-J and Ctrl-M the line ends, Ctrl-Q the command key: above.
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (c == 'H' || c == 'I' || c == 'J' || c == 'M' || c == 'Q')
            continue;
        const uint8_t code = static_cast<uint8_t>(c - 'A' + 1);
        k.push_back({std::string("Ctrl-") + c, std::string(1, static_cast<char>(code)), {code}});
    }
    return k;
}

std::vector<key_case> extended_keys()
{
    std::vector<key_case> k = {
        {"Up CSI", csi("A"), ext(0x48)}, {"Down CSI", csi("B"), ext(0x50)},
        {"Right CSI", csi("C"), ext(0x4d)}, {"Left CSI", csi("D"), ext(0x4b)},
        {"Up SS3", ss3("A"), ext(0x48)}, {"Down SS3", ss3("B"), ext(0x50)},
        {"Right SS3", ss3("C"), ext(0x4d)}, {"Left SS3", ss3("D"), ext(0x4b)},
        {"Home CSI H", csi("H"), ext(0x47)}, {"Home SS3 H", ss3("H"), ext(0x47)},
        {"Home CSI 1~", csi("1~"), ext(0x47)}, {"Home CSI 7~", csi("7~"), ext(0x47)},
        {"End CSI F", csi("F"), ext(0x4f)}, {"End SS3 F", ss3("F"), ext(0x4f)},
        {"End CSI 4~", csi("4~"), ext(0x4f)}, {"End CSI 8~", csi("8~"), ext(0x4f)},
        {"Ins", csi("2~"), ext(0x52)}, {"Del", csi("3~"), ext(0x53)},
        {"PgUp", csi("5~"), ext(0x49)}, {"PgDn", csi("6~"), ext(0x51)},
        {"Ctrl-PgUp", csi("5;5~"), ext(0x84)}, {"Ctrl-PgDn", csi("6;5~"), ext(0x76)},
        {"Ctrl-PgUp rxvt", csi("5^"), ext(0x84)}, {"Ctrl-PgDn rxvt", csi("6^"), ext(0x76)},
        {"Ctrl-Left", csi("1;5D"), ext(0x73)}, {"Ctrl-Right", csi("1;5C"), ext(0x74)},
        {"Ctrl-Home", csi("1;5H"), ext(0x77)}, {"Ctrl-End", csi("1;5F"), ext(0x75)},
        {"Ctrl-Home tilde", csi("1;5~"), ext(0x77)}, {"Ctrl-End tilde", csi("4;5~"), ext(0x75)},
        {"Ctrl-Home rxvt", csi("7^"), ext(0x77)}, {"Ctrl-End rxvt", csi("8^"), ext(0x75)},
        {"Ctrl-Left rxvt", ss3("d"), ext(0x73)}, {"Ctrl-Right rxvt", ss3("c"), ext(0x74)},
        {"Shift-Tab", csi("Z"), ext(0x0f)},
        {"F11", csi("23~"), ext(0x85)}, {"F12", csi("24~"), ext(0x86)},
        {"Shift-F11", csi("23;2~"), ext(0x87)}, {"Ctrl-F12", csi("24;5~"), ext(0x8a)},
        {"Alt-Backspace", esc + "\x7f", ext(0x0e)},
        {"Alt-Backspace 08h", esc + "\x08", ext(0x0e)},
        {"Alt-Up doubled ESC", esc + csi("A"), ext(0x98)},
        {"Alt-F1 doubled ESC", esc + ss3("P"), ext(0x68)},
        {"keypad Enter", ss3("M"), {0x0d}},
        // the examples of modified keys
        {"Shift-F6", csi("17;2~"), ext(0x59)},
        {"Ctrl-F5", csi("15;5~"), ext(0x62)},
        {"Alt-F4", csi("1;3S"), ext(0x6b)},
        {"Alt-F7", csi("18;3~"), ext(0x6e)},
        {"Meta-F7 as Alt", csi("18;9~"), ext(0x6e)},
        // the Linux console
        {"Shift-F6 Linux console", csi("32~"), ext(0x59)},
        {"Shift-F1 Linux console", csi("25~"), ext(0x54)},
        {"Shift-F8 Linux console", csi("34~"), ext(0x5b)},
    };

    // F1..F10 in every form, plain and with Shift, Ctrl and Alt.
    const char* f1_4 = "PQRS";
    const int tilde[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
    for (int n = 1; n <= 10; ++n) {
        const std::string f = "F" + std::to_string(n);
        const uint8_t plain = static_cast<uint8_t>(0x3a + n);
        const std::string t = std::to_string(tilde[n - 1]);
        k.push_back({f + " CSI ~", csi(t + "~"), ext(plain)});
        if (n <= 4) {
            k.push_back({f + " SS3", ss3(std::string(1, f1_4[n - 1])), ext(plain)});
            k.push_back({f + " Linux console", csi("[" + std::string(1, static_cast<char>('A' + n - 1))), ext(plain)});
        }
        if (n == 5)
            k.push_back({"F5 Linux console", csi("[E"), ext(plain)});
        const struct {
            const char* name;
            int m;
            uint8_t base;
        } mods[] = {{"Shift-", 2, 0x54}, {"Ctrl-", 5, 0x5e}, {"Alt-", 3, 0x68}};
        for (const auto& m : mods) {
            const uint8_t scan = static_cast<uint8_t>(m.base + n - 1);
            const std::string ms = std::to_string(m.m);
            if (n <= 4)
                k.push_back({m.name + f, csi("1;" + ms + std::string(1, f1_4[n - 1])), ext(scan)});
            else
                k.push_back({m.name + f, csi(t + ";" + ms + "~"), ext(scan)});
        }
    }

    // Alt with each letter, either case, and with the digits.
    const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
    const uint8_t scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                             0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                             0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32};
    for (size_t i = 0; i < letters.size(); ++i) {
        const char lower = letters[i];
        const char upper = static_cast<char>(lower - 'a' + 'A');
        k.push_back({std::string("Alt-") + lower, esc + lower, ext(scans[i])});
        k.push_back({std::string("Alt-Shift-") + lower, esc + upper, ext(scans[i])});
    }
    const std::string digits = "1234567890";
    for (size_t i = 0; i < digits.size(); ++i)
        k.push_back({std::string("Alt-") + digits[i], esc + digits[i], ext(static_cast<uint8_t>(0x78 + i))});
    return k;
}

std::vector<key_case> other_input()
{
    return {
        {"bracketed paste", csi("200~") + "a\r\nb\nc\r\td\xc3\xa9" + esc + "x\x19" "\xe2\x86\x93" + csi("201~"),
         {'a', 0x0d, 'b', 0x0d, 'c', 0x0d, 0x09, 'd', 0x82, 'x'}},
        {"unknown sequence swallowed", csi("99~") + "z", {'z'}},
        {"terminal answers swallowed", csi("?1u") + csi("?62;22c") + "z", {'z'}},
        // kitty keyboard protocol reports, as such a terminal sends them
        {"kitty Ctrl-Backspace", csi("127;5u"), {0x7f}},
        {"kitty Esc", csi("27u"), {0x1b}},
        {"kitty Alt-x", csi("120;3u"), ext(0x2d)},
        {"kitty Ctrl-Up", csi("1;5A"), ext(0x8d)},
        {"a burst of keys", "ab" + csi("A") + esc + "x" + "\x7f", codes{'a', 'b', 0, 0x48, 0, 0x2d, 0x08}},
    };
}

class keys_e2e : public scratch_folder, public ::testing::WithParamInterface<const char*> {
protected:
    const std::filesystem::path log = dir / "keys";

    // The codes the program logged so far.
    codes logged()
    {
        std::ifstream in(log);
        codes c;
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                c.push_back(static_cast<uint8_t>(std::strtoul(line.c_str(), nullptr, 16)));
        return c;
    }

    // Sends each case and checks the codes the program read for it. With
    // stty_first, the program starts after that stty command on its terminal.
    void run_cases(const std::vector<key_case>& cases, const std::string& stty_first = "")
    {
        pty_options o;
        o.argv = {demo_path};
        if (!stty_first.empty())
            o.argv = {"/bin/sh", "-c", "stty " + stty_first + " && exec " + std::string(demo_path)};
        o.term = GetParam();
        o.env = {{"SCREEN_DEMO_KEYS", log.string()}};
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen()) << s.dump();
        ASSERT_TRUE(s.wait_for_row(24, "COUNT 0")) << s.dump();
        int keys = 0;
        size_t seen = 0;
        for (const key_case& k : cases) {
            s.send(k.bytes);
            keys += key_count(k.expected);
            const bool arrived = s.wait_for_row(24, "COUNT " + std::to_string(keys) + " ");
            const codes all = logged();
            const codes got(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
            EXPECT_TRUE(arrived) << k.name << ": " << s.text(24);
            EXPECT_EQ(hex_codes(got), hex_codes(k.expected)) << k.name;
            // Go on from what really came, so one fault does not hide the rest.
            seen = all.size();
            keys = 0;
            for (size_t i = 0; i < all.size(); ++i, ++keys)
                if (all[i] == 0)
                    ++i;
        }
        s.send("\x11x");
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(tty_is_cooked(s.tty_modes()));
    }
};

TEST_P(keys_e2e, ordinary_keys_arrive_as_their_codes) { run_cases(ordinary_keys()); }

TEST_P(keys_e2e, extended_keys_arrive_as_0_and_their_scan_code) { run_cases(extended_keys()); }

TEST_P(keys_e2e, pastes_bursts_and_sequences_that_are_no_keys) { run_cases(other_input()); }

// A terminal whose erase character is Ctrl-H: 08h is Backspace there, and
// 7Fh Ctrl-Backspace.
TEST_P(keys_e2e, backspace_follows_the_terminals_erase_character)
{
    run_cases({
        {"Backspace", "\x08", {0x08}},
        {"Ctrl-Backspace", "\x7f", {0x7f}},
        {"Alt-Backspace", esc + "\x08", ext(0x0e)},
    }, "erase ^H");
}

INSTANTIATE_TEST_SUITE_P(terms, keys_e2e, ::testing::Values("xterm-256color", "linux"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "linux" ? std::string("linux") : std::string("xterm");
                         });

}  // namespace
