// The line editing commands through the main loop: the text, the view and
// what is repainted, at the limits of line length, columns and the table.
// Every key is preceded by the checks of the view, the storage (each block
// its line's length plus 2, nothing left above the last line) and the
// screen (command_checks.h).
#include <string>
#include <vector>

#include "command_checks.h"
#include "platform/file_services.h"

using namespace cmd;

namespace {

// One row of a table: a document and a view to start from, the keys to press, and the document,
// view and repainted rows expected afterwards.
struct edit_case {
    const char* what;
    std::vector<std::string> doc;
    view_pos from;
    int mode;  // 3 insert, 0 overwrite
    keys k;
    std::vector<std::string> after;
    view_pos to;
    // How much of the text area may be painted again: nothing, the row the cursor started on, or
    // all of it. Painting more than needed fails a case just as painting too little does.
    paint repaint;
};

constexpr int ins_mode = 3, ovr_mode = 0;

std::string L(int line, int length) { return line_text(line, length); }
// `s` with `n` characters at `at` replaced by `with`.
std::string spliced(std::string s, size_t at, size_t n, const std::string& with)
{
    // `at` counts from 0 and may be at most the length of `s`. With n = 0 this inserts, with an
    // empty `with` it deletes. `s` is a copy, so the caller's line can be used again for the next
    // case.
    return s.replace(at, n, with);
}
std::string spaces(size_t n) { return std::string(n, ' '); }

}  // namespace

using editing = command_test;

// Runs tables of single commands, each case from a fresh document and view. Sequences of keys,
// where one command builds on the state the last one left, are in the tests of `editing` further
// down.
class editing_table : public command_test {
protected:
    void run(const std::vector<edit_case>& cases)
    {
        for (const auto& c : cases) {
            // Adds the case's description to each failure message, as the checks below are shared
            // by the whole table.
            SCOPED_TRACE(c.what);
            start(c.doc, c.from);
            // Set after start and before the first key, so that the case's own mode is the one in
            // force when the key arrives.
            insert_mode = static_cast<typing_mode>(c.mode);
            press(c.k);
            EXPECT_EQ(document(), c.after);
            EXPECT_EQ(current_view(), c.to);
            // A single repainted row is expected where the cursor was before the key, not where it
            // is afterwards. Commands that change rows, such as Enter or a join, expect all rows
            // instead.
            EXPECT_EQ(repainted_rows(), rows_for(c.repaint, c.from.y));
            // HasFailure stays true for the rest of the test once a check has failed, so going on
            // would only pile up messages from cases that start after a broken one.
            if (HasFailure())
                return;
        }
    }
};

