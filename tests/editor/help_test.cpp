// Alt-H: the help page over the text, and the screen put back after a key.
#include "editor/help.h"
#include "editor_fixture.h"

namespace {

// The scan code reaches the program behind a 0, so Alt-H takes two key reads and leaves two
// entries in waits.
constexpr uint8_t alt_h = 0x23;

// Column and row count from 1, so the tests subtract 1 from both before they index the expected
// rows.
struct page_text {
    int x, y;
    const char* text;
};

// The page as the user sees it.
const page_text page[] = {
    {34, 1, "F1 HELP MENU"},
    {1, 3, "Edit Commands"},
    {40, 3, "Block Commands"},
    {3, 5, "Backspace..........<BACKSPACE>"},
    {42, 5, "Mark block begin.......CTL-K B"},
    {3, 6, "Delete................<DELETE>"},
    {42, 6, "Mark block end.........CTL-K K"},
    {3, 7, "Delete to BOL..CTL-<BACKSPACE>"},
    {42, 7, "Write block to file....CTL-K W"},
    {3, 8, "Delete line..............CTL-Y"},
    {42, 8, "Read block from file...CTL-K R"},
    {3, 9, "Return................<RETURN>"},
    {3, 10, "Tabulation...............<TAB>"},
    {40, 10, "File Commands"},
    {3, 12, "Move cursor.......<ARROW KEYS>"},
    {42, 12, "Exit KEM and save........ALT-X"},
    {3, 13, "Cursor to BOL...........<HOME>"},
    {42, 13, "Quit KEM w/o saving......ALT-Q"},
    {3, 14, "Cursor to EOL............<END>"},
    {42, 14, "Save to disk.............ALT-S"},
    {3, 16, "Scroll page up.......<PAGE UP>"},
    {3, 17, "Scroll page down...<PAGE DOWN>"},
    {3, 18, "Scroll to BOF....CTL-<PAGE UP>"},
    {3, 19, "Scroll to EOF..CTL-<PAGE DOWN>"},
};

// A cell is two bytes, character then attribute, so a row takes 160 bytes and row 25 starts at
// offset 24 * 160 = 3840. The bytes are copied out because later painting changes the console's
// memory.
std::vector<uint8_t> screen_now() { return {con_video_memory(), con_video_memory() + screen_cells * 2}; }

// Records what the user would see at each wait for a key, so a test can look at the page while
// show_help is still waiting inside run_keys().
class help_test : public editor_test {
protected:
    std::vector<std::vector<uint8_t>> waits;  // the screen at each key read
    std::vector<con_cursor> cursors;

    void SetUp() override
    {
        editor_test::SetUp();
        // This hook takes the place that check_invariants_before_each_key() would use, so the two
        // cannot be combined. It also runs before the read that finds the script used up, which
        // gives one last picture from the main loop.
        backend.before_key = [this] {
            waits.push_back(screen_now());
            cursors.push_back(con_hardware_cursor());
        };
    }

