// Shared pieces of the motion, editing and random-key tests: documents of
// given line lengths, setting the view, key codes, the screen compared with
// the document, and repaint detection by poisoning the text area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/screen_view.h"
#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/headless.h"

#include "editor_fixture.h"

namespace cmd {

// Scan codes of the extended keys.
enum scan : uint8_t {
    f6 = 0x40,
    home = 0x47,
    up = 0x48,
    pgup = 0x49,
    left = 0x4B,
    right = 0x4D,
    end = 0x4F,
    down = 0x50,
    pgdn = 0x51,
    ins = 0x52,
    del = 0x53,
    ctrl_pgdn = 0x76,
    ctrl_pgup = 0x84,
};
// Codes of the ordinary keys with a command of their own.
enum plain : uint8_t {
    backspace = 0x08,
    tab = 0x09,
    enter = 0x0D,
    ctrl_y = 0x19,
    ctrl_backspace = 0x7F,
};

// A key sequence as the keyboard delivers it: extended keys as 0 and the scan.
struct keys {
    std::vector<int> codes;
    keys() = default;
    keys(std::initializer_list<int> plain_codes) : codes(plain_codes) {}
    static keys ext(uint8_t s) { return keys{0, s}; }
    static keys text(const std::string& t)
    {
        keys k;
        for (unsigned char c : t)
            k.codes.push_back(c);
        return k;
    }
    keys operator+(const keys& other) const
    {
        keys k = *this;
        k.codes.insert(k.codes.end(), other.codes.begin(), other.codes.end());
        return k;
    }
};
inline keys ext(uint8_t s) { return keys::ext(s); }
inline keys key(int code) { return keys{code}; }
inline keys text(const std::string& t) { return keys::text(t); }
inline keys times(int n, const keys& k)
{
    keys all;
    for (int i = 0; i < n; ++i)
        all = all + k;
    return all;
}

// A line of `length` characters that tells its line and its columns apart:
// the line number, a colon, then letters that follow the column.
inline std::string line_text(int line, int length)
{
    std::string s = std::to_string(line) + ":";
    while (static_cast<int>(s.size()) < length)
        s += static_cast<char>('a' + s.size() % 26);
    return s.substr(0, static_cast<size_t>(length));
}
inline std::vector<std::string> lines_of(std::initializer_list<int> lengths)
{
    std::vector<std::string> lines;
    int i = 0;
    for (int n : lengths)
        lines.push_back(line_text(i++, n));
    return lines;
}
inline std::vector<std::string> many_lines(int count, int length)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(line_text(i, length));
    return lines;
}

