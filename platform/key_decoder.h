// Terminal input bytes to DOS key codes. Pure: no I/O and no clock of its
// own; the caller passes the time and asks how long it may wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct key_decoder {
    // The termios erase character: it is Backspace (08h); the other one of
    // 08h and 7Fh is Ctrl-Backspace (7Fh).
    uint8_t erase = 0x7f;
    // How long an ESC waits for the byte that makes it Alt+key or a sequence.
    int esc_delay_ms = 50;
    // How long a started sequence may take to complete.
    int sequence_timeout_ms = 1000;
    // TERM is rxvt: CSI 25 ~ .. CSI 34 ~ are its shifted F3..F10, not the
    // Linux console's shifted F1..F8.
    bool rxvt_keys = false;
    // The modifier keys held as the bytes arrive, where the caller can ask
    // (the Linux console sends the same bytes for PgUp and Ctrl-PgUp): Shift
    // 1, AltGr 2, Ctrl 4, Alt 8, as the console's shift state has them.
    // They count for the keys sent as sequences that name no modifier of
    // their own, and for Tab.
    uint8_t held_mods = 0;

    // The terminal answered the kitty keyboard protocol query (CSI ? flags u);
    // kitty_flags holds the flags it reported, -1 before any answer.
    bool kitty_reply_seen = false;
    int kitty_flags = -1;
    // The terminal answered the primary device attributes request
    // (CSI ? digits ; ... c), which every terminal answers and no key sends.
    bool da_reply_seen = false;

    // The terminal's answers about its state (the state of a private mode,
    // DECRQM's CSI ? mode ; state $ y: 0 not known, 1 set, 2 reset, 3 and
    // 4 set and reset for good), in the order they came; answers_seen
    // counts them and the status string's.
    struct mode_report {
        int mode, state;
    };
    std::vector<mode_report> mode_reports;
    int answers_seen = 0;
    // A status string answer (DECRQSS: DCS digit $ r text ST) may come:
    // until it did, ESC P followed by such an answer's first bytes is that
    // answer, not Alt-P (ESC P alone then waits the ESC delay before it is
    // Alt-P). Not ended by the device attributes answer: a terminal may
    // answer out of order. The cursor style it gave (the text "Ps SP q"),
    // -1 before any.
    bool status_string_expected = false;
    int cursor_style_reported = -1;

    // Working state.
    std::string pending;        // bytes of an unfinished ESC sequence or UTF-8 character
    long long pending_since = 0;
    long long last_byte_ms = 0; // when the latest byte of pending arrived
    bool discarding = false;    // swallowing the rest of an overlong sequence
    bool in_paste = false;
    bool paste_cr = false;      // the last pasted byte was CR (a following LF belongs to it)
};

// Feeds bytes that arrived at now_ms; appends the DOS codes they complete
// (an extended key as 0 and then its scan code). Bytes fed after the wait
// of what is pending ran out do not continue it: it is resolved first, as
// decode_timeout does. A control code (01h-1Fh, 7Fh) comes only from a key
// pressed: characters whose CP437 byte is one (↓ for 19h, ♪ for 0Dh) are
// dropped wherever they come from, and in a bracketed paste only the line
// ends (as Enter) and Tab give one; every other pasted control byte is
// dropped, ESC included.
//
// The terminal's answers among the keys are never keys: the kitty query's,
// the device attributes, mode reports and status strings are noted in the
// decoder; other reports are swallowed.
void decode_keys(key_decoder& d, const uint8_t* bytes, size_t n, long long now_ms,
                 std::vector<uint8_t>& codes);
// Milliseconds from now_ms until decode_timeout must run; -1 when nothing is
// pending. ESC alone, and ESC O or ESC [ alone (Alt-Shift-O, Alt-[), wait
// esc_delay_ms from their last byte; a longer unfinished sequence, a paste's
// end marker or a UTF-8 character wait sequence_timeout_ms from their start.
int decode_wait_ms(const key_decoder& d, long long now_ms);
// The wait ran out: a lone ESC becomes Esc (1Bh), an unfinished sequence is
// resolved or dropped.
void decode_timeout(key_decoder& d, long long now_ms, std::vector<uint8_t>& codes);