    // A document of 30 full lines, the cursor inside it and a block marked.
    void start_busy_screen()
    {
        std::vector<std::string> lines;
        // 30 lines of 90 characters overfill the 24 rows of 80 columns, so a cell the page fails
        // to blank shows a letter. Neighbouring rows have different letters, so a row put back in
        // the wrong place shows too.
        for (int i = 0; i < 30; ++i)
            lines.push_back(std::string(90, static_cast<char>('A' + i % 26)));
        start_lines(lines);
        view.cursor_x = 17;
        view.cursor_y = 9;
        block_begin_line = 3;
        block_end_line = 6;
        redraw_text();
    }
};

TEST_F(help_test, page_shows_every_text_at_its_place_and_blanks_everywhere_else)
{
    start_busy_screen();
    run_keys();  // the status row drawn
    const std::vector<uint8_t> before = screen_now();
    // Drops the pictures of the first run, so that the indexes below count from Alt-H.
    waits.clear();
    backend.push_extended(alt_h);
    backend.push_key(' ');
    run_keys();

    ASSERT_GE(waits.size(), 3u);
    // Entries 0 and 1 are taken before the two codes of Alt-H are read; entry 2 is the first with
    // the page up, at the wait for the closing key.
    const std::vector<uint8_t>& shown = waits[2];
    std::vector<std::string> expected(24, std::string(80, ' '));
    // Replaces as many blanks as the text is long, so the row stays 80 characters wide: an entry
    // at column 42 with 30 characters ends at column 71.
    for (const page_text& t : page)
        expected[t.y - 1].replace(t.x - 1, std::strlen(t.text), t.text);
    for (int y = 1; y <= 24; ++y) {
        std::string row;
        for (int x = 1; x <= 80; ++x) {
            // Column 42 of row 5 is cell 4 * 80 + 41 = 361, with its character at byte 722 and its
            // attribute at 723.
            row += static_cast<char>(shown[((y - 1) * 80 + x - 1) * 2]);
            ASSERT_EQ(shown[((y - 1) * 80 + x - 1) * 2 + 1], 0x07) << x << "," << y;
        }
        EXPECT_EQ(row, expected[y - 1]) << "row " << y;
    }
    // Row 25, the status row, as it was.
    EXPECT_TRUE(std::equal(before.begin() + 24 * 160, before.end(), shown.begin() + 24 * 160));
    // Every entry is 30 characters: description, dots, key.
    for (const page_text& t : page) {
        // Columns 3 and 42 hold the entries; the headings stand at 1, 34 and 40 and have free
        // lengths.
        if (t.x == 3 || t.x == 42) {
            EXPECT_EQ(std::strlen(t.text), 30u) << t.text;
        }
    }
}

TEST_F(help_test, page_is_written_in_the_attribute_in_force)
{
    // Must come before the editor starts, because the start-up derives its attributes from the one
    // in force.
    con_reset(0x1e);
    start_busy_screen();
    backend.push_extended(alt_h);
    backend.push_key(' ');
    run_keys();
    ASSERT_GE(waits.size(), 3u);
    const std::vector<uint8_t>& shown = waits[2];
    for (int i = 0; i < 24 * 80; ++i)
        ASSERT_EQ(shown[i * 2 + 1], 0x1e) << "cell " << i;
}

struct closing_case {
    const char* name;
    std::vector<int> key;  // the key that closes the page
};

class help_close_test : public help_test, public ::testing::WithParamInterface<closing_case> {};

// Several of the closing keys are commands in the main loop, so a key passed on would show: Ctrl-Y
// in the document's text, Alt-X in the exit status.
TEST_P(help_close_test, any_key_closes_the_page_and_goes_no_further)
{
    start_busy_screen();
    run_keys();
    const std::vector<uint8_t> before = screen_now();
    const con_state state_before = con_query();
    const con_cursor cursor_before = con_hardware_cursor();
    const std::vector<std::string> text = document();
    waits.clear();
    // Cleared together with waits so that both share their indexes. The page is up from entry 2 to
    // the last but one: entry 2 alone for 'x', entries 2 and 3 for 0, 0x48.
    cursors.clear();

    backend.push_extended(alt_h);
    for (int code : GetParam().key)
        backend.push_key(static_cast<uint8_t>(code));
    // nullopt means that the script ran out in the main loop and the program did not end.
    EXPECT_EQ(run_keys(), std::nullopt);

    EXPECT_TRUE(backend.keys.empty());
    // Alt-H, its scan code, the closing key (one or two codes), then the main loop.
    EXPECT_EQ(waits.size(), 3 + GetParam().key.size());
    EXPECT_TRUE(waits.back() == before) << "the screen differs after the page";
    const con_state state_after = con_query();
    EXPECT_EQ(state_after.bottom, state_before.bottom);
    EXPECT_EQ(state_after.attribute, state_before.attribute);
    EXPECT_EQ(state_after.cursor_x, state_before.cursor_x);
    EXPECT_EQ(state_after.cursor_y, state_before.cursor_y);
    EXPECT_EQ(cursors.back().x, cursor_before.x);
    EXPECT_EQ(cursors.back().y, cursor_before.y);
    EXPECT_EQ(view.cursor_x, 17);
    EXPECT_EQ(view.cursor_y, 9);
    EXPECT_EQ(document(), text);
    EXPECT_EQ(block_begin_line, 3);
    EXPECT_EQ(block_end_line, 6);
    // The cursor stayed hidden while the page was up.
    for (size_t i = 2; i + 1 < cursors.size(); ++i)
        EXPECT_FALSE(cursors[i].visible);
}

// Covers plain codes and 0 with a scan code; both codes of the latter must be consumed by the
// page. The name becomes part of the test's name, so it must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(keys, help_close_test,
                         ::testing::Values(closing_case{"letter", {'x'}}, closing_case{"esc", {27}},
                                           closing_case{"enter", {13}}, closing_case{"ctrl_k", {11}},
                                           closing_case{"ctrl_y", {25}}, closing_case{"up", {0, 0x48}},
                                           closing_case{"alt_x", {0, 0x2D}}, closing_case{"alt_h", {0, 0x23}},
                                           closing_case{"f1", {0, 0x3B}}, closing_case{"del", {0, 0x53}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(help_test, leaves_the_dialogs_save_area_alone)
{
    start_busy_screen();
    // Puts the console cursor away from the view's (30, 20), so that a save made by the help page
    // would differ from this one.
    con_goto(3, 4);
    save_screen();
    // A copy, since screen_save itself is what show_help() might overwrite.
    const con_snapshot saved = screen_save;
    view.cursor_x = 30;
    view.cursor_y = 20;
    backend.push_key('q');
    show_help();
    EXPECT_TRUE(std::equal(std::begin(saved.cells), std::end(saved.cells), screen_save.cells));
    EXPECT_EQ(screen_save.state.cursor_x, saved.state.cursor_x);
    EXPECT_EQ(screen_save.state.cursor_y, saved.state.cursor_y);
    // The cursor goes to where the view has it, in the text window.
    EXPECT_EQ(con_where_x(), 30);
    EXPECT_EQ(con_where_y(), 20);
}

}  // namespace