// Typing may bring a line to 254 characters and no further. Longer lines, such as the one of 255,
// can be there from the start and may be overwritten, but only up to column 253.
TEST_F(editing_table, typing)
{
    // The lengths sit on either side of the two limits: 79 and 80 for the screen width, 253 to 255
    // for the line length.
    const std::string l79 = L(0, 79), l80 = L(0, 80), l100 = L(0, 100);
    const std::string l253 = L(0, 253), l254 = L(0, 254), l255 = L(0, 255);
    // A view such as {0, 174, 80, 1} puts the cursor at column 174 + 80 - 1 = 253, just behind a
    // line of 253 characters. The cursor can't go right of screen column 80, so the typed
    // character moves the first shown column to 175 instead, and all rows have to be painted. A
    // refused key must leave text and view as they were and paint nothing.
    run({
        {"insert in the middle", {"abcdef"}, {0, 0, 4, 1}, ins_mode, text("x"), {"abcxdef"}, {0, 0, 5, 1},
         paint::row},
        {"insert at column 0", {"abc"}, {0, 0, 1, 1}, ins_mode, text("x"), {"xabc"}, {0, 0, 2, 1}, paint::row},
        {"insert at the end", {"abc"}, {0, 0, 4, 1}, ins_mode, text("x"), {"abcx"}, {0, 0, 5, 1}, paint::row},
        {"insert into an empty line", {""}, {0, 0, 1, 1}, ins_mode, text("x"), {"x"}, {0, 0, 2, 1}, paint::row},
        {"insert on the last line of many", many_lines(3, 5), {0, 0, 6, 3}, ins_mode, text("x"),
         {L(0, 5), L(1, 5), L(2, 5) + "x"}, {0, 0, 7, 3}, paint::row},
        {"253 characters take one more at the end", {l253}, {0, 174, 80, 1}, ins_mode, text("x"),
         {l253 + "x"}, {0, 175, 80, 1}, paint::all},
        {"253 characters take one more at column 0", {l253}, {0, 0, 1, 1}, ins_mode, text("x"), {"x" + l253},
         {0, 0, 2, 1}, paint::row},
        {"254 characters: refused at column 0", {l254}, {0, 0, 1, 1}, ins_mode, text("x"), {l254},
         {0, 0, 1, 1}, paint::none},
        {"254 characters: refused in the middle", {l254}, {0, 100, 20, 1}, ins_mode, text("x"), {l254},
         {0, 100, 20, 1}, paint::none},
        {"254 characters: refused at the end", {l254}, {0, 175, 80, 1}, ins_mode, text("x"), {l254},
         {0, 175, 80, 1}, paint::none},
        {"255 characters: refused", {l255}, {0, 0, 1, 1}, ins_mode, text("x"), {l255}, {0, 0, 1, 1},
         paint::none},
        {"overwrite in the middle", {"abcdef"}, {0, 0, 3, 1}, ovr_mode, text("X"), {"abXdef"}, {0, 0, 4, 1},
         paint::row},
        {"overwrite at the end appends", {"abc"}, {0, 0, 4, 1}, ovr_mode, text("X"), {"abcX"}, {0, 0, 5, 1},
         paint::row},
        // The row below leaves a longer slice in line_buffer: the appended
        // character must end the line, whatever stood behind it there.
        {"overwrite at the end of a line above a longer one appends", {"abc", L(1, 100)}, {0, 0, 4, 1}, ovr_mode,
         text("X"), {"abcX", L(1, 100)}, {0, 0, 5, 1}, paint::row},
        {"overwrite an empty line", {""}, {0, 0, 1, 1}, ovr_mode, text("X"), {"X"}, {0, 0, 2, 1}, paint::row},
        {"overwrite column 0 of 254 characters", {l254}, {0, 0, 1, 1}, ovr_mode, text("X"),
         {spliced(l254, 0, 1, "X")}, {0, 0, 2, 1}, paint::row},
        {"overwrite column 253 of 254 characters", {l254}, {0, 174, 80, 1}, ovr_mode, text("X"),
         {spliced(l254, 253, 1, "X")}, {0, 175, 80, 1}, paint::all},
        {"overwrite at column 254: refused", {l254}, {0, 175, 80, 1}, ovr_mode, text("X"), {l254},
         {0, 175, 80, 1}, paint::none},
        {"overwrite column 253 of 255 characters", {l255}, {0, 174, 80, 1}, ovr_mode, text("X"),
         {spliced(l255, 253, 1, "X")}, {0, 175, 80, 1}, paint::all},
        {"overwrite column 254 of 255 characters: refused", {l255}, {0, 175, 80, 1}, ovr_mode, text("X"),
         {l255}, {0, 175, 80, 1}, paint::none},
        {"overwrite behind 253 characters appends the 254th", {l253}, {0, 174, 80, 1}, ovr_mode, text("X"),
         {l253 + "X"}, {0, 175, 80, 1}, paint::all},
        {"typing on screen column 80 shifts the view", {l100}, {0, 0, 80, 1}, ins_mode, text("x"),
         {spliced(l100, 79, 0, "x")}, {0, 1, 80, 1}, paint::all},
        {"overwriting on screen column 80 shifts the view", {l100}, {0, 0, 80, 1}, ovr_mode, text("X"),
         {spliced(l100, 79, 1, "X")}, {0, 1, 80, 1}, paint::all},
        {"the 80th character of a line", {l79}, {0, 0, 80, 1}, ins_mode, text("x"), {l79 + "x"},
         {0, 1, 80, 1}, paint::all},
        {"typing on screen column 79", {l80}, {0, 0, 79, 1}, ins_mode, text("x"), {spliced(l80, 78, 0, "x")},
         {0, 0, 80, 1}, paint::row},
        {"typing in a shifted view", {l100}, {0, 30, 10, 1}, ins_mode, text("x"), {spliced(l100, 39, 0, "x")},
         {0, 30, 11, 1}, paint::row},
        {"typing on row 24", many_lines(30, 10), {3, 0, 5, 24}, ins_mode, text("x"),
         [] {
             auto d = many_lines(30, 10);
             d[26].insert(4, "x");
             return d;
         }(),
         {3, 0, 6, 24}, paint::row},
        {"Esc is typed", {"ab"}, {0, 0, 2, 1}, ins_mode, key(27), {"a\x1b" "b"}, {0, 0, 3, 1}, paint::row},
        {"a character above 127 is typed", {"ab"}, {0, 0, 2, 1}, ins_mode, key(200), {"a\xc8" "b"},
         {0, 0, 3, 1}, paint::row},
        {"character 255 is typed", {""}, {0, 0, 1, 1}, ins_mode, key(255), {"\xff"}, {0, 0, 2, 1}, paint::row},
    });
}

