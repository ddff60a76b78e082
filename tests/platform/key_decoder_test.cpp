// The key decoder over tables of terminal byte sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "code_bytes.h"

namespace {

using codes = std::vector<uint8_t>;

codes ext(uint8_t scan) { return {0, scan}; }
codes operator+(codes a, const codes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes as a reader of a failure wants them: escapes for controls.
std::string shown(std::string_view bytes)
{
    std::string s;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            s += "ESC ";
        } else if (c >= 0x21 && c < 0x7f) {
            s += static_cast<char>(c);
            s += ' ';
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02Xh ", c);
            s += buf;
        }
    }
    return s;
}

std::string shown(const codes& c) { return hex_codes(c); }

void feed(key_decoder& d, std::string_view bytes, long long now, codes& out)
{
    decode_keys(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
}

// All bytes in one call, at one instant.
codes decode(std::string_view bytes, key_decoder d = {})
{
    codes out;
    feed(d, bytes, 0, out);
    EXPECT_TRUE(d.pending.empty()) << shown(bytes) << "left bytes waiting";
    EXPECT_EQ(decode_wait_ms(d, 0), -1) << shown(bytes);
    return out;
}

struct row {
    std::string bytes;
    codes expected;
};

// Checks each row fed whole, byte by byte and in random pieces: a terminal's
// bytes may arrive split anywhere.
void check_rows(const std::vector<row>& rows, const key_decoder& start = {})
{
    for (const row& r : rows) {
        EXPECT_EQ(shown(decode(r.bytes, start)), shown(r.expected)) << "whole: " << shown(r.bytes);

        key_decoder d = start;
        codes out;
        for (char c : r.bytes)
            feed(d, std::string_view(&c, 1), 0, out);
        EXPECT_EQ(shown(out), shown(r.expected)) << "byte by byte: " << shown(r.bytes);

        // Byte by byte with a millisecond between them, as a slow link delivers.
        key_decoder slow = start;
        codes trickled;
        long long now = 0;
        for (char c : r.bytes)
            feed(slow, std::string_view(&c, 1), now++, trickled);
        EXPECT_EQ(shown(trickled), shown(r.expected)) << "a byte a millisecond: " << shown(r.bytes);

        for (unsigned seed = 1; seed <= 8; ++seed) {
            std::mt19937 rng(seed);
            key_decoder e = start;
            codes got;
            size_t at = 0;
            while (at < r.bytes.size()) {
                const size_t n = std::uniform_int_distribution<size_t>(1, r.bytes.size() - at)(rng);
                feed(e, std::string_view(r.bytes).substr(at, n), 0, got);
                at += n;
            }
            EXPECT_EQ(shown(got), shown(r.expected)) << "split, seed " << seed << ": " << shown(r.bytes);
            if (got != r.expected)
                break;
        }
    }
}

constexpr char esc = 0x1b;
std::string csi(std::string_view rest) { return std::string{esc, '['} + std::string(rest); }
std::string ss3(std::string_view rest) { return std::string{esc, 'O'} + std::string(rest); }

// --- ordinary keys --------------------------------------------------------------

TEST(key_decoder, ordinary_keys_keep_their_codes)
{
    std::vector<row> rows = {
        {"\t", {0x09}},
        {"\r", {0x0d}},
        {"\n", {0x0a}},
        {"a", {'a'}},
        {"Z", {'Z'}},
        {" ", {' '}},
        {"~", {'~'}},
        {"x1!", {'x', '1', '!'}},
    };
    // Ctrl-A .. Ctrl-Z; Ctrl-H is the 08h that terminals also send for
    // Ctrl-Backspace, so it is taken as that (below).
    for (uint8_t c = 0x01; c <= 0x1a; ++c)
        if (c != 0x08)
            rows.push_back({std::string(1, static_cast<char>(c)), {c}});
    // Ctrl-\ and the others up to 1Fh are codes too, never signals.
    for (uint8_t c = 0x1c; c <= 0x1f; ++c)
        rows.push_back({std::string(1, static_cast<char>(c)), {c}});
    check_rows(rows);
}

TEST(key_decoder, nul_is_the_extended_pair_0_03h)
{
    check_rows({
        {std::string(1, '\0'), ext(0x03)},
        {std::string("a\0b", 3), codes{'a'} + ext(0x03) + codes{'b'}},
    });
}

TEST(key_decoder, backspace_follows_the_erase_character)
{
    key_decoder del;  // erase 7Fh, as on nearly every terminal
    del.erase = 0x7f;
    check_rows({{"\x7f", {0x08}}, {"\x08", {0x7f}}, {"a\x7f\x08", {'a', 0x08, 0x7f}}}, del);

    key_decoder ctrl_h;
    ctrl_h.erase = 0x08;
    check_rows({{"\x08", {0x08}}, {"\x7f", {0x7f}}}, ctrl_h);

    // A disabled erase character (0) counts as 7Fh; NUL stays NUL.
    key_decoder none;
    none.erase = 0;
    check_rows({{"\x7f", {0x08}}, {"\x08", {0x7f}}, {std::string(1, '\0'), ext(0x03)}}, none);
}

TEST(key_decoder, utf8_characters_become_cp437_bytes)
{
    check_rows({
        {"\xc3\xa9", {0x82}},              // é
        {"\xe2\x96\x91", {0xb0}},          // ░
        {"\xe2\x95\x90", {0xcd}},          // ═
        {"\xc3\x87", {0x80}},              // Ç
        {"\xc2\xa0", {0xff}},              // no-break space
        {"a\xc3\xa9z", {'a', 0x82, 'z'}},
        // No CP437 byte: dropped, the neighbours kept.
        {"\xe2\x82\xac", {}},              // €
        {"a\xf0\x9f\x98\x80z", {'a', 'z'}},  // an emoji
        {"\xc4\x80", {}},                  // Ā
        // Broken UTF-8: nothing of it gets through, nothing after it is lost.
        {"\xa9", {}},                      // a continuation byte alone
        {"\xff\xfe", {}},
        {"\xc3" "a", {'a'}},               // broken off by an ASCII byte
        {"\xe2\x96" "b", {'b'}},
        {"\xc0\xaf", {}},                  // overlong
        {"\xe0\x80\xaf", {}},              // overlong
        {"\xed\xa0\x80", {}},              // a surrogate
        {"\xf4\x90\x80\x80", {}},          // beyond U+10FFFF
        {"\xc3\x1b[A", ext(0x48)},         // broken off by a sequence
    });
}

std::string utf8_of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
    return s;
}

