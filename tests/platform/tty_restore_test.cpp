// The restore sequence: what the terminal said of its state before the
// set-up is given back, the usual default where it said nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/tty.h"

namespace {

// Each row pins the whole sequence byte for byte, so the order of the parts is checked along with
// their values: scroll region and attributes first, leaving the alternate screen last.
TEST(tty_restore, gives_back_what_the_terminal_said_and_defaults_elsewhere)
{
    tty_before all_said;
    all_said.meta_sends_escape = 1;
    all_said.alt_sends_escape = 1;
    all_said.bracketed_paste = 1;
    all_said.autowrap = 0;
    all_said.cursor_visible = 0;
    all_said.alternate_screen = 0;
    all_said.cursor_style = 2;
    // Only a stated 1 here drops the closing ?1049l; both 0 and an unsaid state still write it.
    tty_before on_the_alternate_screen;
    on_the_alternate_screen.alternate_screen = 1;
    // This differs from the row with nothing said by one part, ?1039l: that mode has no default
    // and is written only when the terminal stated it.
    tty_before off_as_the_defaults;
    off_as_the_defaults.meta_sends_escape = 0;
    off_as_the_defaults.alt_sends_escape = 0;
    off_as_the_defaults.bracketed_paste = 0;
    off_as_the_defaults.autowrap = 1;
    off_as_the_defaults.cursor_visible = 1;

    const struct {
        const char* name;
        term_kind kind;
        tty_before before;
        std::string restore;
    } cases[] = {
        {"nothing said", term_kind::xterm, {},
         "\x1b[r\x1b[0m\x1b[?2004l\x1b[?1036l\x1b[?7h\x1b[?25h\x1b[0 q\x1b[?1049l"},
        {"the linux console", term_kind::linux_console, {},
         "\x1b[r\x1b[0m\x1b[?2004l\x1b[?1036l\x1b[?7h\x1b[?25h\x1b[?0c\x1b[H\x1b[2J\x1b[?1049l"},
        {"everything said", term_kind::xterm, all_said,
         "\x1b[r\x1b[0m\x1b[?2004h\x1b[?1036h\x1b[?1039h\x1b[?7l\x1b[?25l\x1b[2 q\x1b[?1049l"},
        {"said as the defaults", term_kind::xterm, off_as_the_defaults,
         "\x1b[r\x1b[0m\x1b[?2004l\x1b[?1036l\x1b[?1039l\x1b[?7h\x1b[?25h\x1b[0 q\x1b[?1049l"},
        // It was there before: the restore stays on it.
        {"on the alternate screen", term_kind::xterm, on_the_alternate_screen,
         "\x1b[r\x1b[0m\x1b[?2004l\x1b[?1036l\x1b[?7h\x1b[?25h\x1b[0 q"},
    };
    // The trace puts the row's name in a failure message, as the escape strings alone are hard to
    // tell apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tty_restore_sequence(c.kind, c.before), c.restore);
    }
}

// States 1 and 3 are stored as 1, 2 and 4 as 0, and 0 leaves the field at -1, which the restore
// treats as unsaid.
TEST(tty_restore, mode_answers_set_the_modes_asked_only)
{
    // The member pointer lets each row name the field its mode must reach: 1039 with state 2 has
    // to read back as 0 from alt_sends_escape.
    const struct {
        int mode, state;
        int tty_before::*field;
        int value;
    } cases[] = {
        {1036, 1, &tty_before::meta_sends_escape, 1},
        {1036, 3, &tty_before::meta_sends_escape, 1},  // set for good
        {1039, 2, &tty_before::alt_sends_escape, 0},
        {2004, 4, &tty_before::bracketed_paste, 0},    // reset for good
        {7, 0, &tty_before::autowrap, -1},             // not known
        {25, 2, &tty_before::cursor_visible, 0},
        {1049, 1, &tty_before::alternate_screen, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ";" + std::to_string(c.state));
        // A fresh struct for each row keeps an earlier answer from satisfying a later check.
        tty_before b;
        tty_note_mode(b, c.mode, c.state);
        EXPECT_EQ(b.*c.field, c.value);
    }
    tty_before b;
    tty_note_mode(b, 1000, 1);  // not asked: nothing changes
    // Comparing the sequences covers several fields at once: had autowrap become 0, ?7l would
    // replace ?7h.
    EXPECT_EQ(tty_restore_sequence(term_kind::xterm, b), tty_restore_sequence(term_kind::xterm, {}));
}

}  // namespace