// Tab fills up to the next multiple of 8 with spaces, 8 - column % 8 of them, in both typing
// modes. It is done whole or not at all: at column 240 of 250 characters it would need 8 and make
// 258, so nothing is inserted, though 4 would still fit.
TEST_F(editing_table, tab)
{
    const std::string l100 = L(0, 100), l250 = L(0, 250), l253 = L(0, 253);
    // The cases on the view differ in where the cursor lands. From column 74, 6 spaces lead to
    // column 80, which is one past the last shown column, so the view shifts by 1. From {0, 1, 72,
    // 1} the cursor lands on screen column 80 without a shift, and still all rows are painted;
    // landing on 79 paints the row alone. In a view shifted by 20, column 98 goes to 104, and 104
    // - 79 = 25 becomes the first shown column.
    run({
        {"Tab at column 0 inserts 8 spaces", {"abc"}, {0, 0, 1, 1}, ins_mode, key(tab), {spaces(8) + "abc"},
         {0, 0, 9, 1}, paint::row},
        {"Tab at column 5 inserts 3", {"abcdefg"}, {0, 0, 6, 1}, ins_mode, key(tab), {"abcde" + spaces(3) + "fg"},
         {0, 0, 9, 1}, paint::row},
        {"Tab at column 7 inserts 1", {"abcdefg"}, {0, 0, 8, 1}, ins_mode, key(tab), {"abcdefg "}, {0, 0, 9, 1},
         paint::row},
        {"Tab at column 8 goes to 16", {"abcdefghij"}, {0, 0, 9, 1}, ins_mode, key(tab),
         {"abcdefgh" + spaces(8) + "ij"}, {0, 0, 17, 1}, paint::row},
        {"Tab inserts in overwrite mode too", {"abcdefg"}, {0, 0, 6, 1}, ovr_mode, key(tab),
         {"abcde" + spaces(3) + "fg"}, {0, 0, 9, 1}, paint::row},
        {"Tab on an empty line", {""}, {0, 0, 1, 1}, ins_mode, key(tab), {spaces(8)}, {0, 0, 9, 1}, paint::row},
        {"Tab at column 247 of 253 characters makes 254", {l253}, {0, 200, 48, 1}, ins_mode, key(tab),
         {spliced(l253, 247, 0, " ")}, {0, 200, 49, 1}, paint::row},
        {"Tab at column 240 of 250 characters: refused", {l250}, {0, 200, 41, 1}, ins_mode, key(tab), {l250},
         {0, 200, 41, 1}, paint::none},
        {"Tab behind 250 characters: refused", {l250}, {0, 171, 80, 1}, ins_mode, key(tab), {l250},
         {0, 171, 80, 1}, paint::none},
        {"Tab behind 253 characters: refused", {l253}, {0, 174, 80, 1}, ins_mode, key(tab), {l253},
         {0, 174, 80, 1}, paint::none},
        {"Tab onto screen column 80 exactly", {l100}, {0, 1, 72, 1}, ins_mode, key(tab),
         {spliced(l100, 72, 0, spaces(8))}, {0, 1, 80, 1}, paint::all},
        {"Tab past screen column 80", {l100}, {0, 0, 75, 1}, ins_mode, key(tab),
         {spliced(l100, 74, 0, spaces(6))}, {0, 1, 80, 1}, paint::all},
        {"Tab on screen column 80", {l100}, {0, 0, 80, 1}, ins_mode, key(tab), {spliced(l100, 79, 0, " ")},
         {0, 1, 80, 1}, paint::all},
        {"Tab onto screen column 79", {l100}, {0, 2, 71, 1}, ins_mode, key(tab),
         {spliced(l100, 72, 0, spaces(8))}, {0, 2, 79, 1}, paint::row},
        {"Tab far right in a shifted view", {l100}, {0, 20, 79, 1}, ins_mode, key(tab),
         {spliced(l100, 98, 0, spaces(6))}, {0, 25, 80, 1}, paint::all},
        {"Tab short of screen column 80 in a shifted view", {l100}, {0, 20, 75, 1}, ins_mode, key(tab),
         {spliced(l100, 94, 0, spaces(2))}, {0, 20, 77, 1}, paint::row},
    });
}

