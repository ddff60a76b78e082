/*
 * Builds grids of cells from three sources, a libvterm screen, a dump with SGR sequences and plain
 * bytes, and compares two of them as they would look on a screen. Each builder fills cells by
 * 1-based position and records how much its source knows: colours per row, whole code points or
 * low bytes, the cursor. The comparison reads those marks and leaves out what either side cannot
 * tell. For the SGR dump, a pen carries the current attributes and is copied into each cell as its
 * character is stored.
 */
#include "screen_grid.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The next character of UTF-8 text at i; a broken sequence is U+FFFD.
char32_t next_char(std::string_view s, size_t& i)
{
    // i must be inside s. It moves on by at least one byte, so a caller's loop ends even on broken
    // text. len counts the continuation bytes still to come, -1 for a byte that cannot start a
    // character.
    const auto b = static_cast<unsigned char>(s[i++]);
    int len = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
    if (len < 0)
        return U'\uFFFD';
    char32_t c = len == 0 ? b : len == 1 ? b & 0x1f : len == 2 ? b & 0x0f : b & 0x07;
    // E2 95 94 starts with c = 2, then gives 95h and 2554h. A byte that is no continuation stays
    // unread and starts the next character: C3 41 gives U+FFFD, then 'A'.
    for (; len > 0; --len) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
            return U'\uFFFD';
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
    }
    return c;
}

// The parameters of an SGR sequence; subparameters (after ':') are kept in
// order as parameters of their own, which is how 38:5:n and 38;5;n alike read.
std::vector<int> sgr_params(std::string_view p)
{
    std::vector<int> v;
    // -1 means no digit seen yet. An empty parameter becomes 0, so an empty string yields a single
    // 0, which resets the pen.
    int n = -1;
    for (char ch : p) {
        if (ch >= '0' && ch <= '9') {
            n = (n < 0 ? 0 : n) * 10 + (ch - '0');
        } else {
            v.push_back(n < 0 ? 0 : n);
            n = -1;
        }
    }
    v.push_back(n < 0 ? 0 : n);
    return v;
}

// 38/48 ; 5 ; n or 38/48 ; 2 ; r ; g ; b starting at p[i]; moves i past it.
void extended_colour(const std::vector<int>& p, size_t& i, int& index, uint32_t& rgb)
{
    if (i + 1 < p.size() && p[i + 1] == 5 && i + 2 < p.size()) {
        index = p[i + 2];
        rgb = 0;
        // Stops on the last parameter used, since the caller's loop adds one more.
        i += 2;
    } else if (i + 1 < p.size() && p[i + 1] == 2 && i + 4 < p.size()) {
        index = -2;
        rgb = static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 8 |
              static_cast<uint32_t>(p[i + 4]);
        i += 4;
    } else {
        // An incomplete or unknown form drops the rest of the sequence, so that its numbers are
        // not taken for attributes.
        i = p.size();
    }
}

// Changes only what the parameters name; the rest of the pen stays as earlier sequences left it.
void apply_sgr(vt_cell& pen, std::string_view params)
{
    const std::vector<int> p = sgr_params(params);
    for (size_t i = 0; i < p.size(); ++i) {
        const int n = p[i];
        if (n == 0) {
            pen = vt_cell{};
        } else if (n == 1) {
            pen.bold = true;
        } else if (n == 22) {
            pen.bold = false;
        } else if (n == 4) {
            pen.underline = true;
        } else if (n == 24) {
            pen.underline = false;
        } else if (n == 5) {
            pen.blink = true;
        } else if (n == 25) {
            pen.blink = false;
        } else if (n == 7) {
            pen.reverse = true;
        } else if (n == 27) {
            pen.reverse = false;
        } else if (n >= 30 && n <= 37) {
            pen.fg = n - 30;
        } else if (n >= 90 && n <= 97) {
            pen.fg = n - 90 + 8;
        } else if (n == 39) {
            pen.fg = -1;
        } else if (n >= 40 && n <= 47) {
            pen.bg = n - 40;
        } else if (n >= 100 && n <= 107) {
            pen.bg = n - 100 + 8;
        } else if (n == 49) {
            pen.bg = -1;
        } else if (n == 38) {
            extended_colour(p, i, pen.fg, pen.fg_rgb);
        } else if (n == 48) {
            extended_colour(p, i, pen.bg, pen.bg_rgb);
        } else if (n == 58) {
            // The colour is thrown away but its parameters must be consumed: in 58;5;1 the 5 and 1
            // would otherwise turn on blink and bold.
            int ignored_index = 0;
            uint32_t ignored_rgb = 0;
            extended_colour(p, i, ignored_index, ignored_rgb);  // underline colour
        }
    }
}

