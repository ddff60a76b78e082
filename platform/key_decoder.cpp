// Terminal input bytes to DOS key codes.
//
// Bytes are taken one at a time. An ESC sequence or a UTF-8 character that
// is not complete yet waits in `pending`; every byte added to it settles it
// again: a complete sequence gives its key, an impossible one is swallowed,
// and bytes that turn out not to belong to it are fed again on their own.
//
// Where the forms come from, for whoever changes them:
// - ECMA-48, "Control Functions for Coded Character Sets", 5th edition,
//   section 5.4 "Control sequences": the syntax of CSI, its parameter,
//   intermediate and final bytes.
//   https://www.ecma-international.org/publications-and-standards/standards/ecma-48/
// - "XTerm Control Sequences" (ctlseqs): what xterm and the terminals that
//   follow it send for keys ("PC-Style Function Keys", "VT220-Style
//   Function Keys", modifyOtherKeys), bracketed paste, mouse reports and
//   the answers to requests such as Send Device Attributes.
//   https://invisible-island.net/xterm/ctlseqs/ctlseqs.html
// - kitty's "Comprehensive keyboard handling in terminals": CSI code u,
//   its modifiers and event types, the functional key codes, the query.
//   https://sw.kovidgoyal.net/kitty/keyboard-protocol/
// - console_codes(4) for the Linux console's own forms.
#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"