TEST_F(editing_table, backspace_and_the_join)
{
    const std::string l100 = L(0, 100), l255 = L(0, 255);
    // `line` counts from 0 and names the line that is appended to the one before it, so it must be
    // at least 1. `d` is a copy, which leaves the starting document of the case unchanged.
    const auto joined = [](std::vector<std::string> d, int line) {
        d[line - 1] += d[line];
        d.erase(d.begin() + line);
        return d;
    };
    // A join is refused when the two lengths add up to 254 or more, even if one of the lines is
    // empty: 53 and 200 join, 54 and 200 don't. The cursor goes to the seam. Up to a first line of
    // 79 characters the seam fits on the screen unshifted, at column 80 at most; beyond that the
    // view starts 8 columns before it, so 200 characters give {0, 192, 9, 1} and 80 give {0, 72,
    // 9, 1}.
    run({
        {"Backspace in the middle", {"abcdef"}, {0, 0, 4, 1}, ins_mode, key(backspace), {"abdef"}, {0, 0, 3, 1},
         paint::row},
        {"Backspace at the end", {"abc"}, {0, 0, 4, 1}, ins_mode, key(backspace), {"ab"}, {0, 0, 3, 1},
         paint::row},
        {"Backspace at column 0 of line 0", {"abc", "def"}, {0, 0, 1, 1}, ins_mode, key(backspace),
         {"abc", "def"}, {0, 0, 1, 1}, paint::none},
        {"Backspace on screen column 1 of a shifted view", {l100}, {0, 30, 1, 1}, ins_mode, key(backspace),
         {spliced(l100, 29, 1, "")}, {0, 29, 1, 1}, paint::all},
        {"Backspace in a shifted view", {l100}, {0, 30, 5, 1}, ins_mode, key(backspace),
         {spliced(l100, 33, 1, "")}, {0, 30, 4, 1}, paint::row},
        {"Backspace on screen column 80", {l100}, {0, 0, 80, 1}, ins_mode, key(backspace),
         {spliced(l100, 78, 1, "")}, {0, 0, 79, 1}, paint::row},
        {"Backspace on row 24", many_lines(30, 10), {2, 0, 4, 24}, ins_mode, key(backspace),
         [] {
             auto d = many_lines(30, 10);
             d[25].erase(2, 1);
             return d;
         }(),
         {2, 0, 3, 24}, paint::row},
        {"Backspace at the end of 255 characters", {l255}, {0, 176, 80, 1}, ins_mode, key(backspace),
         {l255.substr(0, 254)}, {0, 176, 79, 1}, paint::row},
        {"join 200 onto 53 makes 253", lines_of({53, 200}), {0, 0, 1, 2}, ins_mode, key(backspace),
         joined(lines_of({53, 200}), 1), {0, 0, 54, 1}, paint::all},
        {"join 53 onto 200", lines_of({200, 53}), {0, 0, 1, 2}, ins_mode, key(backspace),
         joined(lines_of({200, 53}), 1), {0, 192, 9, 1}, paint::all},
        {"join 200 onto 54: refused", lines_of({54, 200}), {0, 0, 1, 2}, ins_mode, key(backspace),
         lines_of({54, 200}), {0, 0, 1, 2}, paint::none},
        {"join 54 onto 200: refused", lines_of({200, 54}), {0, 0, 1, 2}, ins_mode, key(backspace),
         lines_of({200, 54}), {0, 0, 1, 2}, paint::none},
        {"join an empty line onto 254: refused", lines_of({254, 0}), {0, 0, 1, 2}, ins_mode, key(backspace),
         lines_of({254, 0}), {0, 0, 1, 2}, paint::none},
        {"join 254 onto an empty line: refused", lines_of({0, 254}), {0, 0, 1, 2}, ins_mode, key(backspace),
         lines_of({0, 254}), {0, 0, 1, 2}, paint::none},
        {"join the empty line behind 255: refused", lines_of({255, 0}), {0, 0, 1, 2}, ins_mode,
         key(backspace), lines_of({255, 0}), {0, 0, 1, 2}, paint::none},
        {"join an empty line onto 253", lines_of({253, 0}), {0, 0, 1, 2}, ins_mode, key(backspace),
         {L(0, 253)}, {0, 245, 9, 1}, paint::all},
        {"join 253 onto an empty line", lines_of({0, 253}), {0, 0, 1, 2}, ins_mode, key(backspace),
         {L(1, 253)}, {0, 0, 1, 1}, paint::all},
        {"join onto 79 characters", lines_of({79, 5}), {0, 0, 1, 2}, ins_mode, key(backspace),
         joined(lines_of({79, 5}), 1), {0, 0, 80, 1}, paint::all},
        {"join onto 80 characters", lines_of({80, 5}), {0, 0, 1, 2}, ins_mode, key(backspace),
         joined(lines_of({80, 5}), 1), {0, 72, 9, 1}, paint::all},
        {"join the last line", {"a", "b", "c"}, {0, 0, 1, 3}, ins_mode, key(backspace), {"a", "bc"},
         {0, 0, 2, 2}, paint::all},
        {"join the second-to-last line", {"a", "b", "c"}, {0, 0, 1, 2}, ins_mode, key(backspace), {"ab", "c"},
         {0, 0, 2, 1}, paint::all},
        {"join two empty lines", {"", ""}, {0, 0, 1, 2}, ins_mode, key(backspace), {""}, {0, 0, 1, 1},
         paint::all},
        {"join on row 1 moves the view up", many_lines(50, 10), {10, 0, 1, 1}, ins_mode, key(backspace),
         joined(many_lines(50, 10), 10), {9, 0, 11, 1}, paint::all},
        {"join on row 1 of the last line", many_lines(30, 10), {29, 0, 1, 1}, ins_mode, key(backspace),
         joined(many_lines(30, 10), 29), {28, 0, 11, 1}, paint::all},
        {"join on row 24", many_lines(50, 10), {0, 0, 1, 24}, ins_mode, key(backspace),
         joined(many_lines(50, 10), 23), {0, 0, 11, 23}, paint::all},
        {"join in overwrite mode", {"ab", "cd"}, {0, 0, 1, 2}, ovr_mode, key(backspace), {"abcd"},
         {0, 0, 3, 1}, paint::all},
    });
}

