// Seeded walks of screens for the frame encoder: an editor's screen (a
// document's rows, a status row, a highlighted block, a help box, a
// question) changed the ways editing changes it, and in plain random ways
// besides, on terminals of several kinds and sizes that are now and then
// resized. The same seed always gives the same walk, so the encoder's bytes
// for it can be compared across versions of the encoder.
//
//   frame_walk(seed, 500, [&](const frame_step& s) { ... });
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frame.h"

struct frame_step {
    // True on the first step and on a resize: frame_reset the terminal
    // with kind, rows and cols, truecolor set, before encoding this screen.
    bool reset = false;
    term_kind kind = term_kind::xterm;
    bool truecolor = false;
    int rows = screen_rows, cols = screen_columns;
    const uint8_t* video = nullptr;  // screen_cells cells of character and attribute
    con_cursor cursor{1, 1, 6, 7, true};
};

namespace frame_walk_detail {

struct world {
    std::mt19937 rng;
    std::vector<std::string> lines;
    int top = 0, left = 0;  // the view: first line, first column
    int line = 0, column = 0;
    bool insert = true;
    int block_begin = -1, block_end = -1;  // lines of a highlighted block
    int overlay = 0;                       // 0 none, 1 help box, 2 question
    uint8_t text_attr = 0x07, status_attr = 0x70, block_attr = 0x70;
    bool cursor_visible = true;
    uint8_t video[screen_cells * 2];

    explicit world(uint32_t seed) : rng(seed) {}
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    bool chance(int one_in) { return pick(one_in) == 0; }
};

char text_char(world& w)
{
    static const char common[] = "eeettaoinshrdlu  ,.;(){}=+-*/0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (w.chance(40))
        return static_cast<char>(0x80 + w.pick(128));  // line drawing, accents
    return common[w.pick(static_cast<int>(sizeof common) - 1)];
}

std::string text_line(world& w, int length)
{
    std::string s(static_cast<size_t>(4 * w.pick(3)), ' ');
    if (w.chance(12))
        s.assign(static_cast<size_t>(length), w.chance(2) ? '-' : static_cast<char>(0xCD));  // a rule
    while (static_cast<int>(s.size()) < length)
        s += text_char(w);
    s.resize(static_cast<size_t>(length));
    return s;
}

void new_document(world& w)
{
    w.lines.clear();
    const int kind = w.pick(4);
    const int count = kind == 0 ? 1 + w.pick(8) : kind == 1 ? 30 + w.pick(40) : 200 + w.pick(400);
    for (int i = 0; i < count; ++i) {
        int len = kind == 3 ? 254 : w.chance(6) ? 0 : 5 + w.pick(w.chance(5) ? 200 : 70);
        w.lines.push_back(text_line(w, len));
    }
    w.top = w.left = w.line = w.column = 0;
    w.block_begin = w.block_end = -1;
    w.overlay = 0;
    static const uint8_t text_attrs[] = {0x07, 0x07, 0x1E, 0x17, 0x0F, 0x70};
    w.text_attr = text_attrs[w.pick(6)];
    w.status_attr = w.chance(3) ? 0x30 : 0x70;
    w.block_attr = w.chance(2) ? 0x70 : 0x4F;
}

void keep_cursor_in_view(world& w)
{
    const int last = static_cast<int>(w.lines.size()) - 1;
    w.line = std::clamp(w.line, 0, std::max(0, last));
    w.column = std::clamp(w.column, 0, 254);
    if (w.line < w.top)
        w.top = w.line;
    if (w.line > w.top + 23)
        w.top = w.line - 23;
    if (w.column < w.left)
        w.left = w.column;
    if (w.column > w.left + 79)
        w.left = w.column - 79;
}

std::string& current(world& w)
{
    if (w.lines.empty())
        w.lines.emplace_back();
    return w.lines[static_cast<size_t>(std::min<int>(w.line, static_cast<int>(w.lines.size()) - 1))];
}

// One key's worth of change to the document and the view.
void edit(world& w)
{
    std::string& l = current(w);
    const int len = static_cast<int>(l.size());
    switch (w.pick(22)) {
    case 0: case 1: case 2: case 3: {  // a character typed
        const char c = text_char(w);
        if (w.column > len)
            l.resize(static_cast<size_t>(w.column), ' ');
        if (w.insert || w.column >= static_cast<int>(l.size())) {
            if (l.size() < 254) {
                l.insert(l.begin() + w.column, c);
                ++w.column;
            }
        } else {
            l[static_cast<size_t>(w.column)] = c;
            ++w.column;
        }
        break;
    }
    case 4: {  // Enter
        const size_t at = static_cast<size_t>(std::min(w.column, len));
        std::string tail = l.substr(at);
        l.erase(at);
        w.lines.insert(w.lines.begin() + w.line + 1, tail);
        ++w.line;
        w.column = 0;
        break;
    }
    case 5:  // Backspace
        if (w.column > 0 && w.column <= len) {
            l.erase(static_cast<size_t>(w.column - 1), 1);
            --w.column;
        } else if (w.column > 0) {
            --w.column;
        } else if (w.line > 0) {
            std::string joined = w.lines[static_cast<size_t>(w.line - 1)];
            w.column = static_cast<int>(joined.size());
            joined += l;
            joined.resize(std::min<size_t>(joined.size(), 254));
            w.lines[static_cast<size_t>(w.line - 1)] = joined;
            w.lines.erase(w.lines.begin() + w.line);
            --w.line;
        }
        break;
    case 6:  // Del
        if (w.column < len)
            l.erase(static_cast<size_t>(w.column), 1);
        break;
    case 7:  // delete the line
        if (w.lines.size() > 1)
            w.lines.erase(w.lines.begin() + w.line);
        else
            l.clear();
        break;
    case 8: case 9: ++w.line; break;
    case 10: --w.line; break;
    case 11: ++w.column; break;
    case 12: --w.column; break;
    case 13: w.column = 0; break;
    case 14: w.column = len; break;
    case 15:  // PgDn
        w.line += 23;
        w.top += 23;
        w.top = std::min(w.top, std::max(0, static_cast<int>(w.lines.size()) - 1));
        break;
    case 16:  // PgUp
        w.line -= 23;
        w.top = std::max(0, w.top - 23);
        break;
    case 17:
        if (w.chance(2)) {
            w.line = w.top = 0;
        } else {
            w.line = w.top = std::max(0, static_cast<int>(w.lines.size()) - 1);
        }
        break;
    case 18:  // block begin or end
        if (w.chance(2))
            w.block_begin = w.line;
        else
            w.block_end = w.line;
        break;
    case 19: w.insert = !w.insert; break;
    case 20: w.overlay = w.overlay ? 0 : 1 + w.pick(2); break;
    case 21:  // a paste: several lines at once
        for (int i = 0, n = 1 + w.pick(30); i < n; ++i)
            w.lines.insert(w.lines.begin() + w.line + 1, text_line(w, w.pick(80)));
        w.line += 1 + w.pick(30);
        break;
    }
    keep_cursor_in_view(w);
}

void put(world& w, int x, int y, uint8_t ch, uint8_t attr)
{
    uint8_t* c = &w.video[(y * screen_columns + x) * 2];
    c[0] = ch;
    c[1] = attr;
}

void box(world& w, int x0, int y0, int x1, int y1, uint8_t attr, const char* title)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint8_t ch = ' ';
            if (y == y0 || y == y1)
                ch = x == x0 ? (y == y0 ? 0xC9 : 0xC8) : x == x1 ? (y == y0 ? 0xBB : 0xBC) : 0xCD;
            else if (x == x0 || x == x1)
                ch = 0xBA;
            put(w, x, y, ch, attr);
        }
    for (int i = 0; title[i] && x0 + 2 + i < x1; ++i)
        put(w, x0 + 2 + i, y0 + 1, static_cast<uint8_t>(title[i]), attr);
}