namespace {

constexpr uint8_t esc = 0x1b;
// A sequence longer than this is not a key: the rest is swallowed unseen.
constexpr size_t max_sequence = 64;

using codes_t = std::vector<uint8_t>;

void plain(codes_t& out, uint8_t code) { out.push_back(code); }
[[gnu::hot]] void extended(codes_t& out, uint8_t scan)
{
    out.push_back(0);
    out.push_back(scan);
}

// --- modifiers ---------------------------------------------------------------

// The modifier parameter m of "CSI ... ; m X": m - 1 holds Shift 1, Alt 2,
// Ctrl 4 and Meta 8 (kitty: Super 8, Meta 32), taken as Alt; lock keys and
// the rest do not count. ctlseqs: "PC-Style Function Keys"; kitty:
// "Modifiers".
struct mods {
    bool shift = false, alt = false, ctrl = false;
};

// The modifiers held (key_decoder::held_mods), for a key whose bytes name
// none; AltGr counts as Alt.
void add_held(const key_decoder& d, mods& m)
{
    if (m.shift || m.alt || m.ctrl)
        return;
    m.shift = d.held_mods & 1;
    m.alt = d.held_mods & (2 | 8);
    m.ctrl = d.held_mods & 4;
}

mods mods_from_param(int m)
{
    mods r;
    if (m < 2)
        return r;
    const int bits = m - 1;
    r.shift = bits & 1;
    r.alt = bits & (2 | 8 | 32);
    r.ctrl = bits & 4;
    return r;
}

// --- keys with scan codes ------------------------------------------------------

// A key that has no character: its scan code plain, with Shift, with Ctrl and
// with Alt (the PC's enhanced keyboard values).
struct scan_set {
    uint8_t plain, shift, ctrl, alt;
};

enum class named {
    none, up, down, right, left, home, end, ins, del, pgup, pgdn,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// The keys that CSI and SS3 sequences name by their final letter alike
// (ctlseqs: "PC-Style Function Keys").
named letter_key(unsigned char final)
{
    switch (final) {
    case 'A': return named::up;
    case 'B': return named::down;
    case 'C': return named::right;
    case 'D': return named::left;
    case 'H': return named::home;
    case 'F': return named::end;
    case 'P': return named::f1;
    case 'Q': return named::f2;
    case 'R': return named::f3;
    case 'S': return named::f4;
    default: return named::none;
    }
}

[[gnu::hot]] scan_set scans(named k)
{
    switch (k) {
    case named::up: return {0x48, 0x48, 0x8d, 0x98};
    case named::down: return {0x50, 0x50, 0x91, 0xa0};
    case named::right: return {0x4d, 0x4d, 0x74, 0x9d};
    case named::left: return {0x4b, 0x4b, 0x73, 0x9b};
    case named::home: return {0x47, 0x47, 0x77, 0x97};
    case named::end: return {0x4f, 0x4f, 0x75, 0x9f};
    case named::ins: return {0x52, 0x52, 0x92, 0xa2};
    case named::del: return {0x53, 0x53, 0x93, 0xa3};
    case named::pgup: return {0x49, 0x49, 0x84, 0x99};
    case named::pgdn: return {0x51, 0x51, 0x76, 0xa1};
    case named::f11: return {0x85, 0x87, 0x89, 0x8b};
    case named::f12: return {0x86, 0x88, 0x8a, 0x8c};
    case named::none: return {0, 0, 0, 0};
    default: {
        const uint8_t i = static_cast<uint8_t>(static_cast<int>(k) - static_cast<int>(named::f1));
        return {static_cast<uint8_t>(0x3b + i), static_cast<uint8_t>(0x54 + i),
                static_cast<uint8_t>(0x5e + i), static_cast<uint8_t>(0x68 + i)};
    }
    }
}

named fkey(int n) { return static_cast<named>(static_cast<int>(named::f1) + n - 1); }

// Alt wins over Ctrl, Ctrl over Shift, as the PC's keyboard BIOS has it.
void named_key(codes_t& out, named k, mods m)
{
    if (k == named::none)
        return;
    const scan_set s = scans(k);
    extended(out, m.alt ? s.alt : m.ctrl ? s.ctrl : m.shift ? s.shift : s.plain);
}

// The key of "CSI n ~" (and rxvt's "CSI n ^ / $ / @"). Shifted F-keys of the
// Linux console and rxvt come as numbers of their own; force_shift says so.
// ctlseqs: "VT220-Style Function Keys".
named tilde_key(int n, bool rxvt, bool& force_shift)
{
    force_shift = false;
    switch (n) {
    case 1: case 7: return named::home;
    case 2: return named::ins;
    case 3: return named::del;
    case 4: case 8: return named::end;
    case 5: return named::pgup;
    case 6: return named::pgdn;
    case 11: case 12: case 13: case 14: case 15: return fkey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return fkey(n - 11);
    case 23: return named::f11;
    case 24: return named::f12;
    default: break;
    }
    // F13 and up: the Linux console's Shift-F1..F8, rxvt's Shift-F3..F10.
    static constexpr int high[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (high[i] == n) {
            force_shift = true;
            return fkey(rxvt ? i + 3 : i + 1);
        }
    }
    return named::none;
}

// --- keys with characters --------------------------------------------------------

// Scan codes of Alt with a letter, a to z.
constexpr uint8_t alt_letters[26] = {
    0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c,
};

// The scan code Alt gives with a character key, 0 for none.
uint8_t alt_scan(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return alt_letters[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return alt_letters[c - 'A'];
    if (c >= '1' && c <= '9')
        return static_cast<uint8_t>(0x78 + (c - '1'));
    switch (c) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case '[': return 0x1a;
    case ']': return 0x1b;
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2b;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case 0x08: case 0x7f: return 0x0e;  // Alt-Backspace
    case 0x09: return 0xa5;             // Alt-Tab
    case 0x0d: return 0x1c;             // Alt-Enter
    default: return 0;
    }
}

// A character of text (a Unicode code point: typed as UTF-8, pasted, or
// reported by its code) as its CP437 byte. Dropped when it has none, and
// when that byte is a control code (the glyphs of 01h-1Fh and 7Fh, such as
// the arrow of Ctrl-Y): those codes are commands, and only a key the user
// pressed gives one.
void character(codes_t& out, char32_t c)
{
    const int b = cp437_from_unicode(c);
    if (b >= 0x20 && b != 0x7f)
        plain(out, static_cast<uint8_t>(b));
}

// Backspace is the terminal's erase character; the other of 08h and 7Fh is
// Ctrl-Backspace. An erase character other than 08h counts as 7Fh.
uint8_t backspace_code(const key_decoder& d, uint8_t byte)
{
    const uint8_t erase = d.erase == 0x08 ? 0x08 : 0x7f;
    return byte == erase ? 0x08 : 0x7f;
}

// kitty's codes for keys without a character (its private-use area; kitty:
// "Functional key definitions").
void kitty_functional(codes_t& out, int code, mods m)
{
    if (code >= 57399 && code <= 57408) {  // keypad digits
        character(out, static_cast<char32_t>('0' + code - 57399));
        return;
    }
    switch (code) {
    case 57409: character(out, '.'); return;
    case 57410: character(out, '/'); return;
    case 57411: character(out, '*'); return;
    case 57412: character(out, '-'); return;
    case 57413: character(out, '+'); return;
    case 57414: plain(out, 0x0d); return;  // keypad Enter
    case 57415: character(out, '='); return;
    case 57417: named_key(out, named::left, m); return;
    case 57418: named_key(out, named::right, m); return;
    case 57419: named_key(out, named::up, m); return;
    case 57420: named_key(out, named::down, m); return;
    case 57421: named_key(out, named::pgup, m); return;
    case 57422: named_key(out, named::pgdn, m); return;
    case 57423: named_key(out, named::home, m); return;
    case 57424: named_key(out, named::end, m); return;
    case 57425: named_key(out, named::ins, m); return;
    case 57426: named_key(out, named::del, m); return;
    default: return;  // lock, modifier and media keys: nothing for the PC
    }
}

// A key reported by its code and modifiers: kitty's "CSI code ; m u" and
// xterm's modifyOtherKeys "CSI 27 ; m ; code ~" (ctlseqs: modifyOtherKeys
// and formatOtherKeys, under XTMODKEYS, CSI > Pp ; Pv m).
void code_key(codes_t& out, int code, mods m)
{
    switch (code) {
    case 27:
        if (m.alt)
            extended(out, 0x01);
        else
            plain(out, esc);
        return;
    case 13:
        if (m.alt)
            extended(out, 0x1c);
        else
            plain(out, m.ctrl ? 0x0a : 0x0d);
        return;
    case 9:
        if (m.alt)
            extended(out, 0xa5);
        else if (m.ctrl)
            extended(out, 0x94);
        else if (m.shift)
            extended(out, 0x0f);
        else
            plain(out, 0x09);
        return;
    case 8:
    case 127:
        if (m.alt)
            extended(out, 0x0e);
        else if (m.ctrl)
            plain(out, 0x7f);
        else
            plain(out, 0x08);  // reported as a key, so Backspace whatever the erase character
        return;
    default:
        break;
    }
    if (code >= 57344 && code <= 63743) {
        kitty_functional(out, code, m);
        return;
    }
    if (code <= 0 || code > 0x10ffff)
        return;
    char32_t c = static_cast<char32_t>(code);
    if (m.alt) {
        if (const uint8_t s = alt_scan(c)) {
            extended(out, s);
            return;
        }
    }
    if (m.ctrl) {
        if (c >= 'a' && c <= 'z') {
            plain(out, static_cast<uint8_t>(c - 'a' + 1));
            return;
        }
        if (c >= 'A' && c <= 'Z') {
            plain(out, static_cast<uint8_t>(c - 'A' + 1));
            return;
        }
        switch (c) {
        case ' ': case '@': case '2': extended(out, 0x03); return;  // as NUL
        case '[': plain(out, 0x1b); return;
        case '\\': plain(out, 0x1c); return;
        case ']': plain(out, 0x1d); return;
        case '6': case '^': plain(out, 0x1e); return;
        case '-': case '_': plain(out, 0x1f); return;
        default: break;
        }
        if (c >= '0' && c <= '9')
            return;  // Ctrl with other digits gives nothing on the PC
    }
    if (m.shift && c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';
    character(out, c);
}

// --- parsing of sequences --------------------------------------------------------

struct params {
    static constexpr int max = 4, max_sub = 3;
    int v[max][max_sub];
    int count = 0;
    // Parameter i, subparameter j; fallback when absent or empty.
    int get(int i, int fallback = -1, int j = 0) const
    {
        return i < count && v[i][j] >= 0 ? v[i][j] : fallback;
    }
};

[[gnu::hot]] params parse_params(std::string_view s)
{
    params p;
    for (auto& row : p.v)
        std::fill(std::begin(row), std::end(row), -1);
    if (s.empty())
        return p;
    int i = 0, j = 0;
    p.count = 1;
    for (char ch : s) {
        if (ch == ';') {
            ++i;
            j = 0;
            if (i < params::max)
                p.count = i + 1;
        } else if (ch == ':') {
            ++j;
        } else if (ch >= '0' && ch <= '9' && i < params::max && j < params::max_sub) {
            int& x = p.v[i][j];
            x = std::min((x < 0 ? 0 : x) * 10 + (ch - '0'), 10000000);
        }
    }
    return p;
}

// The result of looking at pending bytes: 0 while more are needed, else how
// many bytes were used up (keys given or swallowed); the rest is fed again.
using used_t = size_t;

// A CSI sequence: s starts with ESC [. alt: an ESC came before it. The
// bytes after the introducer are ECMA-48's (5.4): parameter bytes 30h-3Fh,
// of which a leading '<' to '?' marks a private form, intermediate bytes
// 20h-2Fh, one final byte 40h-7Eh.
used_t csi(key_decoder& d, std::string_view s, bool alt, codes_t& out)
{
    if (s.size() < 3)
        return 0;
    if (s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A .. E (console_codes(4))
        if (s.size() < 4)
            return 0;
        if (s[3] >= 'A' && s[3] <= 'E') {
            mods m;
            m.alt = alt;
            add_held(d, m);
            named_key(out, fkey(s[3] - 'A' + 1), m);
        }
        return 4;
    }
    size_t i = 2;
    char priv = 0;
    if (s[i] >= '<' && s[i] <= '?')
        priv = s[i++];
    const size_t param_start = i;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3f)
        ++i;
    const size_t param_end = i;
    // rxvt ends shifted keys with '$', which ECMA-48 counts as an intermediate.
    if (i < s.size() && s[i] == '$' && !priv) {
        // final byte '$'
    } else {
        while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2f)
            ++i;
    }
    if (i >= s.size())
        return 0;
    const unsigned char final = static_cast<unsigned char>(s[i]);
    const bool rxvt_dollar = final == '$' && !priv;
    if (!rxvt_dollar && (final < 0x40 || final > 0x7e))
        return i;  // broken off by a control byte or ESC: swallow what came, feed that byte again
    const used_t used = i + 1;
    const bool intermediates = !rxvt_dollar && i > param_end;
    const std::string_view param_text = s.substr(param_start, param_end - param_start);
    const params p = parse_params(param_text);

