// Bytes the terminal backend's frame encoder writes for typical screen
// changes, beside the floor a perfect renderer needs.
//
// The floor of a change is worked out from the cells alone: for every run
// of changed cells in a row, the shortest cursor move to its first cell
// (absolute CUP or relative moves: CR, LF, BS, CUF/CUB/CUU/CUD, whichever
// is shorter) from where the previous run ended, the UTF-8 bytes of the
// glyphs, and the shortest SGR wherever the attribute differs from the one
// in force; then the move to where the cursor must end. Where rows moved
// or a row's tail shifted, a second floor counts what a renderer that
// scrolls or shifts needs instead: the shortest such sequence plus the
// cells that are new.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/frame.h"

namespace {

struct screen {
    uint8_t cells[screen_cells * 2];
    con_cursor cursor{1, 1, 6, 7, true};
    uint8_t* at(int x, int y) { return &cells[((y - 1) * screen_columns + x - 1) * 2]; }
    const uint8_t* at(int x, int y) const { return &cells[((y - 1) * screen_columns + x - 1) * 2]; }
    void put(int x, int y, uint8_t ch, uint8_t attr)
    {
        at(x, y)[0] = ch;
        at(x, y)[1] = attr;
    }
    void text(int x, int y, const char* s, uint8_t attr)
    {
        for (; *s && x <= screen_columns; ++s, ++x)
            put(x, y, static_cast<uint8_t>(*s), attr);
    }
};

constexpr uint8_t text_attr = 0x07, status_attr = 0x70;

// A document of plain text lines, like a program's source.
std::vector<std::string> document()
{
    std::mt19937 rng(2024);
    const char* words[] = {"the", "screen", "line", "file", "int", "return", "if", "(x)", "{", "}", "=", "0;",
                           "cursor", "while", "for", "buffer", "++i", "char", "*p", "end"};
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        std::string l(static_cast<size_t>(4 * (rng() % 4)), ' ');
        const size_t target = 10 + rng() % 66;
        while (l.size() < target) {
            l += words[rng() % 20];
            l += ' ';
        }
        if (rng() % 7 == 0)
            l.clear();
        lines.push_back(l.substr(0, 80));
    }
    return lines;
}

void status(screen& s, int row, int col)
{
    for (int x = 1; x <= 80; ++x)
        s.put(x, 25, ' ', status_attr);
    char line[81];
    std::snprintf(line, sizeof line, "NOTES.TXT     ROW:%d  COL:%d", row, col);
    s.text(1, 25, line, status_attr);
}

void show(screen& s, const std::vector<std::string>& lines, int top)
{
    for (int y = 1; y <= 24; ++y) {
        for (int x = 1; x <= 80; ++x)
            s.put(x, y, ' ', text_attr);
        if (top + y - 1 < static_cast<int>(lines.size()))
            s.text(1, y, lines[top + y - 1].c_str(), text_attr);
    }
}

// --- the floor ------------------------------------------------------------

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

int move_floor(int fx, int fy, int tx, int ty)
{
    if (fx == tx && fy == ty)
        return 0;
    const int cup = (tx == 1 && ty == 1) ? 3 : 3 + digits(ty) + (tx > 1 ? 1 + digits(tx) : 0);
    if (fx < 1)
        return cup;
    int v = 0, h = 0;
    const int dy = ty - fy, dx = tx - fx;
    if (dy > 0)
        v = std::min(dy, 3 + (dy > 1 ? digits(dy) : 0));
    else if (dy < 0)
        v = dy == -1 ? 2 : 3 + digits(-dy);
    if (dx != 0) {
        if (tx == 1)
            h = 1;
        else if (dx < 0)
            h = std::min(-dx, 3 + digits(-dx));
        else
            h = 3 + (dx > 1 ? digits(dx) : 0);
    }
    return std::min(cup, v + h);
}

int sgr_floor(int from, int to)
{
    if (from == to)
        return 0;
    int params = 0, len = 0;
    auto add = [&](int n) {
        len += (params ? 1 : 0) + digits(n);
        ++params;
    };
    if ((from & 0x0F) != (to & 0x0F))
        add(90);
    if ((from & 0x70) != (to & 0x70))
        add(40);
    if ((from & 0x80) != (to & 0x80))
        add(from & 0x80 ? 25 : 5);
    return 3 + len;
}

struct floor_result {
    int bytes = 0;
    int cells = 0;  // changed cells
    int moves = 0;  // runs of them, each needing a move
};