std::string pasted(std::string_view text);

// The glyphs of the control codes (☺ 01h, ◘ 08h, ♪ 0Dh, ↓ 19h, ← 1Bh, ⌂ 7Fh
// ...) are characters, not keys: typed, pasted or reported by the kitty
// protocol they give nothing, so pasting "a↓b" never deletes a line. The
// characters around them, and the keys that give these codes, still count.
TEST(key_decoder, the_glyphs_of_control_codes_give_no_codes)
{
    std::vector<row> rows;
    std::vector<uint8_t> control;
    for (uint8_t b = 0x01; b < 0x20; ++b)
        control.push_back(b);
    control.push_back(0x7f);
    for (uint8_t b : control) {
        const char32_t glyph = cp437_glyph(b);
        const std::string g = utf8_of(glyph);
        const std::string code = std::to_string(static_cast<unsigned>(glyph));
        rows.push_back({"a" + g + "b", {'a', 'b'}});
        rows.push_back({pasted("a" + g + "b"), {'a', 'b'}});
        rows.push_back({"a" + csi(code + "u") + "b", {'a', 'b'}});
        rows.push_back({csi(code + ";2u"), {}});
        rows.push_back({csi("27;1;" + code + "~"), {}});   // modifyOtherKeys
        // kitty reports Backspace, Tab, Enter and Esc by these codes (see
        // kitty_reports_are_exact); any other control code as a key's code
        // is text, and gives nothing.
        if (b != 0x08 && b != 0x09 && b != 0x0d && b != 0x1b && b != 0x7f)
            rows.push_back({csi(std::to_string(b) + "u"), {}});
    }
    // The example of a paste that deleted a line, split a line and erased.
    rows.push_back({"a\xe2\x86\x93" "b\xe2\x99\xaa" "c\xe2\x97\x98", {'a', 'b', 'c'}});
    rows.push_back({pasted("a\xe2\x86\x93" "b\xe2\x99\xaa" "c\xe2\x97\x98"), {'a', 'b', 'c'}});
    // The glyphs of the other bytes stay characters: ■ FEh, the no-break space FFh.
    rows.push_back({"\xe2\x96\xa0\xc2\xa0", {0xfe, 0xff}});
    rows.push_back({pasted("\xe2\x96\xa0\xc2\xa0"), {0xfe, 0xff}});
    check_rows(rows);
}

TEST(key_decoder, utf8_split_across_feeds_and_time)
{
    key_decoder d;
    codes out;
    feed(d, "\xe2", 0, out);
    feed(d, "\x96", 5, out);
    EXPECT_TRUE(out.empty());
    EXPECT_GT(decode_wait_ms(d, 5), 0);
    feed(d, "\x91", 10, out);
    EXPECT_EQ(out, codes{0xb0});
    EXPECT_EQ(decode_wait_ms(d, 10), -1);
}

TEST(key_decoder, unfinished_utf8_is_dropped_when_the_wait_runs_out)
{
    key_decoder d;
    codes out;
    feed(d, "\xe2\x96", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 0), d.sequence_timeout_ms);
    decode_timeout(d, d.sequence_timeout_ms, out);
    EXPECT_TRUE(out.empty());
    feed(d, "a", 2000, out);
    EXPECT_EQ(out, codes{'a'});
}

// --- extended keys ---------------------------------------------------------------

TEST(key_decoder, cursor_and_editing_keys_in_every_form)
{
    check_rows({
        {csi("A"), ext(0x48)}, {csi("B"), ext(0x50)}, {csi("C"), ext(0x4d)}, {csi("D"), ext(0x4b)},
        {ss3("A"), ext(0x48)}, {ss3("B"), ext(0x50)}, {ss3("C"), ext(0x4d)}, {ss3("D"), ext(0x4b)},
        {csi("H"), ext(0x47)}, {ss3("H"), ext(0x47)}, {csi("1~"), ext(0x47)}, {csi("7~"), ext(0x47)},
        {csi("F"), ext(0x4f)}, {ss3("F"), ext(0x4f)}, {csi("4~"), ext(0x4f)}, {csi("8~"), ext(0x4f)},
        {csi("2~"), ext(0x52)}, {csi("3~"), ext(0x53)},
        {csi("5~"), ext(0x49)}, {csi("6~"), ext(0x51)},
        {csi("Z"), ext(0x0f)},
        {ss3("M"), {0x0d}},  // keypad Enter
    });
}