    // Private forms are the terminal's answers and reports, never keys.
    // Three are noted: the answer to kitty's query, CSI ? flags u (kitty:
    // "Progressive enhancement"); the primary device attributes,
    // CSI ? Ps ; ... c (ctlseqs: "Send Device Attributes (Primary DA)",
    // under CSI Ps c); and a private mode's state, CSI ? Pd ; Ps $ y
    // (ctlseqs: "Request DEC private mode", DECRQM, under CSI ? Ps $ p).
    if (priv) {
        const std::string_view between = s.substr(param_end, i - param_end);
        if (priv == '?' && final == 'u' && !intermediates) {
            d.kitty_reply_seen = true;
            d.kitty_flags = p.get(0, 0);
        } else if (priv == '?' && final == 'c' && !intermediates &&
                   param_text.find_first_not_of("0123456789;") == std::string_view::npos) {
            d.da_reply_seen = true;
        } else if (priv == '?' && final == 'y' && between == "$" && p.count == 2 && p.get(0) >= 0) {
            d.mode_reports.push_back({p.get(0), p.get(1, 0)});
            ++d.answers_seen;
        }
        return used;  // other answers of the terminal: no keys
    }
    if (intermediates)
        return used;
    // An X10 mouse report: three bytes follow (ctlseqs: "Mouse Tracking").
    if (final == 'M' && param_end == param_start) {
        if (s.size() < used + 3)
            return 0;
        return used + 3;
    }

