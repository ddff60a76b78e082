// The frame encoder. Works row by row, left to right, keeping track of the
// terminal's cursor and SGR state so that every move and attribute change
// is the shortest that does the job. Before the rows are drawn, blocks of
// rows that moved up or down are scrolled into place; before a row is drawn,
// a tail that moved sideways is shifted with ICH/DCH when that is cheaper.
#include "platform/frame.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

const char frame_small_notice[] = "Terminal too small: 80x25 needed";

namespace {

constexpr uint8_t blank_attr = 0x07;
constexpr uint8_t notice_attr = 0x70;
constexpr int max_shift = 16;  // widest sideways shift of a row's tail tried

uint32_t make_cell(uint8_t ch, uint8_t attr)
{
    if (ch == 0)
        ch = ' ';  // 00h shows blank, like a space
    return ch | static_cast<uint32_t>(attr) << 8;
}
uint8_t cell_ch(uint32_t c) { return c & 0xFF; }
uint8_t cell_attr(uint32_t c) { return (c >> 8) & 0xFF; }
bool is_blank(uint32_t c) { return c != frame_unknown && cell_ch(c) == ' '; }

// DOS colour order (blue bit 0, red bit 2) to ANSI order (red bit 0, blue bit 2).
int ansi(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

void add_num(std::string& s, int n)
{
    char buf[12];
    int len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0)
        s += buf[--len];
}

std::string csi(int n, char final)
{
    std::string s = "\x1b[";
    add_num(s, n);
    s += final;
    return s;
}

// A count parameter: 1 is the default and can be left out.
std::string csi_count(int n, char final)
{
    if (n == 1)
        return std::string("\x1b[") + final;
    return csi(n, final);
}

int glyph_len(uint8_t ch)
{
    char buf[4];
    return cp437_utf8(ch, buf);
}

// How colours go out: SGR 30-37/90-97 and 40-47; the Linux console's 8
// colours with bold for bright; or 24-bit RGB in the VGA palette.
enum class colour_set { ansi16, linux8, rgb };

struct geometry {
    term_kind kind;
    colour_set colours;
    int rows, cols;  // the terminal
    int w, h;        // the drawn area
    bool small;      // smaller than 80x25: the notice row, no scrolling or shifting
};

// The part of the terminal state that drawing changes.
struct pen {
    int x, y;  // 0-based; -1 unknown
    int sgr;   // -1 unknown
};

colour_set colours_for(const frame_terminal& t)
{
    if (t.kind == term_kind::linux_console)
        return colour_set::linux8;
    return t.truecolor ? colour_set::rgb : colour_set::ansi16;
}

// The VGA palette, in DOS colour order.
constexpr uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// "38;2;r;g;b" or "48;2;r;g;b" for DOS colour c.
void add_rgb(std::string& s, int base, int c)
{
    const uint32_t rgb = vga_palette[c & 15];
    add_num(s, base);
    s += ";2;";
    add_num(s, static_cast<int>(rgb >> 16));
    s += ';';
    add_num(s, static_cast<int>((rgb >> 8) & 0xFF));
    s += ';';
    add_num(s, static_cast<int>(rgb & 0xFF));
}

// The SGR parameters of a foreground (base 30) or background (base 40).
void add_colour(std::string& s, colour_set cs, int base, int c)
{
    if (cs == colour_set::rgb)
        add_rgb(s, base + 8, c);
    else if (cs == colour_set::ansi16 && (c & 8))
        add_num(s, base + 60 + ansi(c & 7));
    else
        add_num(s, base + ansi(c & 7));
}

std::string sgr_seq(colour_set cs, int from, int to)
{
    if (from == to)
        return {};
    const int fg = to & 0x0F, bg = (to >> 4) & 7;
    std::string full = "\x1b[0";
    if (cs == colour_set::linux8 && (fg & 8))
        full += ";1";
    if (to & 0x80)
        full += ";5";
    full += ';';
    add_colour(full, cs, 30, fg);
    full += ';';
    add_colour(full, cs, 40, bg);
    full += 'm';
    if (from < 0)
        return full;

    std::string part;
    auto next = [&] { part += part.empty() ? "\x1b[" : ";"; };
    const int old_fg = from & 0x0F;
    if (cs != colour_set::linux8) {
        if (old_fg != fg) {
            next();
            add_colour(part, cs, 30, fg);
        }
    } else {
        if ((old_fg & 8) != (fg & 8)) {
            next();
            add_num(part, (fg & 8) ? 1 : 22);
        }
        if ((old_fg & 7) != (fg & 7)) {
            next();
            add_colour(part, cs, 30, fg & 7);
        }
    }
    if (((from >> 4) & 7) != bg) {
        next();
        add_colour(part, cs, 40, bg);
    }
    if ((from & 0x80) != (to & 0x80)) {
        next();
        add_num(part, (to & 0x80) ? 5 : 25);
    }
    part += 'm';
    return part.size() < full.size() ? part : full;
}

std::string cup(int x, int y)
{
    if (x == 0 && y == 0)
        return "\x1b[H";
    std::string s = "\x1b[";
    add_num(s, y + 1);
    if (x > 0) {
        s += ';';
        add_num(s, x + 1);
    }
    s += 'H';
    return s;
}

const std::string& shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

// The shortest way from the pen's position to (x, y). Line feeds and
// reverse index are safe: no scrolling region is set while rows are drawn,
// and they never start at the screen's bottom or top edge here.
std::string move_seq(const pen& p, int x, int y)
{
    std::string best = cup(x, y);
    if (p.x < 0 || p.y < 0)
        return best;
    if (p.x == x && p.y == y)
        return {};
    std::string horiz;
    if (x == 0) {
        if (p.x != 0)
            horiz.assign(1, '\r');
    } else if (x < p.x) {
        const int n = p.x - x;
        horiz = shorter(n <= 3 ? std::string(n, '\b') : csi(n, 'D'), csi(x + 1, 'G'));
    } else if (x > p.x) {
        horiz = shorter(csi_count(x - p.x, 'C'), csi(x + 1, 'G'));
    }
    std::string vert;
    if (y > p.y) {
        const int n = y - p.y;
        vert = shorter(n <= 3 ? std::string(n, '\n') : csi(n, 'B'), csi(y + 1, 'd'));
    } else if (y < p.y) {
        const int n = p.y - y;
        vert = shorter(n == 1 ? std::string("\x1bM") : csi(n, 'A'), csi(y + 1, 'd'));
    }
    std::string rel = vert + horiz;
    return rel.size() < best.size() ? rel : best;
}

// Writes cell c at column x of row y, where the pen stands.
void put_cell(const geometry& g, int x, uint32_t c, uint32_t* have, pen& p, std::string& out)
{
    const uint8_t a = cell_attr(c);
    out += sgr_seq(g.colours, p.sgr, a);
    p.sgr = a;
    char buf[4];
    out.append(buf, cp437_utf8(cell_ch(c), buf));
    have[x] = c;
    // At the terminal's last column the cursor stays put (autowrap is off);
    // trust nothing there.
    p.x = x + 1 >= g.cols ? -1 : x + 1;
}

// Brings the pen to column x of row y: by a cursor move, or by writing again
// the unchanged cells between, whichever is shorter.
void goto_cell(const geometry& g, int y, int x, const uint32_t* want, uint32_t* have, pen& p, std::string& out)
{
    if (p.x == x && p.y == y)
        return;
    std::string mv = move_seq(p, x, y);
    if (p.y == y && p.x >= 0 && p.x < x) {
        size_t cost = 0;
        int sgr = p.sgr;
        bool ok = true;
        for (int i = p.x; i < x && ok; ++i) {
            if (have[i] != want[i]) {
                ok = false;
                break;
            }
            const uint8_t a = cell_attr(want[i]);
            cost += sgr_seq(g.colours, sgr, a).size() + glyph_len(cell_ch(want[i]));
            sgr = a;
            ok = cost < mv.size();
        }
        if (ok) {
            for (int i = p.x; i < x; ++i)
                put_cell(g, i, want[i], have, p, out);
            return;
        }
    }
    out += mv;
    p.x = x;
    p.y = y;
}

// Draws the cells of row y that differ; have becomes want.
void encode_row(const geometry& g, int y, const uint32_t* want, uint32_t* have, pen& p, std::string& out)
{
    const int w = g.w;
    auto next_diff = [&](int from) {
        while (from < w && have[from] == want[from])
            ++from;
        return from;
    };
    int x = next_diff(0);
    while (x < w) {
        goto_cell(g, y, x, want, have, p, out);
        const uint32_t c = want[x];
        int run = 1;
        while (x + run < w && want[x + run] == c)
            ++run;
        int last = x;  // the last cell of the run that differs
        for (int i = x; i < x + run; ++i)
            if (have[i] != want[i])
                last = i;

        if (is_blank(c)) {
            // Erase a run of blanks instead of writing spaces when shorter.
            const uint8_t a = cell_attr(c);
            const bool to_end = x + run == w;
            // EL also clears what lies right of the drawn area, in the
            // background colour: only where that is black or nothing.
            const bool el_ok = to_end && (g.cols == w || (a & 0x70) == 0);
            const std::string clear = el_ok ? std::string("\x1b[K") : csi_count(run, 'X');
            const int move_after = next_diff(x + run) < w ? 3 : 0;
            if (static_cast<int>(clear.size()) + move_after < last - x + 1) {
                out += sgr_seq(g.colours, p.sgr, a);
                p.sgr = a;
                out += clear;
                for (int i = x; i < x + run; ++i)
                    have[i] = want[i];
                x = next_diff(x + run);
                continue;
            }
        } else if (g.kind == term_kind::xterm && last > x && glyph_len(cell_ch(c)) == 1) {
            // Repeat one glyph with REP when shorter. Only ASCII: tmux
            // repeats nothing else and the row would be left half drawn.
            const int repeats = last - x;
            const std::string rep = csi_count(repeats, 'b');
            if (static_cast<int>(rep.size()) < repeats * glyph_len(cell_ch(c))) {
                put_cell(g, x, c, have, p, out);
                out += rep;
                for (int i = x + 1; i <= last; ++i)
                    have[i] = want[i];
                p.x = last + 1 >= g.cols ? -1 : last + 1;
                x = next_diff(last + 1);
                continue;
            }
        }
        put_cell(g, x, c, have, p, out);
        x = next_diff(x + 1);
    }
}

// After an ICH on a terminal wider than the drawn area, the cells pushed
// past column 80 are erased again.
void clear_pushed(const geometry& g, int y, int count, pen& p, std::string& out)
{
    std::string mv = move_seq(p, g.w, y);
    out += mv;
    p.x = g.w;
    p.y = y;
    if (p.sgr < 0 || (p.sgr & 0x70) != 0) {
        const int a = p.sgr < 0 ? blank_attr : (p.sgr & 0x0F);
        out += sgr_seq(g.colours, p.sgr, a);
        p.sgr = a;
    }
    out += csi_count(count, 'X');
}

// Draws row y, first shifting its tail sideways (ICH/DCH) when that makes
// the whole row cheaper.
void encode_row_best(const geometry& g, int y, const uint32_t* want, uint32_t* have, pen& p, std::string& out)
{
    const int w = g.w;
    int first = 0;
    while (first < w && have[first] == want[first])
        ++first;
    if (first == w)
        return;
    if (g.small) {
        encode_row(g, y, want, have, p, out);
        return;
    }

    struct attempt {
        uint32_t cells[screen_columns];
        pen p;
        std::string out;
    };
    // shift > 0: insert that many cells at `first`; < 0: delete that many.
    auto run = [&](int shift, attempt& a) {
        std::memcpy(a.cells, have, sizeof a.cells);
        a.p = p;
        a.out.clear();
        if (shift != 0) {
            const int d = shift > 0 ? shift : -shift;
            a.out += move_seq(a.p, first, y);
            a.p.x = first;
            a.p.y = y;
            if (shift > 0) {
                for (int i = w - 1; i >= first + d; --i)
                    a.cells[i] = have[i - d];
                for (int i = first; i < first + d; ++i)
                    a.cells[i] = frame_unknown;
                a.out += csi_count(d, '@');
            } else {
                for (int i = first; i < w - d; ++i)
                    a.cells[i] = have[i + d];
                for (int i = w - d; i < w; ++i)
                    a.cells[i] = frame_unknown;
                a.out += csi_count(d, 'P');
            }
        }
        encode_row(g, y, want, a.cells, a.p, a.out);
        if (shift > 0 && g.cols > w)
            clear_pushed(g, y, shift, a.p, a.out);
    };

    attempt best, trial;
    run(0, best);
    for (int d = 1; d <= max_shift && first + d < w; ++d) {
        for (int shift : {d, -d}) {
            // Worth a try when the next cells match the old ones shifted:
            // after an insert the tail from first + d on is the old tail
            // from first; after a delete the tail from first is the old
            // tail from first + d.
            const int from = shift > 0 ? first + d : first;
            int n = 0;
            bool ok = true;
            for (int i = from; i < w && n < 3; ++i, ++n) {
                const int src = i - shift;
                if (src < 0 || src >= w || want[i] != have[src]) {
                    ok = false;
                    break;
                }
            }
            if (!ok || n == 0)
                continue;
            run(shift, trial);
            if (trial.out.size() < best.out.size())
                std::swap(best, trial);
        }
    }
    std::memcpy(have, best.cells, sizeof best.cells);
    p = best.p;
    out += best.out;
}

// --- rows that moved up or down --------------------------------------------

// Roughly the bytes that take row `have` to row `want`: a move to each run
// of changed cells (short gaps of unchanged cells are written through, as
// the row encoder does), the cells, and one erase for blanks that reach the
// end of the row.
int row_estimate(const geometry& g, const uint32_t* want, const uint32_t* have)
{
    constexpr int move_cost = 4, erase_cost = 3;
    int blank_from = g.w;  // from here to the end of the row all is blank
    while (blank_from > 0 && is_blank(want[blank_from - 1]))
        --blank_from;
    int cost = 0;
    int x = 0;
    while (x < g.w) {
        if (have[x] == want[x]) {
            ++x;
            continue;
        }
        const int start = x;
        int end = x;  // one past the last changed cell
        while (x < g.w) {
            if (have[x] != want[x]) {
                end = ++x;
                continue;
            }
            int gap = 0;
            while (x + gap < g.w && have[x + gap] == want[x + gap])
                ++gap;
            if (gap >= move_cost || x + gap == g.w)
                break;
            x += gap;
        }
        cost += move_cost;
        if (end > blank_from)
            cost += std::max(0, blank_from - start) + erase_cost;
        else
            cost += end - start;
        x = end;
    }
    return cost;
}

bool rows_equal(const geometry& g, const uint32_t* a, const uint32_t* b)
{
    return std::memcmp(a, b, sizeof(uint32_t) * g.w) == 0;
}

std::string scroll_seq(const geometry& g, int top, int bottom, int count, bool down)
{
    std::string s;
    const bool whole = top == 0 && bottom == g.rows - 1;
    if (!whole) {
        s += "\x1b[";
        add_num(s, top + 1);
        s += ';';
        add_num(s, bottom + 1);
        s += 'r';
    }
    if (g.kind == term_kind::linux_console) {
        // No SU/SD there: insert or delete lines at the region's top.
        s += cup(0, top);
        s += csi_count(count, down ? 'L' : 'M');
    } else {
        s += csi_count(count, down ? 'T' : 'S');
    }
    if (!whole)
        s += "\x1b[r";
    return s;
}

// Scrolls blocks of rows that moved into place, as long as that saves bytes.
void scroll_rows(const geometry& g, uint32_t (*want)[screen_columns], uint32_t (*have)[screen_columns], pen& p,
                 std::string& out)
{
    static const uint32_t unknown_row[screen_columns] = {
#define U8 frame_unknown, frame_unknown, frame_unknown, frame_unknown, frame_unknown, frame_unknown, frame_unknown, frame_unknown
        U8, U8, U8, U8, U8, U8, U8, U8, U8, U8
#undef U8
    };
    const int h = g.h;
    for (int round = 0; round < 4; ++round) {
        int best_gain = 0, best_top = 0, best_bottom = 0, best_k = 0;
        bool best_down = false;
        for (int k = 1; k < h; ++k) {
            for (bool down : {true, false}) {
                int y = 0;
                while (y < h) {
                    auto src = [&](int row) { return down ? row - k : row + k; };
                    auto matches = [&](int row) {
                        const int s = src(row);
                        return s >= 0 && s < h && rows_equal(g, want[row], have[s]);
                    };
                    if (!matches(y)) {
                        ++y;
                        continue;
                    }
                    const int a = y;
                    while (y < h && matches(y))
                        ++y;
                    const int b = y - 1;
                    const int top = down ? a - k : a;
                    const int bottom = down ? b : b + k;
                    int before = 0, after = 0;
                    for (int r = top; r <= bottom; ++r) {
                        before += row_estimate(g, want[r], have[r]);
                        const bool vacated = down ? r < a : r > b;
                        if (vacated)
                            after += row_estimate(g, want[r], unknown_row);
                    }
                    const int overhead = static_cast<int>(scroll_seq(g, top, bottom, k, down).size()) + 4;
                    const int gain = before - after - overhead;
                    if (gain > best_gain) {
                        best_gain = gain;
                        best_top = top;
                        best_bottom = bottom;
                        best_k = k;
                        best_down = down;
                    }
                }
            }
        }
        if (best_gain <= 0)
            return;
        if (g.cols > g.w && (p.sgr < 0 || (p.sgr & 0x70) != 0)) {
            // New lines come in the background colour, right of the drawn
            // area too: keep that black.
            const int a = p.sgr < 0 ? blank_attr : (p.sgr & 0x0F);
            out += sgr_seq(g.colours, p.sgr, a);
            p.sgr = a;
        }
        out += scroll_seq(g, best_top, best_bottom, best_k, best_down);
        if (!(best_top == 0 && best_bottom == g.rows - 1) || g.kind == term_kind::linux_console)
            p.x = p.y = -1;  // the cursor goes home after DECSTBM; trust nothing
        const int k = best_k;
        if (best_down) {
            for (int r = best_bottom; r >= best_top + k; --r)
                std::memcpy(have[r], have[r - k], sizeof have[r]);
            for (int r = best_top; r < best_top + k; ++r)
                std::memcpy(have[r], unknown_row, sizeof have[r]);
        } else {
            for (int r = best_top; r <= best_bottom - k; ++r)
                std::memcpy(have[r], have[r + k], sizeof have[r]);
            for (int r = best_bottom - k + 1; r <= best_bottom; ++r)
                std::memcpy(have[r], unknown_row, sizeof have[r]);
        }
    }
}

// --- the cursor ---------------------------------------------------------------

// The cursor's look from its scan lines, as one of the shapes a video BIOS
// program sets: an underline (a quarter of the cell or less), a lower half
// block, or a full block (more than three quarters). The cell is as tall as
// the end line says: 8, 14 or 16 lines. Terminals of the xterm kind have no
// half block: it shows as a block. The Linux console has one of its own
// sizes for each (2 underline, 4 lower half, 6 block).
int shape_code(term_kind kind, int start, int end)
{
    const int height = end - start + 1;
    const int cell = end <= 7 ? 8 : end <= 13 ? 14 : 16;
    const bool underline = 4 * height <= cell;
    const bool full = 4 * height > 3 * cell;
    if (kind == term_kind::xterm)
        return underline ? 3 : 1;  // blinking underline, blinking block
    return underline ? 2 : full ? 6 : 4;
}

std::string shape_seq(term_kind kind, int code)
{
    std::string s = "\x1b[";
    if (kind == term_kind::linux_console) {
        s += '?';
        add_num(s, code);
        s += 'c';
    } else {
        add_num(s, code);
        s += " q";
    }
    return s;
}

// Rows scrolled into place, then every row drawn; or, where that comes out
// shorter, the screen cleared (ED) and only the cells that are not blank
// drawn: a view shifted sideways or a page of short lines blanks most rows.
void encode_changes(const geometry& g, uint32_t (*want)[screen_columns], frame_terminal& t, pen& p, std::string& out)
{
    int changed_rows = 0;
    for (int y = 0; y < g.h; ++y)
        changed_rows += !rows_equal(g, want[y], t.cells[y]);

    std::string kept;
    pen kept_pen = p;
    uint32_t kept_cells[screen_rows][screen_columns];
    std::memcpy(kept_cells, t.cells, sizeof kept_cells);
    scroll_rows(g, want, kept_cells, kept_pen, kept);
    for (int y = 0; y < g.h; ++y)
        encode_row_best(g, y, want[y], kept_cells[y], kept_pen, kept);

    // The clear is worth a try only where many rows change. ED blanks the
    // whole terminal in the background colour in force: beside the drawn
    // area that must be black.
    int clear_attr = -1;
    if (changed_rows >= screen_rows / 3) {
        int count[256] = {};
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                if (cell_ch(want[y][x]) == ' ')
                    ++count[cell_attr(want[y][x])];
        int most = 0;
        for (int a = 0; a < 256; ++a)
            if (count[a] > most) {
                most = count[a];
                clear_attr = a;
            }
        if (clear_attr >= 0 && (g.cols > g.w || g.rows > g.h) && (clear_attr & 0x70) != 0)
            clear_attr = -1;
    }
    if (clear_attr >= 0) {
        std::string cleared = sgr_seq(g.colours, p.sgr, clear_attr) + "\x1b[2J";
        pen cleared_pen = p;
        cleared_pen.sgr = clear_attr;
        uint32_t cleared_cells[screen_rows][screen_columns];
        for (auto& row : cleared_cells)
            for (auto& c : row)
                c = make_cell(' ', static_cast<uint8_t>(clear_attr));
        for (int y = 0; y < g.h && cleared.size() < kept.size(); ++y)
            encode_row_best(g, y, want[y], cleared_cells[y], cleared_pen, cleared);
        if (cleared.size() < kept.size()) {
            std::memcpy(t.cells, cleared_cells, sizeof cleared_cells);
            p = cleared_pen;
            out += cleared;
            return;
        }
    }
    std::memcpy(t.cells, kept_cells, sizeof kept_cells);
    p = kept_pen;
    out += kept;
}

}  // namespace

