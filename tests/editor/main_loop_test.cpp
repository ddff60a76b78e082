// Start-up and the main loop: the colours, the status row, the cursor shape
// while a key is awaited, and keys without a binding.
#include <cstring>
#include <string>
#include <vector>

#include "editor/block.h"
#include "editor/editing.h"
#include "editor/help.h"
#include "editor/key_tables.h"
#include "editor/motion.h"
#include "editor/save.h"
#include "editor_fixture.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

std::vector<std::string> long_lines(int count, size_t length)
{
    return std::vector<std::string>(count, std::string(length, 'q'));
}

// A row whose handler is null counts as unbound here, just like a code with no row at all.
bool extended_key_bound(uint8_t scan)
{
    for (int i = 0; i < extended_key_count; ++i)
        if (extended_keys[i].code == scan && extended_keys[i].handler)
            return true;
    return false;
}

// Copies two bytes for each screen cell, character and attribute, so a comparison of two copies
// notices a change of colour as well as of text. The copy is by value, and later drawing cannot
// alter it.
std::vector<uint8_t> video_copy() { return {con_video_memory(), con_video_memory() + screen_cells * 2}; }

}  // namespace

using main_loop_test = editor_test;

TEST(colours, the_highlight_exchanges_foreground_and_background)
{
    // Only the two three-bit colours change places; the intensity bit stays with the foreground
    // and the top bit is clear throughout. 0x1e is background 1, foreground 6 plus intensity 8;
    // exchanged it is background 6, foreground 1 plus 8, which makes 0x69. In 0x7f both colours
    // are 7, so the value maps to itself.
    const struct {
        uint8_t normal, highlight;
    } cases[] = {{0x07, 0x70}, {0x1e, 0x69}, {0x0f, 0x78}, {0x70, 0x07}, {0x00, 0x00}, {0x7f, 0x7f}, {0x4a, 0x2c}};
    for (const auto& c : cases)
        EXPECT_EQ(exchange_colours(c.normal), c.highlight) << std::hex << int(c.normal);
}

// Every row of both tables is the one its key's code finds, so no row is
// hidden behind an earlier one of the same code, and each runs a command;
// every ordinary code without a row is typed.
TEST(key_tables, every_row_is_reached_by_its_key)
{
    const struct {
        const char* name;
        const key_binding* rows;
        int count;
    } tables[] = {{"plain", plain_keys, plain_key_count}, {"extended", extended_keys, extended_key_count}};
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        for (int i = 0; i < table.count; ++i) {
            // The addresses of the rows are compared, not their codes: a duplicate code would find
            // the earlier row, whose code is equal but whose address is not.
            EXPECT_EQ(find_binding(table.rows, table.count, table.rows[i].code), &table.rows[i])
                << "row " << i << ", code 0x" << std::hex << int(table.rows[i].code);
            EXPECT_NE(table.rows[i].handler, nullptr) << "row " << i;
        }
    }
    // The count comes out as 255 less the number of rows only if the rows have distinct codes and
    // none of them is 0, as the loop starts at 1. Two rows sharing a code would leave one more
    // code typed than expected.
    int typed = 0;
    for (int code = 1; code <= 255; ++code)
        typed += find_binding(plain_keys, plain_key_count, static_cast<uint8_t>(code)) == nullptr;
    EXPECT_EQ(typed, 255 - plain_key_count);
    EXPECT_EQ(typing_handler, type_char);
    // The highest code of all, Ctrl-PgUp's 84h, compares as unsigned.
    const key_binding* ctrl_pgup = find_binding(extended_keys, extended_key_count, 0x84);
    // An assertion that ends the test, because the next line reads through the pointer.
    ASSERT_NE(ctrl_pgup, nullptr);
    EXPECT_EQ(ctrl_pgup->handler, go_to_top);
}

TEST_F(main_loop_test, the_start_attribute_gives_both_colours)
{
    // The last case starts with the top bit set: 0x9e must come out as 0x1e, and the highlight is
    // then derived from that reduced value, giving 0x69.
    const struct {
        uint8_t screen, normal, highlight;
    } cases[] = {{0x07, 0x07, 0x70}, {0x1e, 0x1e, 0x69}, {0x0f, 0x0f, 0x78}, {0x9e, 0x1e, 0x69}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.screen));
        // The editor's state is cleared for each case, so colours left by the case before cannot
        // satisfy the checks. The screen gets its attribute before start_lines, since start-up
        // takes the colours from what it finds there.
        reset_editor_state();
        con_reset(c.screen);
        start_lines({"text"});
        EXPECT_EQ(normal_attr, c.normal);
        EXPECT_EQ(highlight_attr, c.highlight);
        // Opposite corners of the screen are sampled; the second lies on the status row, outside
        // the text area.
        EXPECT_EQ(screen_attr(1, 1), c.normal);
        EXPECT_EQ(screen_attr(80, 25), c.normal);
    }
}