    mods m = mods_from_param(p.get(1, 1));
    m.alt = m.alt || alt;
    if (final != 'u')
        add_held(d, m);
    // A key in letter form has no first parameter but 1 (a cursor position
    // report, CSI row ; column R, is not F3).
    const bool letter = final >= 'A' && final <= 'Z';
    if (letter && p.get(0, 1) != 1)
        return used;
    // Nor does a key in tilde form have more than two (but modifyOtherKeys).
    if (final != 'u' && p.count > 2 && !(final == '~' && p.get(0) == 27))
        return used;
    if (const named k = letter_key(final); k != named::none) {
        named_key(out, k, m);
        return used;
    }
    switch (final) {
    case '~': case '^': case '$': case '@': {
        const int n = p.get(0, -1);
        // A paste's start and end markers (ctlseqs: "Bracketed Paste Mode").
        if (final == '~' && n == 200) {
            d.in_paste = true;
            d.paste_cr = false;
            return used;
        }
        if (final == '~' && n == 201)
            return used;  // an end of paste without its start
        if (final == '~' && n == 27) {  // modifyOtherKeys
            code_key(out, p.get(2, 0), m);
            return used;
        }
        if (final == '^' || final == '@')
            m.ctrl = true;
        if (final == '$' || final == '@')
            m.shift = true;
        bool force_shift = false;
        const named k = tilde_key(n, d.rxvt_keys, force_shift);
        if (force_shift)
            m.shift = true;
        named_key(out, k, m);
        return used;
    }
    case 'u': {
        // Press 1, repeat 2, release 3 (kitty: "Event types").
        const int event = p.get(1, 1, 1);
        if (event == 3)
            return used;  // a key let go
        code_key(out, p.get(0, 0), m);
        return used;
    }
    case 'Z':
        if (m.alt)
            extended(out, 0xa5);
        else
            extended(out, 0x0f);
        return used;
    // rxvt's shifted arrows: the PC gives the plain arrows with Shift.
    case 'a': named_key(out, named::up, m); return used;
    case 'b': named_key(out, named::down, m); return used;
    case 'c': named_key(out, named::right, m); return used;
    case 'd': named_key(out, named::left, m); return used;
    default: return used;  // unknown: swallowed whole
    }
}

// An SS3 sequence: s starts with ESC O: F1..F4, and the cursor keys and
// the keypad in application mode (ctlseqs: "PC-Style Function Keys").
used_t ss3(key_decoder& d, std::string_view s, bool alt, codes_t& out)
{
    if (s.size() < 3)
        return 0;
    size_t i = 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
        ++i;
    if (i >= s.size())
        return 0;
    const unsigned char final = static_cast<unsigned char>(s[i]);
    if (final < 0x40 || final > 0x7e) {
        if (i == 2 && !alt) {  // ESC O and then something else: it was Alt-O
            extended(out, alt_scan('O'));
            return 2;
        }
        return i;
    }
    const used_t used = i + 1;
    // Some terminals put the modifier right after O ("ESC O 5 A").
    const params p = parse_params(s.substr(2, i - 2));
    mods m = mods_from_param(p.count >= 2 ? p.get(1, 1) : p.get(0, 1));
    m.alt = m.alt || alt;
    add_held(d, m);
    if (const named k = letter_key(final); k != named::none) {
        named_key(out, k, m);
        return used;
    }
    switch (final) {
    case 'M':  // keypad Enter
        if (m.alt)
            extended(out, 0x1c);
        else
            plain(out, 0x0d);
        return used;
    // rxvt's Ctrl-arrows.
    case 'a': m.ctrl = true; named_key(out, named::up, m); return used;
    case 'b': m.ctrl = true; named_key(out, named::down, m); return used;
    case 'c': m.ctrl = true; named_key(out, named::right, m); return used;
    case 'd': m.ctrl = true; named_key(out, named::left, m); return used;
    default: break;
    }
    // The keypad in application mode: ESC O j .. y and ESC O X.
    static constexpr char keypad[] = "*+,-./0123456789";
    if (final >= 'j' && final <= 'y') {
        character(out, static_cast<char32_t>(keypad[final - 'j']));
        return used;
    }
    if (final == 'X') {
        character(out, '=');
        return used;
    }
    return used;
}

// A status string answer, DCS Ps $ r text ST (ctlseqs: "Request Status
// String", DECRQSS, under DCS $ q Pt ST): s starts with ESC P. Ps is 1 for
// a valid request in xterm (some terminals have 0 and 1 the other way
// round); the text of the cursor style is "Ps SP q". Bytes that are not
// such an answer make ESC P Alt-P, and are fed again.
used_t status_string(key_decoder& d, std::string_view s, codes_t& out)
{
    size_t i = 2;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    static constexpr std::string_view dollar_r = "$r";
    const size_t have = std::min(s.size() - i, dollar_r.size());
    if (i - 2 > 1 || s.substr(i, have) != dollar_r.substr(0, have)) {
        extended(out, alt_scan('P'));
        return 2;
    }
    const size_t text = i + dollar_r.size();
    const size_t st = s.find("\x1b\\", text);
    if (st == std::string_view::npos) {
        const size_t lone_esc = s.find('\x1b', text);
        if (lone_esc != std::string_view::npos && lone_esc + 1 < s.size())
            return lone_esc;  // broken off: swallow what came, feed the ESC again
        return 0;
    }
    const std::string_view body = s.substr(text, st - text);
    if (body.size() >= 2 && body.substr(body.size() - 2) == " q") {
        const params p = parse_params(body.substr(0, body.size() - 2));
        if (p.count <= 1 && body.find_first_not_of("0123456789", 0) == body.size() - 2)
            d.cursor_style_reported = p.get(0, 0);
    }
    d.status_string_expected = false;
    ++d.answers_seen;
    return st + 2;
}

// Pending bytes that start with ESC, outside a paste.
[[gnu::hot]] used_t escape(key_decoder& d, std::string_view s, bool alt, codes_t& out)
{
    if (s.size() < 2)
        return 0;
    const unsigned char second = static_cast<unsigned char>(s[1]);
    if (second == '[')
        return csi(d, s, alt, out);
    if (second == 'O')
        return ss3(d, s, alt, out);
    if (second == 'P' && d.status_string_expected && !alt) {
        if (s.size() < 3)
            return 0;
        return status_string(d, s, out);
    }
    if (second == esc && !alt) {
        // ESC ESC [ ... and ESC ESC O ...: Alt with that key. Otherwise the
        // first ESC was Esc on its own.
        if (s.size() < 3)
            return 0;
        if (s[2] == '[' || s[2] == 'O') {
            const used_t u = escape(d, s.substr(1), true, out);
            return u == 0 ? 0 : u + 1;
        }
        plain(out, esc);
        return 1;
    }
    if (!alt) {
        if (const uint8_t scan = alt_scan(second)) {
            extended(out, scan);
            return 2;
        }
    }
    plain(out, esc);  // Esc, then the byte as itself
    return 1;
}

// Pending bytes that start with ESC inside a paste: only the end marker
// counts. Any other ESC is a pasted control code, dropped; what follows it
// is pasted text.
used_t paste_escape(key_decoder& d, std::string_view s)
{
    static constexpr std::string_view end_marker = "\x1b[201~";
    const size_t n = std::min(s.size(), end_marker.size());
    if (s.substr(0, n) != end_marker.substr(0, n)) {
        d.paste_cr = false;
        return 1;
    }
    if (s.size() < end_marker.size())
        return 0;
    d.in_paste = false;
    d.paste_cr = false;
    return end_marker.size();
}

int utf8_length(uint8_t lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

// Pending bytes of a UTF-8 character.
used_t utf8(key_decoder& d, std::string_view s, codes_t& out)
{
    const uint8_t lead = static_cast<uint8_t>(s[0]);
    const size_t len = static_cast<size_t>(utf8_length(lead));
    const uint8_t last = static_cast<uint8_t>(s.back());
    if (s.size() > 1 && (last & 0xc0) != 0x80)
        return s.size() - 1;  // broken off: drop it, feed the new byte again
    if (s.size() < len)
        return 0;
    char32_t c = lead & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
    for (size_t i = 1; i < len; ++i)
        c = (c << 6) | (static_cast<uint8_t>(s[i]) & 0x3f);
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    const bool invalid = overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff);
    if (!invalid) {
        if (d.in_paste)
            d.paste_cr = false;
        character(out, c);
    }
    return len;
}

void feed(key_decoder& d, uint8_t b, long long now, codes_t& out);

// Looks at pending again after a byte was added.
void settle(key_decoder& d, long long now, codes_t& out)
{
    const std::string_view s = d.pending;
    used_t used;
    if (s[0] == esc)
        used = d.in_paste ? paste_escape(d, s) : escape(d, s, false, out);
    else
        used = utf8(d, s, out);
    if (used == 0) {
        if (s.size() > max_sequence) {
            d.pending.clear();
            d.discarding = true;
            d.pending_since = now;
        }
        return;
    }
    const std::string rest = d.pending.substr(used);
    d.pending.clear();
    for (char c : rest)
        feed(d, static_cast<uint8_t>(c), now, out);
}

// One byte of a paste, outside any ESC.
void paste_byte(key_decoder& d, uint8_t b, long long now, codes_t& out)
{
    if (b == 0x0d) {
        plain(out, 0x0d);
        d.paste_cr = true;
        return;
    }
    if (b == 0x0a) {
        if (!d.paste_cr)
            plain(out, 0x0d);
        d.paste_cr = false;
        return;
    }
    d.paste_cr = false;
    if (b == esc || b >= 0x80) {
        d.pending.assign(1, static_cast<char>(b));
        d.pending_since = d.last_byte_ms = now;
        if (b >= 0x80 && utf8_length(b) == 0)
            d.pending.clear();  // not a UTF-8 lead byte
        return;
    }
    if (b == 0x09) {
        plain(out, 0x09);  // Tab stays Tab
        return;
    }
    // Every other control byte is dropped: a pasted backspace must not erase
    // what was typed, a pasted Ctrl-Y must not delete a line.
    if (b >= 0x20 && b != 0x7f)
        plain(out, b);
}

[[gnu::hot]] void feed(key_decoder& d, uint8_t b, long long now, codes_t& out)
{
    if (d.discarding) {
        if (b >= 0x20 && b <= 0x3f) {
            d.pending_since = now;  // still coming: the wait runs from the latest byte
            return;
        }
        d.discarding = false;
        if (b >= 0x40 && b <= 0x7e)
            return;  // the final byte of the overlong sequence
    }
    if (!d.pending.empty()) {
        d.pending += static_cast<char>(b);
        d.last_byte_ms = now;
        settle(d, now, out);
        return;
    }
    if (d.in_paste) {
        paste_byte(d, b, now, out);
        return;
    }
    if (b == esc) {
        d.pending.assign(1, static_cast<char>(b));
        d.pending_since = d.last_byte_ms = now;
        return;
    }
    if (b == 0) {
        extended(out, 0x03);
        return;
    }
    if (b == 0x08 || b == 0x7f) {
        plain(out, backspace_code(d, b));
        return;
    }
    if (b == 0x09 && d.held_mods) {  // Tab with Shift, Ctrl or Alt held
        mods m;
        add_held(d, m);
        code_key(out, 9, m);
        return;
    }
    if (b < 0x80) {
        plain(out, b);
        return;
    }
    if (utf8_length(b) != 0) {
        d.pending.assign(1, static_cast<char>(b));
        d.pending_since = d.last_byte_ms = now;
    }
    // a stray continuation byte or an impossible lead: dropped
}

// Pending bytes that wait only the short ESC delay: nothing yet tells Esc or
// Alt+key from the start of a sequence.
bool waits_short(const key_decoder& d)
{
    if (d.in_paste)
        return false;
    const std::string_view s = d.pending;
    return s == "\x1b" || s == "\x1b\x1b" || s == "\x1b[" || s == "\x1bO" || s == "\x1b\x1b[" ||
           s == "\x1b\x1bO" || s == "\x1bP";
}

// What an ESC sequence left unfinished means when no more bytes come.
void resolve(std::string_view s, codes_t& out)
{
    if (s == "\x1b") {
        plain(out, esc);
    } else if (s.size() >= 2 && s[1] == esc) {
        plain(out, esc);
        resolve(s.substr(1), out);
    } else if (s == "\x1b[") {
        extended(out, alt_scan('['));
    } else if (s == "\x1bO") {
        extended(out, alt_scan('O'));
    } else if (s == "\x1bP") {  // while a status string was expected
        extended(out, alt_scan('P'));
    }
    // anything longer was a sequence broken off: dropped
}

}  // namespace