// Del removes the character under the cursor, Ctrl-Backspace what stands before the cursor, and F6
// what stands from the cursor on. All three stay within the line, so Del at the end doesn't pull
// up the line below.
TEST_F(editing_table, deleting_parts_of_a_line)
{
    const std::string l100 = L(0, 100), l255 = L(0, 255);
    // The repaint follows the view and not the amount of text removed. Ctrl-Backspace takes the
    // cursor to column 0, so in a shifted view the first shown column changes and all rows are
    // painted; unshifted, the row is enough. F6 at the end of a line removes nothing but still
    // paints its row, while Del there paints none.
    run({
        {"Del in the middle", {"abcdef"}, {0, 0, 3, 1}, ins_mode, ext(del), {"abdef"}, {0, 0, 3, 1}, paint::row},
        {"Del of the last character", {"abc"}, {0, 0, 3, 1}, ins_mode, ext(del), {"ab"}, {0, 0, 3, 1},
         paint::row},
        {"Del at the end does not join", {"abc", "def"}, {0, 0, 4, 1}, ins_mode, ext(del), {"abc", "def"},
         {0, 0, 4, 1}, paint::none},
        {"Del on an empty line", {"", "def"}, {0, 0, 1, 1}, ins_mode, ext(del), {"", "def"}, {0, 0, 1, 1},
         paint::none},
        {"Del at column 0 of 255 characters", {l255}, {0, 0, 1, 1}, ins_mode, ext(del), {l255.substr(1)},
         {0, 0, 1, 1}, paint::row},
        {"Del in a shifted view", {l100}, {0, 30, 10, 1}, ins_mode, ext(del), {spliced(l100, 39, 1, "")},
         {0, 30, 10, 1}, paint::row},
        {"Del on screen column 80", {l100}, {0, 0, 80, 1}, ins_mode, ext(del), {spliced(l100, 79, 1, "")},
         {0, 0, 80, 1}, paint::row},
        {"Del on row 24", many_lines(30, 10), {0, 0, 1, 24}, ins_mode, ext(del),
         [] {
             auto d = many_lines(30, 10);
             d[23].erase(0, 1);
             return d;
         }(),
         {0, 0, 1, 24}, paint::row},
        {"Ctrl-Backspace at column 0", {"abc"}, {0, 0, 1, 1}, ins_mode, key(ctrl_backspace), {"abc"},
         {0, 0, 1, 1}, paint::none},
        {"Ctrl-Backspace in the middle", {"abcdef"}, {0, 0, 4, 1}, ins_mode, key(ctrl_backspace), {"def"},
         {0, 0, 1, 1}, paint::row},
        {"Ctrl-Backspace at the end", {"abc"}, {0, 0, 4, 1}, ins_mode, key(ctrl_backspace), {""}, {0, 0, 1, 1},
         paint::row},
        {"Ctrl-Backspace in a shifted view", {l100}, {0, 30, 10, 1}, ins_mode, key(ctrl_backspace),
         {l100.substr(39)}, {0, 0, 1, 1}, paint::all},
        {"Ctrl-Backspace on row 24", many_lines(30, 10), {2, 0, 5, 24}, ins_mode, key(ctrl_backspace),
         [] {
             auto d = many_lines(30, 10);
             d[25].erase(0, 4);
             return d;
         }(),
         {2, 0, 1, 24}, paint::row},
        {"F6 in the middle", {"abcdef"}, {0, 0, 3, 1}, ins_mode, ext(f6), {"ab"}, {0, 0, 3, 1}, paint::row},
        {"F6 at the end changes nothing visible", {"abc"}, {0, 0, 4, 1}, ins_mode, ext(f6), {"abc"},
         {0, 0, 4, 1}, paint::row},
        {"F6 at column 0", {"abc", "def"}, {0, 0, 1, 1}, ins_mode, ext(f6), {"", "def"}, {0, 0, 1, 1},
         paint::row},
        {"F6 on screen column 80", {l100}, {0, 0, 80, 1}, ins_mode, ext(f6), {l100.substr(0, 79)},
         {0, 0, 80, 1}, paint::row},
        {"F6 in a shifted view", {l100}, {0, 30, 10, 1}, ins_mode, ext(f6), {l100.substr(0, 39)},
         {0, 30, 10, 1}, paint::row},
        {"F6 on 255 characters", {l255}, {0, 100, 1, 1}, ins_mode, ext(f6), {l255.substr(0, 100)},
         {0, 100, 1, 1}, paint::row},
    });
}