TEST_F(main_loop_test, without_a_name_the_status_row_shows_an_empty_name)
{
    start_editor_with_name("");
    // No key has been pushed, so the loop only gets as far as its first wait for a key. The status
    // row is already drawn by then.
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_EQ(document(), std::vector<std::string>{""});
    // The five blanks that separate name and position remain even when the name is empty.
    const std::string status = "     ROW:1  COL:1";
    EXPECT_EQ(screen_text(25), status + blanks(80 - status.size()));
}

TEST_F(main_loop_test, the_status_row_shows_the_upper_case_name_and_the_cursor)
{
    start_lines(long_lines(200, 100), "notes.txt");
    // top_line and left_column count from 0, the cursor's screen position from 1. The row shown is
    // 100 + 20 = 120 and the column 0 + 56 = 56, while current_line and current_column, counted
    // from 0, become 119 and 55. The text of 200 lines with 100 characters each is large enough to
    // contain that position.
    view.top_line = 100;
    view.cursor_y = 20;
    view.left_column = 0;
    view.cursor_x = 56;
    // Old text on row 25 must not survive behind the status.
    con_set_window(1, 1, 80, 25);
    con_goto(1, 25);
    con_put_string(std::string(80, 'X').c_str());
    con_set_window(1, 1, 80, 24);

    EXPECT_EQ(run_keys(), std::nullopt);
    const std::string status = "NOTES.TXT     ROW:120  COL:56";
    EXPECT_EQ(screen_text(25), status + blanks(80 - status.size()));
    EXPECT_EQ(view.current_line, 119);
    EXPECT_EQ(view.current_column, 55);
    // The blanks behind the status are checked too, as they must carry the attribute as well.
    // ASSERT stops at the first wrong cell instead of reporting up to 80 of them.
    for (int x = 1; x <= 80; ++x)
        ASSERT_EQ(screen_attr(x, 25), normal_attr) << x;
}

TEST_F(main_loop_test, the_status_row_is_drawn_in_the_start_attribute)
{
    // The attribute has to be in place before start_lines, which runs the start-up that picks it
    // up.
    con_reset(0x1e);
    start_lines({"a"});
    run_keys();
    for (int x = 1; x <= 80; ++x)
        ASSERT_EQ(screen_attr(x, 25), 0x1e) << x;
}

TEST_F(main_loop_test, a_long_name_is_cut_to_79_characters_on_the_status_row)
{
    // The name has 3 + 120 = 123 characters: within the limit of 127 but longer than the row, so
    // neither ROW nor COL finds room. It is in upper case already, so the conversion at start-up
    // leaves it equal to file_name.
    const std::string name = "C:\\" + std::string(120, 'N');
    ASSERT_LE(name.size(), 127u);
    start_editor_with_name(name);
    run_keys();
    const std::string status = name + "     ROW:1  COL:1";
    // Column 80 stays blank; the status uses 79 columns at most.
    EXPECT_EQ(screen_text(25), status.substr(0, 79) + " ");
    EXPECT_EQ(screen_text(1), blanks(80)) << "nothing wrapped or scrolled";
    EXPECT_STREQ(file_name, name.c_str()) << "the name itself is kept whole";
}

TEST_F(main_loop_test, while_a_key_is_awaited_the_window_is_the_text_area_and_the_cursor_shows_the_mode)
{
    start_lines({"abcdef", "ghi"});
    view.cursor_x = 4;
    view.cursor_y = 2;
    struct seen {
        con_state state;
        con_cursor cursor;
    };
    std::vector<seen> waits;
    // The hook runs just before a key is read, which makes it the place to see what the user would
    // see during the wait. With no key pushed it runs once.
    backend.before_key = [&] { waits.push_back({con_query(), con_hardware_cursor()}); };
    EXPECT_EQ(run_keys(), std::nullopt);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].state.top, 1);
    EXPECT_EQ(waits[0].state.bottom, 24);
    EXPECT_EQ(waits[0].state.cursor_x, 4);
    EXPECT_EQ(waits[0].state.cursor_y, 2);
    EXPECT_TRUE(waits[0].cursor.visible);
    EXPECT_EQ(waits[0].cursor.start_line, 3) << "insert mode: the lower half block";
    EXPECT_EQ(waits[0].cursor.end_line, 7);

    insert_mode = typing_mode::overwrite;
    // The hook is still installed and appends to the same vector, so the first run's entry has to
    // go before index 0 can mean overwrite mode.
    waits.clear();
    run_keys();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].cursor.start_line, 6) << "overwrite mode: the underline";
    EXPECT_EQ(waits[0].cursor.end_line, 7);
}