// The four view variables.
struct view_pos {
    int top, left, x, y;
    bool operator==(const view_pos&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const view_pos& v)
{
    return out << "{top " << v.top << ", left " << v.left << ", x " << v.x << ", y " << v.y << "}";
}
inline view_pos current_view() { return {view.top_line, view.left_column, view.cursor_x, view.cursor_y}; }
// Puts the view there and repaints, as if the commands had brought it there.
inline void set_view(const view_pos& v)
{
    view.top_line = static_cast<int16_t>(v.top);
    view.left_column = static_cast<int16_t>(v.left);
    view.cursor_x = static_cast<int16_t>(v.x);
    view.cursor_y = static_cast<int16_t>(v.y);
    redraw_text();
}

// Codes that the console treats as movements rather than glyphs.
inline bool console_code(unsigned char c) { return c == 7 || c == 8 || c == 10 || c == 13; }

// What row `row` must show for the document and the view.
inline std::string expected_row(int row)
{
    const int line = view.top_line + row - 1;
    std::string shown;
    if (line <= last_line && line_table[line]) {
        const std::string text = line_table[line];
        if (static_cast<int>(text.size()) > view.left_column)
            shown = text.substr(static_cast<size_t>(view.left_column), 80);
    }
    return shown + std::string(80 - shown.size(), ' ');
}

// True when a line shown in the text area holds a line feed in its visible
// part: writing it moves the console down a row (and scrolls the window
// from row 24), so what the rows show is then the console's business.
inline bool line_feed_on_screen()
{
    for (int row = 1; row <= 24; ++row)
        if (expected_row(row).find('\n') != std::string::npos)
            return true;
    return false;
}

// The text area shows the document from the view. A row whose slice holds a
// bell, a backspace or a carriage return is skipped (the console moves on
// them within the row), and the whole check when a line feed is shown.
inline void expect_screen_shows_document()
{
    if (line_feed_on_screen())
        return;
    for (int row = 1; row <= 24; ++row) {
        const std::string want = expected_row(row);
        bool plain = true;
        for (unsigned char c : want)
            plain = plain && !console_code(c);
        if (plain) {
            EXPECT_EQ(screen_text(row), want) << "row " << row << ", line " << view.top_line + row - 1;
        }
    }
}

// Repaint detection: every cell of the text area gets an attribute that no
// painting uses; a row that shows another attribute afterwards was painted.
constexpr uint8_t poison_attr = 0x5A;
inline void poison_text_area()
{
    uint8_t cells[80 * 2];
    for (int y = 1; y <= 24; ++y) {
        con_read_cells(1, y, 80, y, cells);
        for (int x = 0; x < 80; ++x)
            cells[x * 2 + 1] = poison_attr;
        con_write_cells(1, y, 80, y, cells);
    }
}
inline std::vector<int> repainted_rows()
{
    std::vector<int> rows;
    for (int y = 1; y <= 24; ++y)
        for (int x = 1; x <= 80; ++x)
            if (screen_attr(x, y) != poison_attr) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// What a command repaints: nothing, the cursor's row, or the whole text.
enum class paint { none, row, all };
inline std::vector<int> rows_for(paint p, int row)
{
    if (p == paint::none)
        return {};
    if (p == paint::row)
        return {row};
    std::vector<int> all;
    for (int y = 1; y <= 24; ++y)
        all.push_back(y);
    return all;
}

}  // namespace cmd

namespace cmd {

// No block is left in a slot above the last line.
inline void expect_nothing_above_last_line()
{
    int stray = 0;
    for (int i = last_line + 1; i < line_capacity; ++i)
        if (line_table[i])
            ++stray;
    EXPECT_EQ(stray, 0) << "blocks left in slots above line " << last_line;
}

// The rules of the view and the storage.
inline void expect_document_rules()
{
    expect_view_invariants();
    expect_storage_invariants();
    expect_nothing_above_last_line();
}

// Every check that holds whenever the main loop waits for a key.
inline void expect_all_rules()
{
    expect_document_rules();
    expect_screen_shows_document();
}

}  // namespace cmd

// The editor fixture with every rule checked before each key.
class command_test : public editor_test {
protected:
    void SetUp() override
    {
        editor_test::SetUp();
        backend.before_key = [] { cmd::expect_all_rules(); };
    }

    // A fresh editor on the document with the view set and the screen
    // painted for it; the text area is poisoned when `poison` is set.
    void start(const std::vector<std::string>& doc, const cmd::view_pos& v, bool poison = true)
    {
        reset_editor_state();
        con_reset();
        start_editor_with_name("DOC.TXT");
        use_document(doc);
        cmd::set_view(v);
        if (poison)
            cmd::poison_text_area();
    }

    // Replaces the document by these lines exactly as given (a file could
    // not hold some of them: a line of 255 characters loads with an empty
    // line behind it).
    static void use_document(const std::vector<std::string>& doc)
    {
        reset_line_store();
        std::snprintf(file_name, sizeof file_name, "%s", "DOC.TXT");
        const std::vector<std::string> lines = doc.empty() ? std::vector<std::string>{""} : doc;
        for (size_t i = 0; i < lines.size(); ++i)
            put_new_line(static_cast<int16_t>(i), lines[i].data(), lines[i].size());
        last_line = static_cast<int16_t>(lines.size() - 1);
    }

    // Runs the keys through the main loop.
    void press(const cmd::keys& k)
    {
        for (int c : k.codes)
            backend.keys.push_back(c);
        ASSERT_EQ(run_keys(), std::nullopt) << "the editor ended";
    }
};