// Both commands end at column 0 in an unshifted view. Enter moves on to the new line; Ctrl-Y keeps
// the row, where the next line moves up.
TEST_F(editing_table, enter_and_ctrl_y)
{
    const std::string l100 = L(0, 100);
    // Enter has no length limit to respect, as both halves are no longer than the line was: 255
    // characters split into 100 and 155. Ctrl-Y on the last line empties it instead of removing
    // it, so the number of lines stays the same and even a document of one line keeps that line.
    run({
        {"Enter in the middle", {"abcdef"}, {0, 0, 4, 1}, ins_mode, key(enter), {"abc", "def"}, {0, 0, 1, 2},
         paint::all},
        {"Enter at column 0 moves the line down", {"abc"}, {0, 0, 1, 1}, ins_mode, key(enter), {"", "abc"},
         {0, 0, 1, 2}, paint::all},
        {"Enter at the end makes an empty line below", {"abc"}, {0, 0, 4, 1}, ins_mode, key(enter),
         {"abc", ""}, {0, 0, 1, 2}, paint::all},
        {"Enter between lines moves the rest down", {"a", "bc", "d"}, {0, 0, 2, 2}, ins_mode, key(enter),
         {"a", "b", "c", "d"}, {0, 0, 1, 3}, paint::all},
        {"Enter on row 24 moves the view down", many_lines(30, 10), {0, 0, 4, 24}, ins_mode, key(enter),
         [] {
             auto d = many_lines(30, 10);
             d.insert(d.begin() + 24, d[23].substr(3));
             d[23].resize(3);
             return d;
         }(),
         {1, 0, 1, 24}, paint::all},
        {"Enter in a shifted view", {l100}, {0, 30, 10, 1}, ins_mode, key(enter),
         {l100.substr(0, 39), l100.substr(39)}, {0, 0, 1, 2}, paint::all},
        {"Enter in overwrite mode splits too", {"abcdef"}, {0, 0, 4, 1}, ovr_mode, key(enter), {"abc", "def"},
         {0, 0, 1, 2}, paint::all},
        {"Enter on 255 characters", {L(0, 255)}, {0, 100, 1, 1}, ins_mode, key(enter),
         {L(0, 255).substr(0, 100), L(0, 255).substr(100)}, {0, 0, 1, 2}, paint::all},
        {"Ctrl-Y on the only line empties it", {"abc"}, {0, 0, 3, 1}, ins_mode, key(ctrl_y), {""},
         {0, 0, 1, 1}, paint::all},
        {"Ctrl-Y on the last line empties it", {"a", "b", "c"}, {0, 0, 2, 3}, ins_mode, key(ctrl_y),
         {"a", "b", ""}, {0, 0, 1, 3}, paint::all},
        {"Ctrl-Y in the middle", {"a", "b", "c"}, {0, 0, 2, 2}, ins_mode, key(ctrl_y), {"a", "c"},
         {0, 0, 1, 2}, paint::all},
        {"Ctrl-Y in a shifted view", {l100, "x"}, {0, 30, 10, 1}, ins_mode, key(ctrl_y), {"x"}, {0, 0, 1, 1},
         paint::all},
        {"Ctrl-Y keeps the row and the view", many_lines(50, 10), {10, 0, 3, 5}, ins_mode, key(ctrl_y),
         [] {
             auto d = many_lines(50, 10);
             d.erase(d.begin() + 14);
             return d;
         }(),
         {10, 0, 1, 5}, paint::all},
        {"Ctrl-Y on row 24", many_lines(30, 10), {0, 0, 5, 24}, ins_mode, key(ctrl_y),
         [] {
             auto d = many_lines(30, 10);
             d.erase(d.begin() + 23);
             return d;
         }(),
         {0, 0, 1, 24}, paint::all},
        {"Ctrl-Y on row 24, the last line", many_lines(24, 10), {0, 0, 5, 24}, ins_mode, key(ctrl_y),
         [] {
             auto d = many_lines(24, 10);
             d[23].clear();
             return d;
         }(),
         {0, 0, 1, 24}, paint::all},
        {"Enter on screen column 80 of a shifted view", {L(0, 200)}, {0, 50, 80, 1}, ins_mode, key(enter),
         {L(0, 200).substr(0, 129), L(0, 200).substr(129)}, {0, 0, 1, 2}, paint::all},
        {"Ctrl-Y on the last line on row 1", many_lines(30, 10), {29, 0, 3, 1}, ins_mode, key(ctrl_y),
         [] {
             auto d = many_lines(30, 10);
             d[29].clear();
             return d;
         }(),
         {29, 0, 1, 1}, paint::all},
    });
}

TEST_F(editing, typing_stops_at_254_characters_wherever_the_cursor_is)
{
    start({""}, {0, 0, 1, 1}, false);
    // The last 46 of the 300 keys are refused. The cursor ends behind the text, at column 175 + 80
    // - 1 = 254.
    press(text(std::string(300, 'x')));
    EXPECT_EQ(document(), std::vector<std::string>{std::string(254, 'x')});
    EXPECT_EQ(current_view(), (view_pos{0, 175, 80, 1}));
    // Both letters meet a full line, at column 0 as much as at the end. The two Left keys find the
    // cursor at column 0 already and leave it there.
    press(ext(home) + text("y") + ext(left) + ext(left) + text("z"));
    EXPECT_EQ(document(), std::vector<std::string>{std::string(254, 'x')});
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 1}));
}