TEST_F(main_loop_test, extended_keys_without_a_binding_do_nothing)
{
    start_lines({"first line", "second"});
    view.cursor_x = 3;
    view.cursor_y = 2;
    // This run puts the status row on the screen before the copy is taken. Without it the later
    // run would draw the row for the first time and the two copies would differ.
    run_keys();  // the status row as it stands
    const std::vector<uint8_t> screen = video_copy();
    // Two keys known to be unbound guard against a helper that reports everything as bound, which
    // would leave the loop below with nothing to push.
    ASSERT_FALSE(extended_key_bound(0x3b)) << "F1";
    ASSERT_FALSE(extended_key_bound(0x10)) << "Alt-Q";
    int unbound = 0;
    // The counter is an int because a uint8_t wraps from 255 to 0 and the loop would not end.
    for (int scan = 0; scan <= 255; ++scan) {
        if (extended_key_bound(static_cast<uint8_t>(scan)))
            continue;
        ++unbound;
        backend.push_extended(static_cast<uint8_t>(scan));
    }
    int waits = 0;
    backend.before_key = [&] {
        expect_view_invariants();
        if (con_hardware_cursor().visible)  // not the read of a scan code
            ++waits;
    };
    EXPECT_EQ(run_keys(), std::nullopt);
    // One wait comes before each pushed key, and one more after the last, when no key is left.
    EXPECT_EQ(waits, unbound + 1) << "the status row drawn and a key awaited after each";
    EXPECT_EQ(video_copy(), screen);
    EXPECT_EQ(document(), (std::vector<std::string>{"first line", "second"}));
    EXPECT_EQ(view.cursor_x, 3);
    EXPECT_EQ(view.cursor_y, 2);
    EXPECT_EQ(view.top_line, 0);
    EXPECT_EQ(view.left_column, 0);
    EXPECT_EQ(insert_mode, typing_mode::insert);
    expect_storage_invariants();
}