TEST(key_decoder, ctrl_with_cursor_keys)
{
    check_rows({
        // xterm's modifier parameter
        {csi("1;5D"), ext(0x73)}, {csi("1;5C"), ext(0x74)},
        {csi("1;5H"), ext(0x77)}, {csi("1;5F"), ext(0x75)},
        {csi("1;5A"), ext(0x8d)}, {csi("1;5B"), ext(0x91)},
        {csi("5;5~"), ext(0x84)}, {csi("6;5~"), ext(0x76)},
        {csi("1;5~"), ext(0x77)}, {csi("4;5~"), ext(0x75)},
        {csi("7;5~"), ext(0x77)}, {csi("8;5~"), ext(0x75)},
        {csi("2;5~"), ext(0x92)}, {csi("3;5~"), ext(0x93)},
        // older forms with the modifier after O or alone
        {ss3("5D"), ext(0x73)}, {ss3("1;5C"), ext(0x74)},
        // rxvt
        {csi("5^"), ext(0x84)}, {csi("6^"), ext(0x76)},
        {csi("7^"), ext(0x77)}, {csi("8^"), ext(0x75)},
        {ss3("d"), ext(0x73)}, {ss3("c"), ext(0x74)}, {ss3("a"), ext(0x8d)}, {ss3("b"), ext(0x91)},
        // Ctrl-Shift is still Ctrl; Shift alone changes nothing
        {csi("1;6D"), ext(0x73)}, {csi("1;2D"), ext(0x4b)}, {csi("5;2~"), ext(0x49)},
        {csi("a"), ext(0x48)}, {csi("d"), ext(0x4b)}, {csi("2$"), ext(0x52)},
    });
}

TEST(key_decoder, alt_with_cursor_keys)
{
    check_rows({
        {csi("1;3A"), ext(0x98)}, {csi("1;3B"), ext(0xa0)}, {csi("1;3C"), ext(0x9d)},
        {csi("1;3D"), ext(0x9b)}, {csi("1;3H"), ext(0x97)}, {csi("1;3F"), ext(0x9f)},
        {csi("5;3~"), ext(0x99)}, {csi("6;3~"), ext(0xa1)}, {csi("2;3~"), ext(0xa2)},
        {csi("3;3~"), ext(0xa3)},
        {csi("1;9A"), ext(0x98)},  // Meta counts as Alt
        {csi("1;7D"), ext(0x9b)},  // Ctrl-Alt: Alt wins
        // A doubled ESC in front of a key is Alt with it.
        {std::string{esc} + csi("A"), ext(0x98)},
        {std::string{esc} + ss3("D"), ext(0x9b)},
        {std::string{esc} + csi("5~"), ext(0x99)},
        {std::string{esc} + csi("1;5D"), ext(0x9b)},
        {std::string{esc} + csi("Z"), ext(0xa5)},
    });
}

// F-keys: every form, plain and with each modifier.
TEST(key_decoder, function_keys_in_every_form)
{
    struct fkey {
        int n;
        std::vector<std::string> plain;  // sequences without modifiers
        std::string xterm_mod;           // with %d for the modifier parameter
    };
    const std::vector<fkey> keys = {
        {1, {ss3("P"), csi("11~"), csi("[A"), csi("P")}, csi("1;%dP")},
        {2, {ss3("Q"), csi("12~"), csi("[B"), csi("Q")}, csi("1;%dQ")},
        {3, {ss3("R"), csi("13~"), csi("[C"), csi("R")}, csi("1;%dR")},
        {4, {ss3("S"), csi("14~"), csi("[D"), csi("S")}, csi("1;%dS")},
        {5, {csi("15~"), csi("[E")}, csi("15;%d~")},
        {6, {csi("17~")}, csi("17;%d~")},
        {7, {csi("18~")}, csi("18;%d~")},
        {8, {csi("19~")}, csi("19;%d~")},
        {9, {csi("20~")}, csi("20;%d~")},
        {10, {csi("21~")}, csi("21;%d~")},
        {11, {csi("23~")}, csi("23;%d~")},
        {12, {csi("24~")}, csi("24;%d~")},
    };
    auto scan = [](int n, int which) -> uint8_t {  // which: 0 plain, 1 shift, 2 ctrl, 3 alt
        if (n <= 10)
            return static_cast<uint8_t>(std::vector<int>{0x3b, 0x54, 0x5e, 0x68}[which] + n - 1);
        return static_cast<uint8_t>(std::vector<int>{0x85, 0x87, 0x89, 0x8b}[which] + n - 11);
    };
    std::vector<row> rows;
    for (const fkey& k : keys) {
        for (const std::string& s : k.plain)
            rows.push_back({s, ext(scan(k.n, 0))});
        const std::pair<int, int> mods[] = {{2, 1}, {5, 2}, {3, 3}, {9, 3}, {6, 2}, {4, 3}, {8, 3}};
        for (auto [m, which] : mods) {
            char buf[32];
            std::snprintf(buf, sizeof buf, k.xterm_mod.c_str(), m);
            rows.push_back({buf, ext(scan(k.n, which))});
            if (k.n <= 4) {  // the tilde form with a modifier, as some terminals send it
                std::snprintf(buf, sizeof buf, "\x1b[%d;%d~", 10 + k.n, m);
                rows.push_back({buf, ext(scan(k.n, which))});
            }
        }
        // Alt through a doubled ESC.
        rows.push_back({std::string{esc} + k.plain[0], ext(scan(k.n, 3))});
    }
    check_rows(rows);
}