// The screen as the editor would paint it.
void draw(world& w)
{
    for (int y = 0; y < 24; ++y) {
        const int n = w.top + y;
        const std::string* l = n < static_cast<int>(w.lines.size()) ? &w.lines[static_cast<size_t>(n)] : nullptr;
        const bool marked = w.block_begin >= 0 && w.block_begin < n && n < w.block_end;
        for (int x = 0; x < screen_columns; ++x) {
            const size_t at = static_cast<size_t>(w.left + x);
            const uint8_t ch = l && at < l->size() ? static_cast<uint8_t>((*l)[at]) : ' ';
            put(w, x, y, ch, marked ? w.block_attr : w.text_attr);
        }
    }
    char status[81];
    std::snprintf(status, sizeof status, "NOTES.TXT     ROW:%d  COL:%d", w.line + 1, w.column + 1);
    for (int x = 0; x < screen_columns; ++x)
        put(w, x, 24, ' ', w.status_attr);
    for (int x = 0; status[x]; ++x)
        put(w, x, 24, static_cast<uint8_t>(status[x]), w.status_attr);
    if (w.overlay == 1) {
        box(w, 4, 2, 75, 21, 0x1F, "Keys: Alt-H help, Alt-S save, Alt-X leave");
        for (int y = 4; y < 20; ++y)
            for (int x = 6; x < 40; ++x)
                put(w, x, y, static_cast<uint8_t>(x % 7 ? 'a' + (x * y) % 26 : ' '), 0x1E);
    } else if (w.overlay == 2) {
        box(w, 22, 9, 57, 13, 0x4F, "Save Document? (Y/N)");
    }
}