bool blank(char32_t c) { return c == U' ' || c == U'\u00a0' || c == 0; }

struct look {
    int fg, bg;
    uint32_t fg_rgb, bg_rgb;
};

// The colours as they appear: a reversed cell with fg 1 on bg 7 equals a plain one with fg 7 on bg
// 1.
look seen(const vt_cell& c)
{
    look l{c.fg, c.bg, c.fg_rgb, c.bg_rgb};
    if (c.reverse) {
        std::swap(l.fg, l.bg);
        std::swap(l.fg_rgb, l.bg_rgb);
    }
    return l;
}

// The RGB values count only when the index is -2. A palette colour may carry a stale one, as SGR
// 31 after 38;2;r;g;b sets the index alone.
bool same_colour(int a, uint32_t a_rgb, int b, uint32_t b_rgb) { return a == b && (a != -2 || a_rgb == b_rgb); }

std::string colour_name(int index, uint32_t rgb)
{
    char buf[24];
    if (index == -1)
        return "default";
    if (index == -2)
        std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb));
    else
        std::snprintf(buf, sizeof buf, "%d", index);
    return buf;
}

// Names the colours after reverse video, the same ones the comparison uses.
std::string describe(const vt_cell& c)
{
    const look l = seen(c);
    std::string s = "'" + vt_utf8(c.ch) + "' fg " + colour_name(l.fg, l.fg_rgb) + " bg " + colour_name(l.bg, l.bg_rgb);
    if (c.bold)
        s += " bold";
    if (c.blink)
        s += " blink";
    if (c.underline)
        s += " underline";
    return s;
}

}  // namespace

// Colours start as unknown in each row; a builder that knows them raises the counts.
screen_grid::screen_grid(int r, int c)
    : rows(r), cols(c), cells(static_cast<size_t>(r * c)), coloured(static_cast<size_t>(r), 0)
{
}