TEST(key_decoder, the_examples_of_modified_keys)
{
    check_rows({
        {csi("17;2~"), ext(0x59)},  // Shift-F6
        {csi("15;5~"), ext(0x62)},  // Ctrl-F5
        {csi("1;3S"), ext(0x6b)},   // Alt-F4
        {csi("18;3~"), ext(0x6e)},  // Alt-F7
    });
}

TEST(key_decoder, shifted_function_keys_of_the_linux_console_and_rxvt)
{
    // The Linux console's default keymap: Shift-F1..F8 are F13..F20.
    check_rows({
        {csi("25~"), ext(0x54)}, {csi("26~"), ext(0x55)}, {csi("28~"), ext(0x56)},
        {csi("29~"), ext(0x57)}, {csi("31~"), ext(0x58)}, {csi("32~"), ext(0x59)},
        {csi("33~"), ext(0x5a)}, {csi("34~"), ext(0x5b)},
    });
    // rxvt numbers them from Shift-F3, and has its own Ctrl and Shift finals.
    key_decoder rxvt;
    rxvt.rxvt_keys = true;
    check_rows({
        {csi("25~"), ext(0x56)}, {csi("29~"), ext(0x59)}, {csi("34~"), ext(0x5d)},
        {csi("23$"), ext(0x87)}, {csi("24$"), ext(0x88)},
        {csi("11^"), ext(0x5e)}, {csi("21^"), ext(0x67)}, {csi("23^"), ext(0x89)},
        {csi("11@"), ext(0x5e)},
        {csi("5^"), ext(0x84)},
    }, rxvt);
}

TEST(key_decoder, alt_with_letters_digits_and_backspace)
{
    const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
    const uint8_t scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                             0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                             0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32};
    std::vector<row> rows;
    for (size_t i = 0; i < letters.size(); ++i) {
        const char lower = letters[i];
        const char upper = static_cast<char>(lower - 'a' + 'A');
        rows.push_back({std::string{esc, lower}, ext(scans[i])});
        if (upper != 'O')  // ESC O alone waits: see esc_and_an_introducer_alone_are_alt_with_it
            rows.push_back({std::string{esc, upper}, ext(scans[i])});
        // kitty reports Alt and Alt-Shift with the unshifted letter's code
        rows.push_back({csi(std::to_string(static_cast<int>(lower)) + ";3u"), ext(scans[i])});
        rows.push_back({csi(std::to_string(static_cast<int>(lower)) + ";4u"), ext(scans[i])});
    }
    const std::string digits = "1234567890";
    for (size_t i = 0; i < digits.size(); ++i) {
        rows.push_back({std::string{esc, digits[i]}, ext(static_cast<uint8_t>(0x78 + i))});
        rows.push_back({csi(std::to_string(static_cast<int>(digits[i])) + ";3u"),
                        ext(static_cast<uint8_t>(0x78 + i))});
    }
    rows.push_back({std::string{esc, '\x7f'}, ext(0x0e)});
    rows.push_back({std::string{esc, '\x08'}, ext(0x0e)});
    rows.push_back({csi("127;3u"), ext(0x0e)});
    rows.push_back({std::string{esc, '\r'}, ext(0x1c)});
    rows.push_back({std::string{esc, '\t'}, ext(0xa5)});
    rows.push_back({std::string{esc, '-'}, ext(0x82)});
    rows.push_back({std::string{esc, '='}, ext(0x83)});
    // Alt-letters in a row, as a burst of typing delivers them.
    rows.push_back({std::string{esc, 'x', esc, 's', 'a'}, ext(0x2d) + ext(0x1f) + codes{'a'}});
    check_rows(rows);
}

TEST(key_decoder, esc_before_a_byte_without_an_alt_meaning_is_esc_then_that_byte)
{
    check_rows({
        {std::string{esc, ' '}, {0x1b, ' '}},
        {std::string{esc, '\x01'}, {0x1b, 0x01}},
        {std::string{esc} + "\xc3\xa9", {0x1b, 0x82}},
        {std::string{esc, esc, 'x'}, codes{0x1b} + ext(0x2d)},
        {std::string{esc, '\0'}, codes{0x1b} + ext(0x03)},
    });
}

// --- sequences nobody asked for ----------------------------------------------------