TEST_F(main_loop_test, a_refused_file_at_start_up_ends_with_status_1_before_the_screen_changes)
{
    // One line more than the limit of 14000, so the smallest file that must be refused.
    std::string bytes;
    for (int i = 0; i < 14001; ++i)
        bytes += "x\r\n";
    write_file("huge.txt", bytes);
    set_file_name("huge.txt");
    con_put_string("the user's screen");
    try {
        start_editor();
        FAIL() << "started on 14001 lines";
    } catch (const program_ended& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(backend.standard_output, "");
    EXPECT_NE(backend.standard_error.find("orv: HUGE.TXT: more than 14000 lines"), std::string::npos)
        << backend.standard_error;
    // The document is loaded before the cursor is hidden and the screen
    // cleared, so a load that fails leaves both as they were.
    EXPECT_EQ(screen_text(1, 1, 17), "the user's screen");
    EXPECT_TRUE(con_hardware_cursor().visible);
}

TEST_F(main_loop_test, run_editor_takes_the_first_argument_and_ignores_the_rest)
{
    write_file("a.txt", "from a\r\n");
    write_file("b.txt", "from b\r\n");
    char prog[] = "orv", a[] = "a.txt", b[] = "b.txt";
    char* argv[] = {prog, a, b, nullptr};
    // With no key queued, the exception shows that start-up succeeded and the loop went on to ask
    // for its first key.
    EXPECT_THROW(run_editor(3, argv), keys_exhausted);
    EXPECT_STREQ(file_name, "A.TXT");
    EXPECT_EQ(document(), std::vector<std::string>{"from a"});
    EXPECT_EQ(screen_text(1, 1, 6), "from a");
}

TEST_F(main_loop_test, run_editor_refuses_a_name_longer_than_127_characters)
{
    // One character over the limit; the text of the message is only required to mention 127.
    std::string name(128, 'n');
    char prog[] = "orv";
    char* argv[] = {prog, name.data(), nullptr};
    try {
        run_editor(2, argv);
        FAIL() << "started";
    } catch (const program_ended& end) {
        EXPECT_NE(end.status, 0);
    }
    EXPECT_NE(backend.standard_error.find("127"), std::string::npos);
    // The refused name is not stored, not even cut short.
    EXPECT_STREQ(file_name, "");
}

TEST_F(main_loop_test, ctrl_pgup_reaches_the_first_page_through_the_unsigned_lookup)
{
    start_lines(long_lines(100, 30));
    view.top_line = 60;
    view.cursor_y = 10;
    view.cursor_x = 7;
    // The view was moved by assignment, so the text is drawn again to match it before the loop
    // starts.
    redraw_text();
    check_invariants_before_each_key();
    // As a signed byte 84h would be negative, and a lookup comparing it with an unsigned code
    // would miss the row.
    backend.push_extended(0x84);
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_EQ(view.top_line, 0);
    EXPECT_EQ(view.current_line, 0);
    EXPECT_EQ(view.current_column, 0);
    const std::string status = "DOC.TXT     ROW:1  COL:1";
    EXPECT_EQ(screen_text(25), status + blanks(80 - status.size()));
}

TEST_F(main_loop_test, ordinary_keys_without_a_row_are_typed_into_the_text)
{
    start_lines({""});
    check_invariants_before_each_key();
    backend.push_key(0x1b);  // Esc
    backend.push_key(0x0a);  // Ctrl-J
    backend.push_key(0xe9);  // a character above 127
    backend.push_text("z");
    EXPECT_EQ(run_keys(), std::nullopt);
    // Ctrl-J is stored as a character and does not split the line: four characters in one line,
    // hence column 5. The escape \xe9 ends before z because z is no hexadecimal digit.
    EXPECT_EQ(document(), std::vector<std::string>{"\x1b\n\xe9z"});
    const std::string status = "DOC.TXT     ROW:1  COL:5";
    EXPECT_EQ(screen_text(25), status + blanks(80 - status.size()));
}

TEST_F(main_loop_test, the_status_row_follows_every_command)
{
    start_lines({"abc", "defgh"});
    std::vector<std::string> rows;
    backend.before_key = [&] {
        // An extended key takes two reads, and the cursor is hidden at the second. Testing for a
        // visible cursor records one row per wait.
        if (con_hardware_cursor().visible)
            rows.push_back(screen_text(25, 1, 30));
    };
    backend.push_extended(0x50);  // Down
    backend.push_extended(0x4f);  // End
    backend.push_extended(0x3b);  // F1: nothing
    backend.push_extended(0x48);  // Up: behind the end of the shorter line
    EXPECT_EQ(run_keys(), std::nullopt);
    // Four keys give five waits. End goes to column 6, just behind the five letters of "defgh"; Up
    // then meets "abc" and the column is pulled back to 4, behind its last letter.
    const std::vector<std::string> expected = {
        "DOC.TXT     ROW:1  COL:1      ", "DOC.TXT     ROW:2  COL:1      ", "DOC.TXT     ROW:2  COL:6      ",
        "DOC.TXT     ROW:2  COL:6      ", "DOC.TXT     ROW:1  COL:4      ",
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(main_loop_test, ins_switches_the_cursor_shown_while_waiting)
{
    start_lines({"text"});
    std::vector<std::pair<int, int>> shapes;
    backend.before_key = [&] {
        const con_cursor c = con_hardware_cursor();
        if (c.visible)
            shapes.emplace_back(c.start_line, c.end_line);
    };
    backend.push_extended(0x52);
    backend.push_extended(0x52);
    EXPECT_EQ(run_keys(), std::nullopt);
    // The first shape is insert mode before any key; the first Ins gives overwrite and the second
    // returns to insert.
    const std::vector<std::pair<int, int>> expected = {{3, 7}, {6, 7}, {3, 7}};
    EXPECT_EQ(shapes, expected);
    EXPECT_EQ(document(), std::vector<std::string>{"text"});
}

TEST_F(main_loop_test, the_cursor_is_hidden_while_a_command_reads_keys_of_its_own)
{
    start_lines({"text"});
    std::vector<bool> visible;
    backend.before_key = [&] { visible.push_back(con_hardware_cursor().visible); };
    // An unbound key is enough, since its scan code must be read before a binding can be looked
    // up.
    backend.push_extended(0x3b);
    EXPECT_EQ(run_keys(), std::nullopt);
    // The wait for the key, the read of its scan code, the next wait.
    EXPECT_EQ(visible, (std::vector<bool>{true, false, true}));
}

// Keys typed ahead (a paste, or typing faster than the editor takes the
// keys) leave every screen a user can see as the same keys typed one at a
// time: the screen shows only when the editor waits with no key at hand,
// there the status row, the window and the cursor are the same. Each
// script ends in such a wait: the main loop's, or a command's own.
TEST_F(main_loop_test, keys_typed_ahead_leave_the_screen_as_keys_typed_one_by_one)
{
    // Ctrl-K is a string of its own because in a single literal a following b would be taken as
    // another digit of the hexadecimal escape.
    const std::string ctrl_k = "\x0b", enter = "\r", esc = "\x1b";
    const struct {
        const char* name;
        std::string before;     // typed
        uint8_t extended;       // then this extended key (0: none)
        std::string after;      // then typed
    } cases[] = {
        {"text mid-line", "hello", 0, ""},
        {"text past the right edge, Enter, more text", std::string(90, 'w') + enter + "xy", 0, ""},
        {"text, then a command that waits for its own key", "abc", 0, ctrl_k},
        {"text marked as a block, more text", "ab" + ctrl_k + "b" + "cd", 0, ""},
        {"text, then Alt-X's question", "abc", 0x2d, ""},
        {"the help page, then text", "", 0x23, esc + "abc"},
        {"text, Ins, text in overwrite mode", "ab", 0x52, "cd"},
    };
    struct seen {
        std::vector<uint8_t> video;
        con_state state;
        con_cursor cursor;
        std::vector<std::string> lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen runs[2];
        int status_rows_drawn[2] = {};  // as seen at the reads of keys
        // The flag doubles as the index: entry 0 holds the run with keys one by one, entry 1 the
        // run with keys typed ahead. Both start from the same reset console, state, text and
        // cursor.
        for (bool ahead : {false, true}) {
            con_reset();
            reset_editor_state();
            start_lines({"0123456789 first", "second line", "third"});
            view.cursor_x = 5;
            backend.typed_ahead = ahead;
            backend.push_text(c.before);
            if (c.extended)
                backend.push_extended(c.extended);
            backend.push_text(c.after);
            std::string last_status;
            backend.before_key = [&] {
                // Counts the reads at which row 25 differs from the read before, so drawing the
                // same text again is not counted. For "hello" typed one by one from column 5, the
                // columns 5 to 10 give six different rows.
                status_rows_drawn[ahead] += screen_text(25) != last_status;
                last_status = screen_text(25);
            };
            EXPECT_EQ(run_keys(), std::nullopt);
            // The hook refers to last_status, which ends with this pass of the loop, so it must be
            // removed before then.
            backend.before_key = nullptr;
            runs[ahead] = {video_copy(), con_query(), con_hardware_cursor(), document()};
        }
        EXPECT_EQ(runs[1].lines, runs[0].lines);
        EXPECT_EQ(runs[1].video, runs[0].video) << "status row: " << screen_text(25);
        EXPECT_EQ(runs[1].state.left, runs[0].state.left);
        EXPECT_EQ(runs[1].state.top, runs[0].state.top);
        EXPECT_EQ(runs[1].state.right, runs[0].state.right);
        EXPECT_EQ(runs[1].state.bottom, runs[0].state.bottom);
        EXPECT_EQ(runs[1].state.cursor_x, runs[0].state.cursor_x);
        EXPECT_EQ(runs[1].state.cursor_y, runs[0].state.cursor_y);
        EXPECT_EQ(runs[1].state.attribute, runs[0].state.attribute);
        EXPECT_EQ(runs[1].cursor.visible, runs[0].cursor.visible);
        EXPECT_EQ(runs[1].cursor.start_line, runs[0].cursor.start_line);
        EXPECT_EQ(runs[1].cursor.end_line, runs[0].cursor.end_line);
        // Only with at least two typed characters is there a status row in between that typing
        // ahead can skip. The help case types nothing first and is left out.
        if (c.before.size() > 1) {
            EXPECT_LT(status_rows_drawn[1], status_rows_drawn[0]) << "typed ahead, the status row waits";
        }
    }
    backend.typed_ahead = false;
}