// The floor from `before` (what the terminal shows, cursor at before.cursor,
// SGR at `sgr`) to `after`.
floor_result cell_floor(const screen& before, const screen& after, int sgr)
{
    floor_result r;
    int cx = before.cursor.x, cy = before.cursor.y;
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const uint8_t* a = before.at(x, y);
            const uint8_t* b = after.at(x, y);
            if (a[0] == b[0] && a[1] == b[1])
                continue;
            if (cx != x || cy != y) {
                r.bytes += move_floor(cx, cy, x, y);
                ++r.moves;
            }
            r.bytes += sgr_floor(sgr, b[1]);
            sgr = b[1];
            char buf[4];
            r.bytes += cp437_utf8(b[0], buf);
            ++r.cells;
            cx = x + 1;
            cy = y;
        }
    r.bytes += move_floor(cx, cy, after.cursor.x, after.cursor.y);
    return r;
}

// --- measuring -----------------------------------------------------------------

bool verbose = false;
std::string last_bytes;  // of the frame measured last

// The bytes, readable: ESC as \e, controls as \xNN.
void dump(const std::string& bytes)
{
    std::string s;
    for (unsigned char c : bytes) {
        if (c == 0x1b)
            s += "\\e";
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        } else
            s += static_cast<char>(c);
    }
    std::printf("    bytes: %s\n", s.c_str());
}

struct rig {
    frame_terminal t;
    rig(const screen& shown)
    {
        frame_reset(t, term_kind::xterm, 25, 80);
        std::string out;
        frame_encode(t, shown.cells, shown.cursor, out);
    }
    size_t frame(const screen& s)
    {
        std::string out;
        frame_encode(t, s.cells, s.cursor, out);
        last_bytes = out;
        return out.size();
    }
};