TEST(key_decoder, unknown_sequences_are_swallowed_whole)
{
    check_rows({
        {csi("99~"), {}},
        {csi("1;5X"), {}},
        {csi("?1;2c"), {}},          // a device attributes answer
        {csi("?1036;1$y"), {}},      // a mode report
        {csi("12;40R") + "x", {'x'}},  // a cursor position report is not F3
        {csi("1;5R"), ext(0x60)},      // but Ctrl-F3 is
        {csi("I"), {}},              // focus in
        {csi("<0;10;5M"), {}},       // an SGR mouse report
        {csi("M !!") + "k", {'k'}},  // an X10 mouse report
        {csi("1 q"), {}},
        {csi("1;2;3;4;5;6;7;8;9~"), {}},
        {csi("99999999999999999999~"), {}},
        {ss3("z"), {}},
        {csi("[Z"), {}},
        {"a" + csi("99~") + "b", {'a', 'b'}},
        {csi("201~"), {}},           // the end of a paste that never began
        // Broken off by a new sequence: the first is lost, the second counts.
        {csi("1;") + csi("A"), ext(0x48)},
        // Broken off by a control byte: that byte counts.
        {csi("1;5\r"), {0x0d}},
    });
}

TEST(key_decoder, an_overlong_sequence_is_swallowed_however_slowly_it_comes)
{
    key_decoder d;
    codes out;
    long long now = 0;
    feed(d, csi(""), now, out);
    for (int i = 0; i < 3000; ++i)
        feed(d, i % 7 ? "9" : ";", ++now, out);
    feed(d, "~", ++now, out);
    feed(d, "k", ++now, out);
    EXPECT_EQ(out, codes{'k'});

    // Given up on, it ends after the timeout.
    codes late;
    feed(d, csi(std::string(200, '1')), 0, late);
    EXPECT_EQ(decode_wait_ms(d, 0), d.sequence_timeout_ms);
    decode_timeout(d, 1000, late);
    feed(d, "k", 1000, late);
    EXPECT_EQ(late, codes{'k'});
}

TEST(key_decoder, an_overlong_sequence_is_swallowed_and_what_follows_is_kept)
{
    const std::string longer = csi(std::string(500, '1') + ";" + std::string(500, '2') + "~");
    check_rows({
        {longer + "x", {'x'}},
        {longer + csi("A"), ext(0x48)},
    });
}

// --- the ESC delay and the sequence timeout -----------------------------------------

TEST(key_decoder, a_lone_esc_is_esc_after_the_delay)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b", 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode_wait_ms(d, 1000), 50);
    EXPECT_EQ(decode_wait_ms(d, 1030), 20);
    EXPECT_EQ(decode_wait_ms(d, 1080), 0);
    decode_timeout(d, 1050, out);
    EXPECT_EQ(out, codes{0x1b});
    EXPECT_EQ(decode_wait_ms(d, 1050), -1);

    // The next bytes start afresh.
    feed(d, "[A", 1200, out);
    EXPECT_EQ(out, (codes{0x1b, '[', 'A'}));
}

TEST(key_decoder, the_esc_delay_is_the_callers_choice)
{
    key_decoder d;
    d.esc_delay_ms = 100;  // over ssh
    codes out;
    feed(d, "\x1b", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 0), 100);
    feed(d, "f", 90, out);
    EXPECT_EQ(out, ext(0x21));
}

TEST(key_decoder, esc_and_a_byte_within_the_delay_is_alt)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b", 0, out);
    feed(d, "x", 40, out);
    EXPECT_EQ(out, ext(0x2d));
    EXPECT_EQ(decode_wait_ms(d, 40), -1);
}

TEST(key_decoder, two_escs_alone_are_two_escs)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b\x1b", 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode_wait_ms(d, 0), 50);
    decode_timeout(d, 50, out);
    EXPECT_EQ(out, (codes{0x1b, 0x1b}));

    // And one after another, each after its delay.
    codes twice;
    feed(d, "\x1b", 100, twice);
    decode_timeout(d, 150, twice);
    feed(d, "\x1b", 300, twice);
    decode_timeout(d, 350, twice);
    EXPECT_EQ(twice, (codes{0x1b, 0x1b}));
}

TEST(key_decoder, a_started_sequence_gets_the_long_timeout)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b[1", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 0), 1000);
    feed(d, ";5", 400, out);
    EXPECT_EQ(decode_wait_ms(d, 500), 500);  // counted from the sequence's start
    feed(d, "D", 900, out);
    EXPECT_EQ(out, ext(0x73));
}

TEST(key_decoder, a_sequence_that_never_ends_is_dropped)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b[15;", 0, out);
    decode_timeout(d, 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode_wait_ms(d, 1000), -1);
    feed(d, "~a", 1100, out);
    EXPECT_EQ(out, (codes{'~', 'a'}));
}

TEST(key_decoder, esc_and_an_introducer_alone_are_alt_with_it)
{
    // ESC O and ESC [ with nothing after them are Alt-Shift-O and Alt-[;
    // they wait only the short delay, as nothing tells them from a sequence.
    key_decoder d;
    codes out;
    feed(d, "\x1bO", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 0), 50);
    decode_timeout(d, 50, out);
    EXPECT_EQ(out, ext(0x18));

    out.clear();
    feed(d, "\x1b[", 100, out);
    EXPECT_EQ(decode_wait_ms(d, 120), 30);
    decode_timeout(d, 150, out);
    EXPECT_EQ(out, ext(0x1a));

    out.clear();
    feed(d, "\x1bO", 200, out);
    feed(d, "\r", 210, out);  // Alt-Shift-O, then Enter
    EXPECT_EQ(out, ext(0x18) + codes{0x0d});
}