[[gnu::hot]]
void decode_keys(key_decoder& d, const uint8_t* bytes, size_t n, long long now_ms,
                 std::vector<uint8_t>& codes)
{
    // Bytes that come after the wait ran out do not continue what waited.
    if (n > 0 && (!d.pending.empty() || d.discarding) && decode_wait_ms(d, now_ms) == 0)
        decode_timeout(d, now_ms, codes);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        // Plain text, the bulk of a paste, goes straight through.
        if (d.pending.empty() && !d.discarding && b >= 0x20 && b < 0x7f) {
            codes.push_back(b);
            if (d.in_paste)
                d.paste_cr = false;
            continue;
        }
        feed(d, b, now_ms, codes);
    }
}

[[gnu::hot]] int decode_wait_ms(const key_decoder& d, long long now_ms)
{
    if (d.pending.empty() && !d.discarding)
        return -1;
    const long long left = waits_short(d) ? d.esc_delay_ms - (now_ms - d.last_byte_ms)
                                          : d.sequence_timeout_ms - (now_ms - d.pending_since);
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void decode_timeout(key_decoder& d, long long now_ms, std::vector<uint8_t>& codes)
{
    (void)now_ms;
    d.discarding = false;
    if (d.pending.empty())
        return;
    const std::string s = std::move(d.pending);
    d.pending.clear();
    if (static_cast<uint8_t>(s[0]) != esc)
        return;  // an unfinished UTF-8 character
    if (d.in_paste) {
        // What looked like the start of the end marker was pasted: its ESC is
        // dropped as every pasted control code is, the rest is text.
        for (size_t i = 1; i < s.size(); ++i)
            character(codes, static_cast<uint8_t>(s[i]));
        return;
    }
    resolve(s, codes);
}