void report(const char* name, size_t bytes, const floor_result& f, const char* how, int second_floor = -1,
            const char* second_how = nullptr)
{
    std::printf("%-44s %6zu bytes   floor %5d (%d cells, %d moves)   ratio %.2f\n", name, bytes, f.bytes, f.cells,
                f.moves, f.bytes ? static_cast<double>(bytes) / f.bytes : 0.0);
    std::printf("    %s\n", how);
    if (verbose)
        dump(last_bytes);
    if (second_floor >= 0)
        std::printf("    floor with %s: %d   ratio %.2f\n", second_how, second_floor,
                    second_floor ? static_cast<double>(bytes) / second_floor : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
    auto lines = document();
    // The cursor's row holds a long line, so that typing in it moves a tail.
    lines[11] = "    while (line < last_line && text[line].length > 0) { draw_row(line); ++line; }";
    screen base;
    show(base, lines, 0);
    status(base, 12, 40);
    base.cursor = {40, 12, 6, 7, true};

    std::printf("Frame encoder, xterm, 80x25; bytes of one frame after each change (-v shows them).\n\n");

    {  // full repaint
        frame_terminal t;
        frame_reset(t, term_kind::xterm, 25, 80);
        std::string out;
        frame_encode(t, base.cells, base.cursor, out);
        last_bytes = out;
        screen blank;
        for (int i = 0; i < screen_cells; ++i) {
            blank.cells[i * 2] = ' ';
            blank.cells[i * 2 + 1] = 0x07;
        }
        blank.cursor = {-1, -1, 6, 7, true};
        floor_result f = cell_floor(blank, base, 0x07);
        f.bytes += 4 + 13;  // ED 2 and the first SGR
        report("full repaint (24 text rows, status row)", out.size(), f,
               "floor: clear the screen (ED 2 and one SGR), then every non-blank cell as above");
    }
    {  // one cell away from the cursor
        rig r(base);
        screen s = base;
        s.put(60, 5, 'X', text_attr);
        report("one changed cell (cursor elsewhere, stays)", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: move to (60,5), the glyph, move back to the cursor at (40,12)");
    }
    {  // typing in overwrite mode at the cursor
        rig r(base);
        screen s = base;
        s.put(40, 12, 'x', text_attr);
        status(s, 12, 41);
        s.cursor.x = 41;
        report("typed character, overwrite (and status COL)", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: the glyph at the cursor, the changed status digits, the cursor back");
    }
    {  // typing in insert mode in the middle of a line
        rig r(base);
        screen s = base;
        std::string l = lines[11];
        l.resize(80, ' ');
        l.insert(39, "x");
        l.resize(80);
        s.text(1, 12, l.c_str(), text_attr);
        status(s, 12, 41);
        s.cursor.x = 41;
        const floor_result f = cell_floor(base, s, r.t.sgr);
        // ICH at the cursor (3), the glyph, status digits as above.
        screen st = base;
        status(st, 12, 41);
        st.cursor.x = 41;
        const int shifted = 3 + sgr_floor(r.t.sgr, text_attr) + 1 + cell_floor(base, st, text_attr).bytes;
        const size_t bytes = r.frame(s);
        report("typed character, insert, mid-line", bytes, f,
               "floor: every cell of the line's tail that changed, the status digits", shifted,
               "ICH at the cursor, the glyph, status digits and the cursor back");
    }
    {  // one row replaced
        rig r(base);
        screen s = base;
        std::string l = lines[60];
        l.resize(80, ' ');
        s.text(1, 12, l.c_str(), text_attr);
        report("one changed row", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: move to the row's first changed cell, the cells, the cursor back");
    }
    {  // the 24 text rows scroll by one line
        rig r(base);
        screen s = base;
        show(s, lines, 1);
        status(s, 13, 40);
        screen moved = base;  // what a scroll leaves: rows up by one, a blank row 24
        std::memmove(moved.at(1, 1), moved.at(1, 2), 23 * 160);
        for (int x = 1; x <= 80; ++x)
            moved.put(x, 24, ' ', text_attr);
        const int scroll = 8 + 3 + 3 + cell_floor(moved, s, r.t.sgr).bytes + 3;  // DECSTBM 1;24, SU, reset, CUP
        report("scroll of the 24 text rows by one line", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: every cell that changed on rows 1-24 and the status digits", scroll,
               "a scroll (DECSTBM 1;24, SU, DECSTBM reset), then the new row 24 and the digits");
    }
    {  // the cursor moves, no cell changes
        rig r(base);
        screen s = base;
        s.cursor.y = 13;
        report("cursor moves one row down, no cell changed", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: the shortest move from (40,12) to (40,13)");
        rig r2(base);
        screen s2 = base;
        s2.cursor = {7, 20, 6, 7, true};
        report("cursor moves to (7,20), no cell changed", r2.frame(s2), cell_floor(base, s2, r2.t.sgr),
               "floor: the shortest move from (40,12) to (7,20)");
    }
    {  // Down arrow: cursor and status row
        rig r(base);
        screen s = base;
        s.cursor.y = 13;
        status(s, 13, 40);
        report("Down arrow (cursor and status ROW digits)", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: move to the digit, the digit, move to the new cursor");
    }
    {  // Enter in the middle of a line
        rig r(base);
        screen s = base;
        std::vector<std::string> after(lines.begin(), lines.end());
        std::string l = after[11];
        std::string head = l.substr(0, std::min<size_t>(39, l.size()));
        std::string tail = l.size() > 39 ? l.substr(39) : "";
        after[11] = head;
        after.insert(after.begin() + 12, tail);
        show(s, after, 0);
        status(s, 13, 1);
        s.cursor = {1, 13, 6, 7, true};
        screen moved = base;
        std::memmove(moved.at(1, 14), moved.at(1, 13), 11 * 160);
        for (int x = 1; x <= 80; ++x)
            moved.put(x, 13, ' ', text_attr);
        const int scroll = 9 + 3 + 3 + cell_floor(moved, s, r.t.sgr).bytes + 3;
        report("Enter in the middle of a line", r.frame(s), cell_floor(base, s, r.t.sgr),
               "floor: every cell that changed on rows 12-24 and the status digits", scroll,
               "a scroll of rows 13-24 (DECSTBM 13;24, SD, reset), then rows 12-13 and the digits");
    }
    {  // PgDn
        rig r(base);
        screen s = base;
        show(s, lines, 24);
        status(s, 36, 40);
        floor_result f = cell_floor(base, s, r.t.sgr);
        int shown = 0;
        for (int y = 1; y <= 24; ++y)
            for (int x = 1; x <= 80; ++x)
                if (s.at(x, y)[0] != ' ')
                    ++shown;
        int text = 0, rows = 0;
        for (int y = 1; y <= 24; ++y) {
            int len = 80;
            while (len > 0 && s.at(len, y)[0] == ' ')
                --len;
            text += len;
            rows += len > 0;
        }
        const size_t bytes = r.frame(s);
        report("PgDn (24 new rows)", bytes, f, "floor: every changed cell, a move for each run of them");
        std::printf("    characters newly shown: %d (%d of them not blank) on %d rows; bytes per character %.2f\n",
                    text, shown, rows, static_cast<double>(bytes) / text);
    }
    return 0;
}