TEST(key_decoder, the_wait_never_goes_below_zero)
{
    key_decoder d;
    codes out;
    feed(d, "\x1b", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 100000), 0);
    EXPECT_EQ(decode_wait_ms(d, 100000), 0);
    decode_timeout(d, 100000, out);
    feed(d, "\x1b[2", 100000, out);
    EXPECT_EQ(decode_wait_ms(d, 500000), 0);
}

TEST(key_decoder, bytes_after_the_wait_ran_out_start_afresh)
{
    // The caller fed on without resolving the wait first: the time tells.
    key_decoder d;
    codes out;
    feed(d, "\x1b", 0, out);
    feed(d, "x", 60, out);
    EXPECT_EQ(out, (codes{0x1b, 'x'}));

    out.clear();
    feed(d, "\x1b[1;", 100, out);
    feed(d, "5D", 1200, out);  // too late for the sequence
    EXPECT_EQ(out, (codes{'5', 'D'}));
}

// --- bracketed paste ------------------------------------------------------------------

std::string pasted(std::string_view text) { return csi("200~") + std::string(text) + csi("201~"); }

TEST(key_decoder, paste_line_ends_each_become_one_enter)
{
    check_rows({
        {pasted("a\rb"), {'a', 0x0d, 'b'}},
        {pasted("a\nb"), {'a', 0x0d, 'b'}},
        {pasted("a\r\nb"), {'a', 0x0d, 'b'}},
        {pasted("a\r\rb"), {'a', 0x0d, 0x0d, 'b'}},
        {pasted("a\n\nb"), {'a', 0x0d, 0x0d, 'b'}},
        {pasted("a\n\rb"), {'a', 0x0d, 0x0d, 'b'}},
        {pasted("a\r\n\r\nb"), {'a', 0x0d, 0x0d, 'b'}},
        {pasted("\r") + "\n", {0x0d, 0x0a}},  // a typed Ctrl-J after the paste is its own
        {pasted("a\tb"), {'a', 0x09, 'b'}},
    });
}

// In a paste only the line ends (as Enter) and Tab are control codes: no
// other pasted byte runs a command. ESC is never Alt and never Esc there.
TEST(key_decoder, paste_text_goes_through_cp437_and_esc_is_never_alt)
{
    check_rows({
        {pasted("\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80!"), {0x82, 0xb0, '!'}},
        {pasted("a\x1bxb"), {'a', 'x', 'b'}},
        {pasted(csi("A")), {'[', 'A'}},                 // an arrow's bytes are text here
        {pasted(csi("20") + "0~"), {'[', '2', '0', '0', '~'}},
        {pasted("\x1b") , {}},                           // ESC right before the end
        {pasted("\x1b") + "x", {'x'}},                    // and the end marker still ends it
        {pasted(std::string("a\0b", 3)), {'a', 'b'}},     // NUL has nothing to paste
        // Pasted backspaces and DELs are not the Backspace keys: nothing typed is erased.
        {pasted("ab\x08\x08" "c\x7f"), {'a', 'b', 'c'}},
        // Nor is a pasted Ctrl-Y, Ctrl-K or any other control byte a key.
        {pasted("a\x19" "b\x0b" "Kc\x0c\x01"), {'a', 'b', 'K', 'c'}},
        {pasted("a") + "\x1bx", codes{'a'} + ext(0x2d)},  // after the paste, Alt again
        {pasted("a") + csi("B"), codes{'a'} + ext(0x50)},
        {pasted(""), {}},
    });
}

TEST(key_decoder, every_other_pasted_control_byte_is_dropped)
{
    std::vector<row> rows;
    for (int b = 0x00; b < 0x20; ++b)
        if (b != 0x09 && b != 0x0a && b != 0x0d && b != 0x1b)
            rows.push_back({pasted("a" + std::string(1, static_cast<char>(b)) + "b"), {'a', 'b'}});
    rows.push_back({pasted("a\x7f" "b"), {'a', 'b'}});
    check_rows(rows);
}

TEST(key_decoder, a_paste_split_anywhere_with_crlf_across_feeds)
{
    key_decoder d;
    codes out;
    feed(d, csi("200~") + "one\r", 0, out);
    feed(d, "\ntwo\x1b[20", 1, out);
    feed(d, "1~x", 2, out);
    EXPECT_EQ(out, (codes{'o', 'n', 'e', 0x0d, 't', 'w', 'o', 'x'}));
    EXPECT_FALSE(d.in_paste);
}

TEST(key_decoder, an_end_marker_broken_off_by_the_timeout_is_pasted_text_without_its_esc)
{
    key_decoder d;
    codes out;
    feed(d, csi("200~") + "ab\x1b[20", 0, out);
    EXPECT_GT(decode_wait_ms(d, 0), 0);
    decode_timeout(d, 1000, out);
    EXPECT_EQ(out, (codes{'a', 'b', '[', '2', '0'}));
    EXPECT_TRUE(d.in_paste);
    feed(d, "c" + csi("201~"), 1100, out);
    EXPECT_EQ(out.back(), 'c');
    EXPECT_FALSE(d.in_paste);
}

