// The editor's cursor in a pseudo-terminal: the lower half block of insert
// typing and the underline of overwrite typing, as each kind of terminal can
// show them. Terminals of the xterm kind have no half block and show a block;
// the Linux console has a lower-half size of its own.
#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const orv_path = ORV_BUILD_DIR "/orv";

class editor_cursor : public scratch_folder {};

TEST_F(editor_cursor, the_typing_modes_show_as_each_terminal_can)
{
    const struct {
        const char* term;
        const char* insert;     // the lower half block
        const char* overwrite;  // the underline
    } cases[] = {
        {"xterm-256color", "\x1b[1 q", "\x1b[3 q"},
        {"linux", "\x1b[?4c", "\x1b[?2c"},
    };
    write_file("doc.txt", "hello\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        pty_options o;
        o.argv = {orv_path, "DOC.TXT"};
        o.term = c.term;
        o.env = {{"DOS_DRIVE_C", dir.string()}};
        o.cwd = dir.string();
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_screen());
        ASSERT_TRUE(s.wait_for_output(c.insert)) << "insert typing";
        const size_t before = s.output_size();
        s.send("\x1b[2~");  // Ins
        ASSERT_TRUE(s.wait_for_output(c.overwrite, before)) << "overwrite typing";
        const size_t after = s.output_size();
        s.send("\x1b[2~");
        ASSERT_TRUE(s.wait_for_output(c.insert, after)) << "insert typing again";
        s.send("\x1bxn");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

}  // namespace