TEST_F(editing, tabs_on_an_empty_line_stop_at_248_characters)
{
    start({""}, {0, 0, 1, 1}, false);
    // 31 Tabs make 31 * 8 = 248 characters. The next would make 256, over the limit of 254, so it
    // and the 8 after it change nothing.
    press(times(40, key(tab)));
    EXPECT_EQ(document(), std::vector<std::string>{spaces(248)});
    EXPECT_EQ(current_view(), (view_pos{0, 169, 80, 1}));
    // The status row counts columns from 1, so the cursor at column 248 reads 249.
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:1  COL:249" + spaces(54));
}

TEST_F(editing, the_status_row_follows_a_typed_character)
{
    start({"hello world"}, {0, 0, 6, 1}, false);
    press(text(","));
    EXPECT_EQ(screen_text(1), "hello, world" + spaces(68));
    // The comma went in at column 5 and the cursor moved on to column 6, shown as 7. The text is
    // 24 characters long, with blanks up to column 80.
    EXPECT_EQ(screen_text(25), "DOC.TXT     ROW:1  COL:7" + spaces(56));
}

TEST_F(editing, enter_at_the_last_slot_of_the_table_is_refused)
{
    // One line short of a full table, so that the first Enter is the last one with a slot left.
    std::vector<std::string> lines = many_lines(line_capacity - 1, 3);
    start(lines, {0, 0, 2, 1}, false);
    press(key(enter));
    // last_line is the index of the last line and not a count, so a full table has line_capacity -
    // 1 here.
    ASSERT_EQ(last_line, line_capacity - 1) << "the 14000th line can still be made";
    lines.insert(lines.begin() + 1, lines[0].substr(1));
    lines[0].resize(1);
    EXPECT_EQ(document(), lines);
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 2}));

    // The table is full: Enter changes nothing, anywhere, and repaints nothing.
    poison_text_area();
    press(key(enter));
    EXPECT_EQ(repainted_rows(), std::vector<int>{});
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 2}));
    // Tries Enter at the end of a line and on the last page as well, since the refusal depends on
    // the table and not on the cursor.
    press(ext(end) + key(enter) + ext(ctrl_pgdn) + key(enter));
    EXPECT_EQ(last_line, line_capacity - 1);
    EXPECT_EQ(document(), lines);
    // The last page shows 24 lines, from index line_capacity - 24 to line_capacity - 1, with the
    // cursor on row 1.
    EXPECT_EQ(current_view(), (view_pos{line_capacity - 24, 0, 1, 1}));

    // A line removed makes room again.
    press(key(ctrl_y) + key(enter));
    EXPECT_EQ(last_line, line_capacity - 1);
}

// A line feed typed into a line is saved as a line end. When the saved
// file would then hold more lines than the editor opens, Ctrl-J is refused
// as Enter is on a full table, and so is Enter: the editor could not open
// that file again.
TEST_F(editing, a_line_feed_or_enter_the_saved_file_could_not_hold_is_refused)
{
    // One table slot stays free during the first half of the test, so a refusal there can't come
    // from the table being full.
    std::vector<std::string> lines = many_lines(line_capacity - 1, 3);
    start(lines, {0, 0, 2, 1}, false);
    press(key(0x0a));
    lines[0].insert(1, "\n");
    ASSERT_EQ(document(), lines) << "the 14000th saved line can still be made";
    // The line feed adds a saved line without adding a table line: the count has reached
    // line_capacity, while last_line is still line_capacity - 2.
    ASSERT_EQ(saved_line_count(), line_capacity);
    EXPECT_EQ(current_view(), (view_pos{0, 0, 3, 1}));

    // Full: nothing changes and nothing is repainted, though the table has room.
    poison_text_area();
    press(key(0x0a));
    press(key(enter));
    EXPECT_EQ(repainted_rows(), std::vector<int>{});
    EXPECT_EQ(document(), lines);
    EXPECT_EQ(current_view(), (view_pos{0, 0, 3, 1}));
    EXPECT_EQ(last_line, line_capacity - 2);

    // Overwriting the line feed with a line feed adds no line; overwriting
    // it with a letter makes room for one elsewhere in the line.
    press(ext(left) + ext(ins) + key(0x0a));
    EXPECT_EQ(document(), lines);
    EXPECT_EQ(current_view(), (view_pos{0, 0, 3, 1}));
    press(ext(left) + text("y") + key(0x0a));
    lines[0] = "0y\nc";
    EXPECT_EQ(document(), lines);
    // Ins returns to insert mode, where a line feed would add a saved line again and is refused
    // like Enter.
    press(ext(ins) + key(0x0a) + key(enter));
    EXPECT_EQ(document(), lines) << "full again";

    // A line removed makes room again.
    press(key(ctrl_y) + key(0x0a) + key(0x0a));
    lines.erase(lines.begin());
    lines[0] = "\n\n" + lines[0];
    EXPECT_EQ(document(), lines);
    EXPECT_EQ(saved_line_count(), line_capacity);
}