TEST(key_decoder, a_large_paste_is_decoded_in_one_call)
{
    std::string text;
    codes expected;
    for (int i = 0; i < 20000; ++i) {
        if (i % 80 == 79) {
            text += "\r\n";
            expected.push_back(0x0d);
        } else if (i % 80 == 40) {
            text += "\xc3\xa9";
            expected.push_back(0x82);
        } else {
            const char c = static_cast<char>('a' + i % 26);
            text += c;
            expected.push_back(static_cast<uint8_t>(c));
        }
    }
    key_decoder d;
    codes out;
    feed(d, pasted(text), 0, out);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(d.pending.empty());
    EXPECT_FALSE(d.in_paste);
}

// --- the kitty keyboard protocol ---------------------------------------------------------

TEST(key_decoder, kitty_reports_are_exact)
{
    for (uint8_t erase : {uint8_t{0x7f}, uint8_t{0x08}}) {
        key_decoder d;
        d.erase = erase;
        check_rows({
            {csi("27u"), {0x1b}},            // Esc, without any delay
            {csi("27;3u"), ext(0x01)},       // Alt-Esc
            {csi("127;5u"), {0x7f}},         // Ctrl-Backspace
            {csi("127u"), {0x08}},           // Backspace, whatever the erase character
            {csi("127;3u"), ext(0x0e)},
            {csi("13u"), {0x0d}},
            {csi("13;5u"), {0x0a}},
            {csi("13;3u"), ext(0x1c)},
            {csi("9;2u"), ext(0x0f)},
            {csi("9;5u"), ext(0x94)},
            {csi("97;5u"), {0x01}},          // Ctrl-A
            {csi("99;5u"), {0x03}},          // Ctrl-C
            {csi("104;5u"), {0x08}},         // Ctrl-H: the letter's own code here
            {csi("97;6u"), {0x01}},          // Ctrl-Shift-A
            {csi("97;7u"), ext(0x1e)},       // Ctrl-Alt-A: Alt wins
            {csi("32;5u"), ext(0x03)},       // Ctrl-Space
            {csi("97u"), {'a'}},
            {csi("97;2u"), {'A'}},
            {csi("233u"), {0x82}},           // é
            {csi("8364u"), {}},              // € has no byte
            {csi("97;3:1u"), ext(0x1e)},     // press
            {csi("97;3:2u"), ext(0x1e)},     // repeat
            {csi("97;3:3u"), {}},            // release
            {csi("97:65;4u"), ext(0x1e)},    // with the shifted key
            {csi("97;67u"), ext(0x1e)},      // Alt with Caps Lock on
            {csi("97;131u"), ext(0x1e)},     // Alt with Num Lock on
            {csi("57414u"), {0x0d}},         // keypad Enter
            {csi("57399u"), {'0'}},          // keypad 0
            {csi("57419;5u"), ext(0x8d)},    // keypad Up with Ctrl
            {csi("57441;2u"), {}},           // Shift itself
            {csi("57358u"), {}},             // Caps Lock itself
            // The legacy forms with modifiers, as the protocol keeps them.
            {csi("1;5D"), ext(0x73)}, {csi("5;5~"), ext(0x84)}, {csi("13~"), ext(0x3d)},
            {csi("1;3P"), ext(0x68)}, {csi("3;5~"), ext(0x93)},
            // xterm's modifyOtherKeys form.
            {csi("27;5;127~"), {0x7f}},
            {csi("27;3;97~"), ext(0x1e)},
            {csi("27;5;13~"), {0x0a}},
        }, d);
    }
}