std::string screen_grid::text(int y) const
{
    std::string s;
    // An unwritten cell (0) becomes a space, so columns keep their places. A no-break space stays
    // itself and is not trimmed at the end.
    for (int x = 1; x <= cols; ++x)
        s += vt_utf8(blank(at(x, y).ch) && at(x, y).ch != U'\u00a0' ? U' ' : at(x, y).ch);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

screen_grid grid_of(const vt_screen& v)
{
    screen_grid g(v.rows(), v.cols());
    for (int y = 1; y <= g.rows; ++y) {
        for (int x = 1; x <= g.cols; ++x)
            g.at(x, y) = v.cell(x, y);
        g.coloured[static_cast<size_t>(y - 1)] = g.cols;
    }
    g.has_cursor = g.has_cursor_shape = true;
    g.cursor = v.cursor();
    return g;
}

screen_grid grid_of_sgr_dump(std::string_view dump, int rows, int cols)
{
    screen_grid g(rows, cols);
    vt_cell pen;
    int x = 1, y = 1;
    size_t i = 0;
    while (i < dump.size() && y <= rows) {
        const char b = dump[i];
        if (b == '\n') {
            // x is one past the last character: after "abc" it is 4, and 3 cells have known
            // colours. The pen is left alone, as attributes run on into the next row.
            g.coloured[static_cast<size_t>(y - 1)] = x - 1;
            ++y;
            x = 1;
            ++i;
            continue;
        }
        if (b == '\x1b') {
            // CSI: parameters, intermediates, a final byte; SGR is the one kept.
            if (i + 1 < dump.size() && dump[i + 1] == '[') {
                size_t j = i + 2;
                while (j < dump.size() && static_cast<unsigned char>(dump[j]) >= 0x20 &&
                       static_cast<unsigned char>(dump[j]) <= 0x3f)
                    ++j;
                if (j < dump.size() && dump[j] == 'm')
                    apply_sgr(pen, dump.substr(i + 2, j - i - 2));
                i = j + 1;
            } else if (i + 1 < dump.size() && dump[i + 1] == ']') {
                // OSC (a hyperlink): up to BEL or ST.
                size_t j = i + 2;
                while (j < dump.size() && dump[j] != '\a' && !(dump[j] == '\x1b' && j + 1 < dump.size() && dump[j + 1] == '\\'))
                    ++j;
                // BEL is one byte, ST two. Without a terminator i lands past the end, which ends
                // the outer loop.
                i = j < dump.size() && dump[j] == '\a' ? j + 1 : j + 2;
            } else {
                i += 2;
            }
            continue;
        }
        const char32_t c = next_char(dump, i);
        if (x <= cols) {
            vt_cell cell = pen;
            cell.ch = c;
            g.at(x, y) = cell;
        }
        ++x;
    }
    // A last row without a newline is counted here; after a final newline x is 1 and nothing is
    // left to do.
    if (y <= rows && x > 1)
        g.coloured[static_cast<size_t>(y - 1)] = x - 1;
    // x runs on past the last column for overlong rows, so the counts are cut to the width.
    for (int& n : g.coloured)
        n = std::min(n, cols);
    return g;
}

screen_grid grid_of_low_bytes(std::string_view text, int rows, int cols)
{
    screen_grid g(rows, cols);
    g.low_bytes = true;
    int x = 1, y = 1;
    for (char b : text) {
        if (y > rows)
            break;
        if (b == '\n') {
            ++y;
            x = 1;
            continue;
        }
        // The cast keeps bytes from 80h up positive: E9h has to become U+00E9, not a sign-extended
        // value.
        if (x <= cols)
            g.at(x, y).ch = static_cast<unsigned char>(b);
        ++x;
    }
    return g;
}

std::vector<std::string> grid_differences(const screen_grid& want, const screen_grid& got, size_t max)
{
    std::vector<std::string> out;
    // Once max lines are in, a single "..." marks that more followed, and later notes are dropped.
    auto note = [&](const std::string& s) {
        if (out.size() < max)
            out.push_back(s);
        else if (out.size() == max)
            out.push_back("...");
    };
    // The loops below index both grids by want's size, so differing sizes end the comparison here.
    if (want.rows != got.rows || want.cols != got.cols) {
        note("size " + std::to_string(want.cols) + "x" + std::to_string(want.rows) + " against " +
             std::to_string(got.cols) + "x" + std::to_string(got.rows));
        return out;
    }
    for (int y = 1; y <= want.rows; ++y) {
        const int coloured = std::min(want.coloured[static_cast<size_t>(y - 1)], got.coloured[static_cast<size_t>(y - 1)]);
        for (int x = 1; x <= want.cols; ++x) {
            const vt_cell& a = want.at(x, y);
            const vt_cell& b = got.at(x, y);
            // Only got's low_bytes is looked at, so a grid of low bytes has to be passed as got. A
            // wanted U+2554 then matches 54h, 'T'.
            bool same = got.low_bytes ? (blank(a.ch) ? blank(b.ch) : (a.ch & 0xff) == b.ch)
                                      : (blank(a.ch) ? blank(b.ch) : a.ch == b.ch);
            if (same && x <= coloured) {
                const look la = seen(a), lb = seen(b);
                // Background and underline show on a blank cell too; foreground, bold and blink
                // are compared only where there is a character.
                same = same_colour(la.bg, la.bg_rgb, lb.bg, lb.bg_rgb) && a.underline == b.underline;
                if (!blank(a.ch))
                    same = same && same_colour(la.fg, la.fg_rgb, lb.fg, lb.fg_rgb) && a.bold == b.bold &&
                           a.blink == b.blink;
            }
            if (!same)
                note("row " + std::to_string(y) + " column " + std::to_string(x) + ": " + describe(a) + ", got " +
                     describe(b));
        }
    }
    // At most one cursor line comes out: visibility first, then position, then shape, the last two
    // only for a visible cursor.
    if (want.has_cursor && got.has_cursor) {
        if (want.cursor.visible != got.cursor.visible)
            note(std::string("cursor ") + (want.cursor.visible ? "shown" : "hidden") + ", got " +
                 (got.cursor.visible ? "shown" : "hidden"));
        else if (want.cursor.visible && (want.cursor.x != got.cursor.x || want.cursor.y != got.cursor.y))
            note("cursor at column " + std::to_string(want.cursor.x) + " row " + std::to_string(want.cursor.y) +
                 ", got column " + std::to_string(got.cursor.x) + " row " + std::to_string(got.cursor.y));
        else if (want.cursor.visible && want.has_cursor_shape && got.has_cursor_shape &&
                 want.cursor.shape != got.cursor.shape)
            note("cursor shape " + std::to_string(want.cursor.shape) + " (1 block, 2 underline, 3 bar), got " +
                 std::to_string(got.cursor.shape));
    }
    return out;
}

std::string grid_dump(const screen_grid& g)
{
    std::string s;
    for (int y = 1; y <= g.rows; ++y) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d|", y);
        s += num + g.text(y) + "\n";
    }
    return s;
}