TEST_F(editing, joining_the_last_line_frees_its_block)
{
    start({"first", "second", "third"}, {0, 0, 1, 3}, false);
    press(key(backspace));
    EXPECT_EQ(document(), (std::vector<std::string>{"first", "secondthird"}));
    // The slot behind the last line must not keep a pointer to the joined line's old block.
    EXPECT_EQ(line_table[2], nullptr) << "the emptied slot holds no storage";
    EXPECT_EQ(dos_block_size(line_table[1]), std::string("secondthird").size() + 2);
    // Down stays on the new last line; Enter brings a third line back.
    press(ext(down) + ext(end) + key(enter) + text("x"));
    EXPECT_EQ(document(), (std::vector<std::string>{"first", "secondthird", "x"}));
}

TEST_F(editing, joining_lines_repeatedly_down_to_one_line)
{
    start(many_lines(30, 5), {0, 0, 1, 1}, false);
    press(ext(ctrl_pgdn) + times(23, ext(down)));  // onto line 29, row 24
    ASSERT_EQ(current_view(), (view_pos{6, 0, 1, 24}));
    // Backspace at column 0 joins; Home goes back to column 0 for the next.
    press(times(29, key(backspace) + ext(home)));
    std::string all;
    for (const auto& l : many_lines(30, 5))
        all += l;
    EXPECT_EQ(document(), std::vector<std::string>{all});
    EXPECT_EQ(current_view(), (view_pos{0, 0, 1, 1}));
    // Nothing is left to join with.
    press(key(backspace));
    EXPECT_EQ(document(), std::vector<std::string>{all});
}

TEST_F(editing, control_codes_are_typed_into_the_text)
{
    start({"ab"}, {0, 0, 2, 1}, false);
    // Four keys typed one after the other move the cursor from column 1 to column 5, which is
    // screen column 6. None of them acts as a command.
    press(key(10) + key(27) + key(1) + key(7));
    // The literal is split before the b, because a hex escape takes in all hex digits that follow
    // and would read \x07b as one number.
    EXPECT_EQ(document(), std::vector<std::string>{"a\n\x1b\x01\x07" "b"});
    EXPECT_EQ(current_view(), (view_pos{0, 0, 6, 1}));
}

TEST_F(editing, edits_repaint_the_block_highlight_of_the_row)
{
    start(many_lines(10, 20), {0, 0, 5, 4}, false);
    block_begin_line = 1;
    block_begin_column = 0;
    block_end_line = 6;
    block_end_column = 0;
    // Brings the highlight onto the screen before the edit, as setting the block variables paints
    // nothing.
    redraw_text();
    press(text("x"));
    // The highlight reaches column 80, past the 21 characters of the line. A repaint that forgot
    // the block, or coloured only the text, would fail here.
    for (int x = 1; x <= 80; ++x)
        ASSERT_EQ(screen_attr(x, 4), 0x70) << "column " << x;
    // With the tail cut off most of the row is blank, and the blanks have to keep the highlight
    // too.
    press(ext(f6));
    for (int x = 1; x <= 80; ++x)
        ASSERT_EQ(screen_attr(x, 4), 0x70) << "column " << x;
    EXPECT_EQ(screen_attr(1, 2), 0x07) << "the begin line stays plain";
}

TEST_F(editing, del_shrinks_the_line_storage_with_the_line)
{
    start({"abcdef"}, {0, 0, 1, 1}, false);
    press(ext(del) + ext(del));
    EXPECT_EQ(document(), std::vector<std::string>{"cdef"});
    // 4 characters are left, plus the 2 bytes that go with each line. Shortening only the text
    // would leave the block at its old size.
    EXPECT_EQ(dos_block_size(line_table[0]), 6u);
}

TEST_F(editing, typing_a_line_and_splitting_it_shows_both_halves)
{
    start({""}, {0, 0, 1, 1}, false);
    // From behind the 11 characters, five times Left leads to column 6, the 'w'. The space before
    // it stays at the end of the first half.
    press(text("hello world") + times(5, ext(left)) + key(enter));
    EXPECT_EQ(document(), (std::vector<std::string>{"hello ", "world"}));
    EXPECT_EQ(screen_text(1), "hello " + spaces(74));
    EXPECT_EQ(screen_text(2), "world" + spaces(75));
    // Enter left the cursor at column 0 of the second half, so this Backspace undoes the split and
    // puts the cursor back at the seam, screen column 7.
    press(key(backspace));
    EXPECT_EQ(document(), std::vector<std::string>{"hello world"});
    EXPECT_EQ(current_view(), (view_pos{0, 0, 7, 1}));
    // The second half must also leave the screen: row 2 has no line behind it any more and has to
    // be blank.
    EXPECT_EQ(screen_text(2), spaces(80));
}