TEST(key_decoder, the_answer_to_the_kitty_query_is_seen_and_gives_no_keys)
{
    key_decoder d;
    EXPECT_FALSE(d.kitty_reply_seen);
    EXPECT_EQ(d.kitty_flags, -1);
    codes out;
    feed(d, "a" + csi("?1u") + "b", 0, out);
    EXPECT_EQ(out, (codes{'a', 'b'}));
    EXPECT_TRUE(d.kitty_reply_seen);
    EXPECT_EQ(d.kitty_flags, 1);

    key_decoder zero;
    codes none;
    for (char c : csi("?0u"))
        feed(zero, std::string_view(&c, 1), 0, none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(zero.kitty_reply_seen);
    EXPECT_EQ(zero.kitty_flags, 0);

    key_decoder other;
    feed(other, csi("?62;22c"), 0, none);  // a terminal without the protocol answers only this
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(other.kitty_reply_seen);
}

// The answer to the device attributes request, the last answer to the start's
// question: seen in whatever pieces it comes, among keys, and never a key.
TEST(key_decoder, the_device_attributes_answer_is_seen_and_gives_no_keys)
{
    const codes around = codes{'a'} + ext(0x48) + codes{'b'};
    const std::string answers[] = {csi("?62;22c"), csi("?1;2c"), csi("?6c"), csi("?64;1;2;6;9;15;18;21;22c")};
    for (const std::string& answer : answers) {
        SCOPED_TRACE(shown(answer));
        const std::string bytes = "a" + answer + csi("A") + "b";
        check_rows({{bytes, around}, {answer, {}}});

        key_decoder whole;
        EXPECT_FALSE(whole.da_reply_seen);
        codes out;
        feed(whole, bytes, 0, out);
        EXPECT_TRUE(whole.da_reply_seen);
        EXPECT_FALSE(whole.kitty_reply_seen);

        key_decoder split;
        codes got;
        for (size_t i = 0; i < bytes.size(); ++i) {
            feed(split, std::string_view(&bytes[i], 1), static_cast<long long>(i), got);
            // Seen at the answer's last byte, not before.
            EXPECT_EQ(split.da_reply_seen, i >= answer.size()) << "after byte " << i;
        }
        EXPECT_EQ(shown(got), shown(around));
    }

    // Look-alikes that are not the answer: the kitty answer, the secondary
    // device attributes answer, and rxvt's Shift-Right, which ends in c too.
    const std::vector<row> others = {
        {csi("?1u"), {}},
        {csi(">1;10;0c"), {}},
        {csi("c"), ext(0x4d)},
    };
    check_rows(others);
    for (const row& r : others) {
        key_decoder d;
        codes out;
        feed(d, r.bytes, 0, out);
        EXPECT_FALSE(d.da_reply_seen) << shown(r.bytes);
    }
}

// The state of a private mode (DECRQM's answer, CSI ? mode ; state $ y):
// noted in the order it came, among keys, in whatever pieces, and never a
// key.
TEST(key_decoder, mode_reports_are_noted_and_give_no_keys)
{
    const std::string answers = csi("?1036;1$y") + csi("?1039;2$y") + csi("?2004;0$y") + csi("?7;3$y");
    const std::string bytes = "a" + answers + csi("A") + "b";
    const codes around = codes{'a'} + ext(0x48) + codes{'b'};
    check_rows({{bytes, around}});

    key_decoder d;
    codes out;
    for (char c : bytes)
        feed(d, std::string_view(&c, 1), 0, out);
    EXPECT_EQ(shown(out), shown(around));
    ASSERT_EQ(d.mode_reports.size(), 4u);
    const int want[4][2] = {{1036, 1}, {1039, 2}, {2004, 0}, {7, 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.mode_reports[i].mode, want[i][0]);
        EXPECT_EQ(d.mode_reports[i].state, want[i][1]);
    }
    EXPECT_EQ(d.answers_seen, 4);

    // Look-alikes: without the '$', without the state.
    for (const std::string& other : {csi("?25;1y"), csi("?25$y")}) {
        key_decoder e;
        codes none;
        feed(e, other, 0, none);
        EXPECT_TRUE(none.empty()) << shown(other);
        EXPECT_TRUE(e.mode_reports.empty()) << shown(other);
    }
}

// The status string's answer (DECRQSS, DCS 1 $ r Pt ST) while one is on the
// way: ESC P starts it, and the cursor style in it is noted.
TEST(key_decoder, a_status_string_answer_is_noted_while_one_is_expected)
{
    key_decoder expecting;
    expecting.status_string_expected = true;
    const std::string answer = "\x1bP1$r2 q\x1b\\";
    check_rows({
        {answer, {}},
        {"a" + answer + "b", {'a', 'b'}},
        {"\x1bP0$r\x1b\\" + csi("A"), ext(0x48)},  // refused
        {"\x1bP1$r0;1m\x1b\\x", {'x'}},           // another status string
    }, expecting);

    const struct {
        std::string bytes;
        int style;
    } styles[] = {
        {"\x1bP1$r2 q\x1b\\", 2},
        {"\x1bP1$r6 q\x1b\\", 6},
        {"\x1bP0$r4 q\x1b\\", 4},  // valid and invalid the other way round
        {"\x1bP1$r q\x1b\\", 0},
        {"\x1bP0$r\x1b\\", -1},
        {"\x1bP1$r0;1m\x1b\\", -1},
    };
    for (const auto& c : styles) {
        SCOPED_TRACE(shown(c.bytes));
        key_decoder d = expecting;
        codes out;
        for (char ch : c.bytes)
            feed(d, std::string_view(&ch, 1), 0, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(d.cursor_style_reported, c.style);
        EXPECT_EQ(d.answers_seen, 1);
        EXPECT_FALSE(d.status_string_expected) << "one answer only";
    }
}

// ESC P is Alt-P (Alt-Shift-P) whenever no answer is expected, and also while
// one is, unless what follows is such an answer. The answer may come after
// the device attributes answer; it ends the expectation itself.
TEST(key_decoder, esc_p_stays_alt_p_but_for_an_expected_answer)
{
    const codes alt_p = ext(0x19);
    check_rows({
        {"\x1bP1$r2 q\x1b\\", alt_p + codes{'1', '$', 'r', '2', ' ', 'q'} + ext(0x2b)},  // and Alt-Backslash
    });
    key_decoder expecting;
    expecting.status_string_expected = true;
    check_rows({
        {"\x1bPx", alt_p + codes{'x'}},
        {"\x1bP" + csi("A"), alt_p + ext(0x48)},
        {"\x1bP12", alt_p + codes{'1', '2'}},
    }, expecting);

    // Alone, it waits the short delay and is Alt-P.
    key_decoder d = expecting;
    codes out;
    feed(d, "\x1bP", 0, out);
    EXPECT_EQ(decode_wait_ms(d, 0), d.esc_delay_ms);
    decode_timeout(d, d.esc_delay_ms, out);
    EXPECT_EQ(out, alt_p);

    key_decoder late = expecting;
    out.clear();
    feed(late, csi("?62;22c") + "\x1bP1$r2 q\x1b\\", 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(late.cursor_style_reported, 2);
    EXPECT_FALSE(late.status_string_expected);
    feed(late, "\x1bP1", 0, out);
    EXPECT_EQ(shown(out), shown(alt_p + codes{'1'}));
}

}  // namespace