void frame_reset(frame_terminal& t, term_kind kind, int rows, int cols)
{
    t.kind = kind;
    t.rows = rows > 0 ? rows : screen_rows;
    t.cols = cols > 0 ? cols : screen_columns;
    t.valid = false;
    for (auto& row : t.cells)
        for (auto& c : row)
            c = frame_unknown;
    t.cursor_x = t.cursor_y = -1;
    t.sgr = -1;
    t.shape = -1;
    t.shown = -1;
}

void frame_encode(frame_terminal& t, const uint8_t* video, const con_cursor& cursor, std::string& out)
{
    geometry g;
    g.kind = t.kind;
    g.colours = colours_for(t);
    g.rows = t.rows > 0 ? t.rows : screen_rows;
    g.cols = t.cols > 0 ? t.cols : screen_columns;
    g.w = std::min(g.cols, screen_columns);
    g.h = std::min(g.rows, screen_rows);
    g.small = g.w < screen_columns || g.h < screen_rows;

    uint32_t want[screen_rows][screen_columns];
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const uint8_t* c = &video[(y * screen_columns + x) * 2];
            want[y][x] = make_cell(c[0], c[1]);
        }
    if (g.small) {
        const int len = static_cast<int>(sizeof frame_small_notice) - 1;
        for (int x = 0; x < g.w; ++x)
            want[g.h - 1][x] = make_cell(x < len ? static_cast<uint8_t>(frame_small_notice[x]) : ' ', notice_attr);
    }

    pen p{t.cursor_x, t.cursor_y, t.sgr};
    if (!t.valid) {
        out += sgr_seq(g.colours, -1, blank_attr);
        out += "\x1b[2J";
        p.sgr = blank_attr;
        for (auto& row : t.cells)
            for (auto& c : row)
                c = make_cell(' ', blank_attr);
        t.valid = true;
        t.shape = -1;
        t.shown = -1;
        for (int y = 0; y < g.h; ++y)
            encode_row_best(g, y, want[y], t.cells[y], p, out);
    } else if (g.small) {
        for (int y = 0; y < g.h; ++y)
            encode_row_best(g, y, want[y], t.cells[y], p, out);
    } else {
        encode_changes(g, want, t, p, out);
    }

    const int cx = cursor.x - 1, cy = cursor.y - 1;
    const bool visible = cursor.visible && cx >= 0 && cy >= 0 && cx < g.w && cy < g.h && !(g.small && cy == g.h - 1);
    if (visible) {
        if (p.x != cx || p.y != cy) {
            out += move_seq(p, cx, cy);
            p.x = cx;
            p.y = cy;
        }
        const int code = shape_code(g.kind, cursor.start_line, cursor.end_line);
        if (t.shape != code) {
            out += shape_seq(g.kind, code);
            t.shape = code;
        }
        if (t.shown != 1) {
            out += "\x1b[?25h";
            t.shown = 1;
        }
    } else if (t.shown != 0) {
        out += "\x1b[?25l";
        t.shown = 0;
    }
    t.cursor_x = p.x;
    t.cursor_y = p.y;
    t.sgr = p.sgr;
}
