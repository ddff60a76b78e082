// The editor in a pseudo-terminal: pasted text that holds the glyphs of
// control codes (↓ is Ctrl-Y's byte, ♪ Enter's) or control bytes themselves
// types only its characters and runs no command.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

const char* const orv_path = ORV_BUILD_DIR "/orv";
const std::string down = "\x1b[B", alt_x = "\x1bx";
const std::string paste_start = "\x1b[200~", paste_end = "\x1b[201~";
const std::string arrow_down = "\xe2\x86\x93", note = "\xe2\x99\xaa";  // ↓ 19h, ♪ 0Dh

struct paste_case {
    const char* name;
    std::string bytes;
};

void PrintTo(const paste_case& c, std::ostream* os) { *os << c.name; }

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

class editor_paste : public scratch_folder, public ::testing::WithParamInterface<paste_case> {};

TEST_P(editor_paste, types_abc_and_changes_no_other_line)
{
    write_file("doc.txt", "first\r\nmiddle\r\nlast\r\n");
    pty_options o;
    o.argv = {orv_path, "doc.txt"};
    o.env = {{"DOS_DRIVE_C", dir.string()}};
    o.cwd = dir.string();
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:1  COL:1")) << s.dump();
    s.send(down);
    ASSERT_TRUE(s.wait_for_row(25, "DOC.TXT     ROW:2  COL:1")) << s.dump();

    s.send(GetParam().bytes);
    const std::vector<std::string> rows = {"first", "abcmiddle", "last", ""};
    ASSERT_TRUE(s.wait_for([&](const vt_screen& v) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (v.text(static_cast<int>(i) + 1) != padded(rows[i]))
                return false;
        return v.text(25) == padded("DOC.TXT     ROW:2  COL:4");
    })) << s.dump();

    // Saved on the way out: the document itself holds only the three letters.
    s.send(alt_x);
    ASSERT_TRUE(s.wait_for_row(3, "Save Document?")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.wait_for_row(12, "DOC.TXT")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(read_file("doc.txt"), "first\r\nabcmiddle\r\nlast\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    pastes, editor_paste,
    ::testing::Values(paste_case{"bracketed", paste_start + "a" + arrow_down + "b" + note + "c" + paste_end},
                      paste_case{"unbracketed", "a" + arrow_down + "b" + note + "c"},
                      // Ctrl-Y and Backspace as bytes, inside a bracketed paste.
                      paste_case{"control_bytes_bracketed", paste_start + "a\x19" "b\x08" "c\x7f" + paste_end}),
    [](const ::testing::TestParamInfo<paste_case>& info) { return std::string(info.param.name); });

}  // namespace