// Changes that no editor makes: noise, so that odd cases come up too.
void disturb(world& w)
{
    switch (w.pick(8)) {
    case 0:  // a few cells anywhere
        for (int i = 0, n = 1 + w.pick(12); i < n; ++i) {
            // One draw per statement: the order of function arguments is open.
            const int x = w.pick(screen_columns);
            const int y = w.pick(screen_rows);
            const auto ch = static_cast<uint8_t>(w.rng());
            put(w, x, y, ch, static_cast<uint8_t>(w.rng()));
        }
        break;
    case 1:  // the whole screen, any bytes
        for (auto& b : w.video)
            b = static_cast<uint8_t>(w.rng());
        break;
    case 2: {  // a rectangle recoloured
        const int x0 = w.pick(screen_columns), y0 = w.pick(screen_rows);
        const int x1 = std::min(screen_columns - 1, x0 + w.pick(60)), y1 = std::min(screen_rows - 1, y0 + w.pick(20));
        const uint8_t a = static_cast<uint8_t>(w.rng());
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                w.video[(y * screen_columns + x) * 2 + 1] = a;
        break;
    }
    case 3: {  // most rows blanked in some attribute
        const uint8_t a = w.chance(2) ? w.text_attr : static_cast<uint8_t>(w.rng());
        for (int y = 0; y < screen_rows; ++y)
            if (!w.chance(5))
                for (int x = w.pick(10); x < screen_columns; ++x)
                    put(w, x, y, w.chance(3) ? 0 : ' ', a);
        break;
    }
    case 4: {  // runs of one glyph
        const int y = w.pick(screen_rows), x0 = w.pick(screen_columns);
        const uint8_t ch = static_cast<uint8_t>(w.chance(2) ? 'a' + w.pick(26) : w.rng());
        for (int x = x0; x < std::min(screen_columns, x0 + 2 + w.pick(60)); ++x)
            put(w, x, y, ch, w.text_attr);
        break;
    }
    case 5: {  // a row's tail moved sideways by up to 20
        const int y = w.pick(screen_rows), x0 = w.pick(screen_columns), d = w.pick(41) - 20;
        uint8_t row[screen_columns * 2];
        std::memcpy(row, &w.video[y * screen_columns * 2], sizeof row);
        for (int x = x0; x < screen_columns; ++x) {
            const int src = x - d;
            if (src >= x0 && src < screen_columns)
                put(w, x, y, row[src * 2], row[src * 2 + 1]);
            else
                put(w, x, y, ' ', w.text_attr);
        }
        break;
    }
    case 6: {  // a block of rows moved up or down
        const int top = w.pick(screen_rows), bottom = std::min(screen_rows - 1, top + w.pick(25));
        const int k = 1 + w.pick(std::max(1, bottom - top + 1));
        const bool down = w.chance(2);
        uint8_t copy[screen_cells * 2];
        std::memcpy(copy, w.video, sizeof copy);
        for (int y = top; y <= bottom; ++y) {
            const int src = down ? y - k : y + k;
            for (int x = 0; x < screen_columns; ++x) {
                if (src >= top && src <= bottom)
                    put(w, x, y, copy[(src * screen_columns + x) * 2], copy[(src * screen_columns + x) * 2 + 1]);
                else
                    put(w, x, y, static_cast<uint8_t>(text_char(w)), w.text_attr);
            }
        }
        break;
    }
    default:  // blinking and bright attributes on some rows
        for (int y = 0; y < screen_rows; ++y)
            if (w.chance(4))
                for (int x = 0; x < screen_columns; ++x)
                    w.video[(y * screen_columns + x) * 2 + 1] ^= 0x88;
        break;
    }
}

constexpr int sizes[][2] = {{25, 80}, {25, 80}, {25, 80}, {24, 80}, {25, 79}, {30, 100}, {50, 132},
                            {10, 40}, {26, 81}, {25, 81}, {26, 80}, {1, 1}, {60, 200}};

}  // namespace frame_walk_detail

// Calls f for `frames` screens of the walk that `seed` gives.
inline void frame_walk(uint32_t seed, int frames, const std::function<void(const frame_step&)>& f)
{
    using namespace frame_walk_detail;
    world w(seed);
    frame_step s;
    s.kind = w.chance(4) ? term_kind::linux_console : term_kind::xterm;
    s.truecolor = w.chance(3);
    auto pick_size = [&] {
        const auto& sz = sizes[w.chance(2) ? 0 : w.pick(static_cast<int>(std::size(sizes)))];
        s.rows = sz[0];
        s.cols = sz[1];
    };
    pick_size();
    new_document(w);
    s.reset = true;
    for (int i = 0; i < frames; ++i) {
        if (w.chance(150))
            new_document(w);
        for (int k = 0, n = w.chance(6) ? 2 + w.pick(20) : 1; k < n; ++k)
            edit(w);
        draw(w);
        if (w.chance(8))
            disturb(w);
        if (w.chance(20))
            w.cursor_visible = !w.cursor_visible;
        s.video = w.video;
        const uint8_t start = w.insert ? 0 : 6, end = 7;
        s.cursor = {w.column - w.left + 1, w.line - w.top + 1, start, end, w.cursor_visible && w.overlay == 0};
        if (w.chance(30))
            s.cursor = {w.pick(82), w.pick(27), static_cast<uint8_t>(w.pick(16)), static_cast<uint8_t>(w.pick(16)),
                        !w.chance(3)};
        f(s);
        s.reset = w.chance(100);
        if (s.reset)
            pick_size();
    }
}
