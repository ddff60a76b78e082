// The frame encoder. Works row by row, left to right, keeping track of the
// terminal's cursor and SGR state so that every move and attribute change
// is the shortest that does the job. Before the rows are drawn, blocks of
// rows that moved up or down are scrolled into place; before a row is drawn,
// a tail that moved sideways is shifted with ICH/DCH when that is cheaper.
#include "platform/frame.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

const char frame_small_notice[] = "Terminal too small: 80x25 needed";

namespace {

constexpr uint8_t blank_attr = 0x07;
constexpr uint8_t notice_attr = 0x70;
constexpr int max_shift = 16;  // widest sideways shift of a row's tail tried

frame_cell make_cell(uint8_t ch, uint8_t attr)
{
    // 00h shows blank, like a space. (Without a branch, so that a screen
    // of cells converts in vector instructions.)
    return static_cast<frame_cell>((ch | (ch == 0 ? 0x20u : 0u)) | static_cast<unsigned>(attr) << 8);
}
uint8_t cell_ch(frame_cell c) { return c & 0xFF; }
uint8_t cell_attr(frame_cell c) { return (c >> 8) & 0xFF; }
bool is_blank(frame_cell c) { return cell_ch(c) == ' '; }  // an unknown cell's character is 00h

// DOS colour order (blue bit 0, red bit 2) to ANSI order (red bit 0, blue bit 2).
int ansi(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

// The bytes of a frame, appended in place to the caller's string: grown
// ahead in large steps, so that a byte costs a compare and a store. Its
// size counts the bytes that were in the string before.
class frame_out {
public:
    explicit frame_out(std::string& s) : s_(s), n_(s.size())
    {
        s_.resize(n_ + 512);
        p_ = s_.data();
        cap_ = s_.size();
    }
    ~frame_out() { s_.resize(n_); }
    frame_out(const frame_out&) = delete;
    frame_out& operator=(const frame_out&) = delete;

    [[gnu::hot]] frame_out& operator+=(char c)
    {
        if (n_ == cap_)
            grow(1);
        p_[n_++] = c;
        return *this;
    }
    template <size_t N>
    [[gnu::hot]] frame_out& operator+=(const char (&text)[N])
    {
        append(text, N - 1);
        return *this;
    }
    [[gnu::hot]] void append(const char* bytes, size_t n)
    {
        std::memcpy(room(n), bytes, n);
        n_ += n;
    }
    [[gnu::hot]] void append(size_t count, char c)
    {
        std::memset(room(count), c, count);
        n_ += count;
    }
    // Space for n more bytes, written through the pointer and then taken
    // with commit.
    char* room(size_t n)
    {
        if (cap_ - n_ < n)
            grow(n);
        return p_ + n_;
    }
    void commit(size_t n) { n_ += n; }
    size_t size() const { return n_; }
    // Back to an earlier size.
    void resize(size_t n) { n_ = n; }
    void erase(size_t at, size_t n)
    {
        std::memmove(p_ + at, p_ + at + n, n_ - at - n);
        n_ -= n;
    }

private:
    void grow(size_t n)
    {
        s_.resize(std::max(2 * cap_, n_ + n));
        p_ = s_.data();
        cap_ = s_.size();
    }
    std::string& s_;
    char* p_;
    size_t n_, cap_;
};

// Every sequence is appended to the output where it goes. Where only its
// length matters (to choose between ways), it is counted instead: the
// sequences are written for either kind of Out, frame_out or byte_count.
struct byte_count {
    size_t n = 0;
    [[gnu::hot]] byte_count& operator+=(char)
    {
        ++n;
        return *this;
    }
    template <size_t N>
    [[gnu::hot]] byte_count& operator+=(const char (&)[N])
    {
        n += N - 1;
        return *this;
    }
};

// Numbers here are rows, columns, counts and colour levels: mostly short.
// A loop, not a chain of compares that the compiler copies into every
// length it works out.
int digits(int n)
{
    int d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}

template <class Out>
[[gnu::hot]] void add_num(Out& s, int n)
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

[[gnu::hot]] void add_csi(frame_out& s, int n, char final)
{
    s += "\x1b[";
    add_num(s, n);
    s += final;
}
int csi_len(int n) { return 3 + digits(n); }

// A count parameter: 1 is the default and can be left out.
[[gnu::hot]] void add_csi_count(frame_out& s, int n, char final)
{
    if (n == 1) {
        s += "\x1b[";
        s += final;
    } else {
        add_csi(s, n, final);
    }
}
int csi_count_len(int n) { return n == 1 ? 3 : csi_len(n); }

// Code page 437 shows the printable ASCII characters as themselves.
bool is_ascii(uint8_t ch) { return ch >= 0x20 && ch < 0x7F; }

int glyph_len(uint8_t ch)
{
    if (is_ascii(ch))
        return 1;
    char buf[4];
    return cp437_utf8(ch, buf);
}

void add_glyph(frame_out& out, uint8_t ch)
{
    if (is_ascii(ch)) {
        out += static_cast<char>(ch);
        return;
    }
    char buf[4];
    out.append(buf, static_cast<size_t>(cp437_utf8(ch, buf)));
}

// How colours go out: SGR 30-37/90-97 and 40-47; the Linux console's 8
// colours with bold for bright; or 24-bit RGB in the VGA palette.
enum class colour_set { ansi16, linux8, rgb };

struct geometry {
    term_kind kind;
    colour_set colours;
    bool erases_in_colour, repeats;
    int rows, cols;  // the terminal
    int w, h;        // the drawn area
    bool small;      // smaller than 80x25: the notice row, no scrolling or shifting
};

bool rows_equal(const geometry& g, const frame_cell* a, const frame_cell* b)
{
    return std::memcmp(a, b, sizeof(frame_cell) * g.w) == 0;
}

constexpr frame_cell every_bit = 0xFFFF;

// The scans below go eight cells a step where they can, as two words of
// four cells: blank tails are long.
uint64_t four_cells(const frame_cell* a)
{
    uint64_t v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
constexpr uint64_t in_each_cell = 0x0001000100010001ull;

// Nonzero where one of the eight cells from a, masked, is not c (c masked
// already).
uint64_t eight_differ(const frame_cell* a, frame_cell c, frame_cell mask)
{
    const uint64_t m = mask * in_each_cell, cs = c * in_each_cell;
    return ((four_cells(a) & m) ^ cs) | ((four_cells(a + 4) & m) ^ cs);
}

// One past the end of the run of cells equal to c that starts at `from`
// (w at most).
int run_end(const frame_cell* row, int from, int w, frame_cell c)
{
    int x = from;
    while (x + 8 <= w && eight_differ(row + x, c, every_bit) == 0)
        x += 8;
    while (x < w && row[x] == c)
        ++x;
    return x;
}

// Where the run of cells that end the row and are c, masked, begins.
[[gnu::hot]] int tail_start(const frame_cell* row, int w, frame_cell c, frame_cell mask)
{
    int x = w;
    while (x >= 8 && eight_differ(row + x - 8, c, mask) == 0)
        x -= 8;
    while (x > 0 && (row[x - 1] & mask) == c)
        --x;
    return x;
}

// The last cell of from..to-1 where the rows differ; `from` when none does.
int last_difference(const frame_cell* a, const frame_cell* b, int from, int to)
{
    int x = to;
    for (; x - 8 >= from; x -= 8)
        if (((four_cells(a + x - 8) ^ four_cells(b + x - 8)) | (four_cells(a + x - 4) ^ four_cells(b + x - 4))) != 0)
            break;
    while (x > from + 1 && a[x - 1] == b[x - 1])
        --x;
    return std::max(x - 1, from);
}

// Where the run of cells equal to the last one ends the row: from there
// to w every cell is row[w - 1].
int uniform_tail(const frame_cell* row, int w) { return w == 0 ? 0 : tail_start(row, w, row[w - 1], every_bit); }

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
template <class Out>
void add_rgb(Out& s, int base, int c)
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
template <class Out>
void add_colour(Out& s, colour_set cs, int base, int c)
{
    if (cs == colour_set::rgb)
        add_rgb(s, base + 8, c);
    else if (cs == colour_set::ansi16 && (c & 8))
        add_num(s, base + 60 + ansi(c & 7));
    else
        add_num(s, base + ansi(c & 7));
}

// The SGR that sets every attribute at once.
template <class Out>
void add_sgr_full(Out& s, colour_set cs, int to)
{
    const int fg = to & 0x0F, bg = (to >> 4) & 7;
    s += "\x1b[0";
    if (cs == colour_set::linux8 && (fg & 8))
        s += ";1";
    if (to & 0x80)
        s += ";5";
    s += ';';
    add_colour(s, cs, 30, fg);
    s += ';';
    add_colour(s, cs, 40, bg);
    s += 'm';
}

// The SGR that changes only what differs between the attributes.
template <class Out>
void add_sgr_part(Out& s, colour_set cs, int from, int to)
{
    const int fg = to & 0x0F, bg = (to >> 4) & 7;
    bool first = true;
    auto next = [&] {
        if (first)
            s += "\x1b[";
        else
            s += ';';
        first = false;
    };
    const int old_fg = from & 0x0F;
    if (cs != colour_set::linux8) {
        if (old_fg != fg) {
            next();
            add_colour(s, cs, 30, fg);
        }
    } else {
        if ((old_fg & 8) != (fg & 8)) {
            next();
            add_num(s, (fg & 8) ? 1 : 22);
        }
        if ((old_fg & 7) != (fg & 7)) {
            next();
            add_colour(s, cs, 30, fg & 7);
        }
    }
    if (((from >> 4) & 7) != bg) {
        next();
        add_colour(s, cs, 40, bg);
    }
    if ((from & 0x80) != (to & 0x80)) {
        next();
        add_num(s, (to & 0x80) ? 5 : 25);
    }
    s += 'm';
}

// The shorter of the two (-1: the attribute in force is unknown).
bool sgr_part_shorter(colour_set cs, int from, int to)
{
    if (from < 0)
        return false;
    byte_count full, part;
    add_sgr_full(full, cs, to);
    add_sgr_part(part, cs, from, to);
    return part.n < full.n;
}

[[gnu::hot]] void add_sgr(frame_out& out, colour_set cs, int from, int to)
{
    if (from == to)
        return;
    if (sgr_part_shorter(cs, from, to))
        add_sgr_part(out, cs, from, to);
    else
        add_sgr_full(out, cs, to);
}

[[gnu::hot]] size_t sgr_len(colour_set cs, int from, int to)
{
    if (from == to)
        return 0;
    byte_count b;
    if (sgr_part_shorter(cs, from, to))
        add_sgr_part(b, cs, from, to);
    else
        add_sgr_full(b, cs, to);
    return b.n;
}

void add_cup(frame_out& s, int x, int y)
{
    if (x == 0 && y == 0) {
        s += "\x1b[H";
        return;
    }
    s += "\x1b[";
    add_num(s, y + 1);
    if (x > 0) {
        s += ';';
        add_num(s, x + 1);
    }
    s += 'H';
}
int cup_len(int x, int y) { return x == 0 && y == 0 ? 3 : 3 + digits(y + 1) + (x > 0 ? 1 + digits(x + 1) : 0); }

// A cursor move: CUP, or a vertical part and then a horizontal one.
enum class step : uint8_t { none, cr, bs, cub, cha, cuf, lf, cud, vpa, ri, cuu };
struct move {
    bool cup = true;
    step vert = step::none, horiz = step::none;
    int x = 0, y = 0, dx = 0, dy = 0;  // the target; the distances
    int len = 0;
};

// The shortest way from the pen's position to (x, y). Line feeds and
// reverse index are safe: no scrolling region is set while rows are drawn,
// and they never start at the screen's bottom or top edge here. Of two
// ways as short, the first tried is taken.
[[gnu::hot]] move plan_move(const pen& p, int x, int y)
{
    move m;
    m.x = x;
    m.y = y;
    m.len = cup_len(x, y);
    if (p.x < 0 || p.y < 0)
        return m;
    if (p.x == x && p.y == y) {
        m.cup = false;
        m.len = 0;
        return m;
    }
    int horiz = 0;
    if (x == 0) {
        if (p.x != 0) {
            m.horiz = step::cr;
            horiz = 1;
        }
    } else if (x < p.x) {
        m.dx = p.x - x;
        const int back = m.dx <= 3 ? m.dx : csi_len(m.dx);
        const int cha = csi_len(x + 1);
        m.horiz = cha < back ? step::cha : m.dx <= 3 ? step::bs : step::cub;
        horiz = std::min(cha, back);
    } else if (x > p.x) {
        m.dx = x - p.x;
        const int forward = csi_count_len(m.dx);
        const int cha = csi_len(x + 1);
        m.horiz = cha < forward ? step::cha : step::cuf;
        horiz = std::min(cha, forward);
    }
    int vert = 0;
    if (y > p.y) {
        m.dy = y - p.y;
        const int down = m.dy <= 3 ? m.dy : csi_len(m.dy);
        const int vpa = csi_len(y + 1);
        m.vert = vpa < down ? step::vpa : m.dy <= 3 ? step::lf : step::cud;
        vert = std::min(vpa, down);
    } else if (y < p.y) {
        m.dy = p.y - y;
        const int up = m.dy == 1 ? 2 : csi_len(m.dy);
        const int vpa = csi_len(y + 1);
        m.vert = vpa < up ? step::vpa : m.dy == 1 ? step::ri : step::cuu;
        vert = std::min(vpa, up);
    }
    if (vert + horiz < m.len) {
        m.cup = false;
        m.len = vert + horiz;
    }
    return m;
}

[[gnu::hot]] void add_move(frame_out& out, const move& m)
{
    if (m.cup) {
        add_cup(out, m.x, m.y);
        return;
    }
    switch (m.vert) {
    case step::lf: out.append(static_cast<size_t>(m.dy), '\n'); break;
    case step::cud: add_csi(out, m.dy, 'B'); break;
    case step::ri: out += "\x1bM"; break;
    case step::cuu: add_csi(out, m.dy, 'A'); break;
    case step::vpa: add_csi(out, m.y + 1, 'd'); break;
    default: break;
    }
    switch (m.horiz) {
    case step::cr: out += '\r'; break;
    case step::bs: out.append(static_cast<size_t>(m.dx), '\b'); break;
    case step::cub: add_csi(out, m.dx, 'D'); break;
    case step::cuf: add_csi_count(out, m.dx, 'C'); break;
    case step::cha: add_csi(out, m.x + 1, 'G'); break;
    default: break;
    }
}

[[gnu::hot]] void add_move(frame_out& out, const pen& p, int x, int y) { add_move(out, plan_move(p, x, y)); }

// Writes cell c at column x of row y, where the pen stands.
[[gnu::hot]] void put_cell(const geometry& g, int x, frame_cell c, frame_cell* have, pen& p, frame_out& out)
{
    const uint8_t a = cell_attr(c);
    if (p.sgr != a) {
        add_sgr(out, g.colours, p.sgr, a);
        p.sgr = a;
    }
    add_glyph(out, cell_ch(c));
    have[x] = c;
    // At the terminal's last column the cursor stays put (autowrap is off);
    // trust nothing there.
    p.x = x + 1 >= g.cols ? -1 : x + 1;
}

// Eight cells at a time, as vectors of 16-bit lanes; a comparison gives
// each lane all ones where it holds.
using eight_cells = frame_cell __attribute__((vector_size(16)));
using lane_mask = int16_t __attribute__((vector_size(16)));

eight_cells load_eight(const frame_cell* a)
{
    eight_cells v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

bool no_lane(lane_mask v)
{
    uint64_t w[2];
    std::memcpy(w, &v, sizeof w);
    return (w[0] | w[1]) == 0;
}

// Bit i set where lane i is (on a little-endian machine, where lane 0 is
// the lowest 16 bits of the first word).
unsigned lane_bits(lane_mask v)
{
    uint64_t w[2];
    std::memcpy(w, &v, sizeof w);
    // Each lane's lowest bit moved up to bits 48 to 51 by one multiply.
    constexpr uint64_t lows = 0x0001000100010001ull, gather = 0x0001000200040008ull;
    return static_cast<unsigned>(((w[0] & lows) * gather) >> 48 | ((w[1] & lows) * gather) >> 48 << 4);
}

// The eight cells from want, over have, that put_plain_cells writes as they
// are, one after another: every one printable ASCII in attribute attr_bits,
// none changed that starts a run of four equal cells, no four unchanged
// ones in a row, and the eighth changed. Reads want up to 11 cells on.
bool eight_plain(const frame_cell* want, const frame_cell* have, frame_cell attr_bits)
{
    const eight_cells w0 = load_eight(want), w1 = load_eight(want + 1), w2 = load_eight(want + 2),
                      w3 = load_eight(want + 3);
    const eight_cells h0 = load_eight(have), h1 = load_eight(have + 1), h2 = load_eight(have + 2),
                      h3 = load_eight(have + 3);
    const eight_cells chars = (w0 & 0xFF) - 0x20;
    const lane_mask not_plain = ((w0 & 0xFF00) != attr_bits) | (chars >= 0x5F);
    const lane_mask same = w0 == h0;
    const lane_mask starts_run = ~same & (w1 == w0) & (w2 == w0) & (w3 == w0);
    // Four unchanged from lanes 0 to 3; from lane 4 on they would reach past the eighth.
    const lane_mask four_same = same & (w1 == h1) & (w2 == h2) & (w3 == h3) & lane_mask{-1, -1, -1, -1, 0, 0, 0, 0};
    return no_lane(not_plain | starts_run | four_same) && want[7] != have[7];
}

// Writes the cells from x on, eight at a time while eight_plain holds;
// returns the column it stopped at. Out of line: most frames have a few
// cells to write, and the rows' own code stays short.
[[gnu::noinline]] int put_eights(const frame_cell* want, frame_cell* have, int x, int w, frame_cell attr_bits,
                                 char*& to)
{
    while (x + 11 <= w && eight_plain(want + x, have + x, attr_bits)) {
        using eight_chars = char __attribute__((vector_size(8)));
        const eight_chars chars = __builtin_convertvector(load_eight(want + x), eight_chars);
        std::memcpy(to, &chars, sizeof chars);
        to += 8;
        std::copy_n(want + x, 8, have + x);
        x += 8;
    }
    return x;
}

// The first cell from `from` on (w at most) where the rows differ, from
// one that does not.
[[gnu::noinline]] int next_change(const frame_cell* want, const frame_cell* have, int from, int w)
{
    while (from + 8 <= w && no_lane(load_eight(have + from) != load_eight(want + from)))
        from += 8;
    while (from < w && have[from] == want[from])
        ++from;
    return from;
}

// From column x on, where the pen stands: the changed cells in the pen's
// attribute that are printable ASCII and start runs of at most 3 equal
// cells, and between them gaps of at most 3 unchanged such cells, written
// in one piece. encode_row writes each of those cells as it is (too few to
// erase or repeat), one at a time, and writes such a gap again rather than
// move over it (a move takes 3 bytes or more, CUF of 2 to 9 takes 4).
// Returns the column after them.
int put_plain_cells(const geometry& g, int x, const frame_cell* want, frame_cell* have, pen& p, frame_out& out)
{
    const int w = g.w, from = x;
    if (x >= w)
        return x;
    char* const start = out.room(static_cast<size_t>(w - x));
    char* to = start;
    const uint32_t attr_bits = static_cast<uint32_t>(p.sgr) << 8;
    auto plain = [&](frame_cell c) { return (c & ~0xFFu) == attr_bits && (c & 0xFF) >= ' ' && (c & 0xFF) < 0x7F; };
    // A page of new text is mostly such cells: eight at a time where the
    // cell-by-cell rules below would write all eight. Every cell is plain,
    // no changed one starts a run of four, and the eighth changed, so any
    // gap in between ends inside the eight and is shorter than four.
    int scalar_until = p.sgr < 0 ? w : x;  // after eight that did not pass, the next eight go one by one
    while (x < w) {
        // (Where the eighth is unchanged, as after most single keys, the
        // eight cannot pass: no call.)
        if (x >= scalar_until && x + 11 <= w && want[x + 7] != have[x + 7]) {
            x = put_eights(want, have, x, w, static_cast<frame_cell>(p.sgr << 8), to);
            scalar_until = x + 8;
            if (x >= w)
                break;
        }
        const frame_cell c = want[x];
        if (c == have[x]) {
            int gap = 1;
            while (gap <= 3 && x + gap < w && want[x + gap] == have[x + gap])
                ++gap;
            if (gap > 3 || x + gap == w)
                break;
            bool ok = true;
            for (int i = x; i < x + gap && ok; ++i)
                ok = plain(want[i]);
            if (!ok)
                break;
            for (int i = x; i < x + gap; ++i)
                *to++ = static_cast<char>(want[i] & 0xFF);
            x += gap;
            continue;
        }
        if (!plain(c) || (x + 3 < w && want[x + 1] == c && want[x + 2] == c && want[x + 3] == c))
            break;
        *to++ = static_cast<char>(c & 0xFF);
        have[x] = c;
        ++x;
    }
    out.commit(static_cast<size_t>(to - start));
    if (x > from)
        p.x = x >= g.cols ? -1 : x;
    return x;
}

// Brings the pen to column x of row y: by a cursor move, or by writing again
// the unchanged cells between, whichever is shorter.
void goto_cell(const geometry& g, int y, int x, const frame_cell* want, frame_cell* have, pen& p, frame_out& out)
{
    if (p.x == x && p.y == y)
        return;
    const move mv = plan_move(p, x, y);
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
            cost += sgr_len(g.colours, sgr, a) + glyph_len(cell_ch(want[i]));
            sgr = a;
            ok = cost < static_cast<size_t>(mv.len);
        }
        if (ok) {
            for (int i = p.x; i < x; ++i)
                put_cell(g, i, want[i], have, p, out);
            return;
        }
    }
    add_move(out, mv);
    p.x = x;
    p.y = y;
}

// Draws the cells of row y that differ; have becomes want. Stops, the row
// half drawn, once out reaches limit.
[[gnu::hot]]
void encode_row(const geometry& g, int y, const frame_cell* want, frame_cell* have, pen& p, frame_out& out,
                size_t limit = SIZE_MAX)
{
    const int w = g.w;
    auto next_diff = [&](int from) {
        return from < w && have[from] != want[from] ? from : next_change(want, have, from, w);
    };
    int x = next_diff(0);
    while (x < w && out.size() < limit) {
        if (p.x != x || p.y != y)
            goto_cell(g, y, x, want, have, p, out);
        if (const int after = put_plain_cells(g, x, want, have, p, out); after > x) {
            x = next_diff(after);
            continue;
        }
        const frame_cell c = want[x];
        if (!is_blank(c) && (x + 1 == w || want[x + 1] != c)) {
            // A cell that starts no run: nothing to erase or repeat.
            put_cell(g, x, c, have, p, out);
            x = next_diff(x + 1);
            continue;
        }
        const int run = run_end(want, x + 1, w, c) - x;
        const int last = last_difference(want, have, x, x + run);  // the last cell of the run that differs

        if (is_blank(c) && g.erases_in_colour) {
            // Erase a run of blanks instead of writing spaces when shorter.
            const uint8_t a = cell_attr(c);
            const bool to_end = x + run == w;
            // EL also clears what lies right of the drawn area, in the
            // background colour: only where that is black or nothing.
            const bool el_ok = to_end && (g.cols == w || (a & 0x70) == 0);
            const int clear_len = el_ok ? 3 : csi_count_len(run);
            const int move_after = next_diff(x + run) < w ? 3 : 0;
            if (clear_len + move_after < last - x + 1) {
                add_sgr(out, g.colours, p.sgr, a);
                p.sgr = a;
                if (el_ok)
                    out += "\x1b[K";
                else
                    add_csi_count(out, run, 'X');
                std::copy(want + x, want + x + run, have + x);
                x = next_diff(x + run);
                continue;
            }
        } else if (g.kind == term_kind::xterm && g.repeats && !is_blank(c) && last > x &&
                   glyph_len(cell_ch(c)) == 1) {
            // Repeat one glyph with REP when shorter. Only ASCII: tmux
            // repeats nothing else and the row would be left half drawn.
            const int repeats = last - x;
            if (csi_count_len(repeats) < repeats * glyph_len(cell_ch(c))) {
                put_cell(g, x, c, have, p, out);
                add_csi_count(out, repeats, 'b');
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
void clear_pushed(const geometry& g, int y, int count, pen& p, frame_out& out)
{
    add_move(out, p, g.w, y);
    p.x = g.w;
    p.y = y;
    if (p.sgr < 0 || (p.sgr & 0x70) != 0) {
        const int a = p.sgr < 0 ? blank_attr : (p.sgr & 0x0F);
        add_sgr(out, g.colours, p.sgr, a);
        p.sgr = a;
    }
    add_csi_count(out, count, 'X');
}

// Draws row y, first shifting its tail sideways (ICH/DCH) when that makes
// the whole row cheaper. Once out reaches limit the row may be left half
// drawn: a caller that passes a limit throws away what it got then.
[[gnu::hot]]
void encode_row_best(const geometry& g, int y, const frame_cell* want, frame_cell* have, pen& p, frame_out& out,
                     size_t limit = SIZE_MAX)
{
    const int w = g.w;
    if (rows_equal(g, want, have))
        return;
    int first = 0;
    while (have[first] == want[first])
        ++first;
    if (g.small) {
        encode_row(g, y, want, have, p, out);
        return;
    }

    // The shifts worth a try, in the order tried: where the next cells
    // match the old ones shifted. After an insert the tail from first + d
    // on is the old tail from first; after a delete the tail from first is
    // the old tail from first + d.
    int shifts[2 * max_shift];
    int tries = 0;
    // The cells compared: up to 3 from `from`, inside the row, the old one
    // at src inside it too.
    auto shifted_matches = [&](int from, int src) {
        for (int j = 0; j < 3 && from + j < w; ++j)
            if (src + j >= w || want[from + j] != have[src + j])
                return false;
        return true;
    };
    const frame_cell want_first = want[first], have_first = have[first];
    // Bit d - 1 where shift d can start a match: the cell it brings to
    // `first` is the one wanted there. Sixteen cells at a time where the
    // row has them.
    static_assert(max_shift == 16);
    unsigned inserts = 0, deletes = 0;
    if (std::endian::native == std::endian::little && first + max_shift < w) {
        inserts = lane_bits(load_eight(want + first + 1) == have_first) |
                  lane_bits(load_eight(want + first + 9) == have_first) << 8;
        deletes = lane_bits(load_eight(have + first + 1) == want_first) |
                  lane_bits(load_eight(have + first + 9) == want_first) << 8;
    } else {
        for (int d = 1; d <= max_shift && first + d < w; ++d) {
            inserts |= static_cast<unsigned>(want[first + d] == have_first) << (d - 1);
            deletes |= static_cast<unsigned>(have[first + d] == want_first) << (d - 1);
        }
    }
    for (unsigned both = inserts | deletes; both != 0; both &= both - 1) {
        const int d = std::countr_zero(both) + 1;
        if ((inserts >> (d - 1) & 1) && shifted_matches(first + d, first))
            shifts[tries++] = d;
        if ((deletes >> (d - 1) & 1) && shifted_matches(first, first + d))
            shifts[tries++] = -d;
    }
    if (tries == 0) {
        encode_row(g, y, want, have, p, out, limit);
        return;
    }

    // Each attempt is appended to out; the shortest stays.
    struct attempt {
        frame_cell cells[screen_columns];
        pen p;
    };
    // The cells ICH inserts, and those DCH brings in at the row's end, are
    // blanks in the colours in force where the terminal erases in colour
    // (DCH's only where the drawn area is as wide as the terminal: else
    // they come from the columns right of it); else unknown.
    const bool erased_in = g.erases_in_colour && p.sgr >= 0;
    const frame_cell inserted = erased_in ? make_cell(' ', static_cast<uint8_t>(p.sgr)) : frame_unknown;
    const frame_cell pulled_in = erased_in && g.cols == w ? inserted : frame_unknown;
    // shift > 0: insert that many cells at `first`; < 0: delete that many.
    auto run = [&](int shift, attempt& a, size_t until) {
        std::memcpy(a.cells, have, sizeof a.cells);
        a.p = p;
        if (shift != 0) {
            const int d = shift > 0 ? shift : -shift;
            add_move(out, a.p, first, y);
            a.p.x = first;
            a.p.y = y;
            if (shift > 0) {
                for (int i = w - 1; i >= first + d; --i)
                    a.cells[i] = have[i - d];
                for (int i = first; i < first + d; ++i)
                    a.cells[i] = inserted;
                add_csi_count(out, d, '@');
            } else {
                for (int i = first; i < w - d; ++i)
                    a.cells[i] = have[i + d];
                for (int i = w - d; i < w; ++i)
                    a.cells[i] = pulled_in;
                add_csi_count(out, d, 'P');
            }
        }
        encode_row(g, y, want, a.cells, a.p, out, until);
        if (shift > 0 && g.cols > w)
            clear_pushed(g, y, shift, a.p, out);
    };

    // Fewer bytes than this cannot make a shifted attempt: the move to
    // `first`, the ICH or DCH, and a byte at least for each run of equal
    // cells of want that has a cell to draw (a glyph, an erase or a REP
    // starts it; each covers cells of one run). Counting stops at `enough`.
    const int move_len = plan_move(p, first, y).len;
    auto shifted_floor = [&](int shift, size_t enough) {
        const int d = shift > 0 ? shift : -shift;
        size_t bytes = static_cast<size_t>(move_len + csi_count_len(d));
        bool counted = false;  // the run of the cell before has been counted
        for (int i = first; i < w && bytes < enough; ++i) {
            const int src = i - shift;
            const bool moved_in = shift > 0 ? i >= first + d : src < w;  // else the shift brought it in
            const bool draw = moved_in ? want[i] != have[src] : want[i] != (shift > 0 ? inserted : pulled_in);
            if (i > first && want[i] != want[i - 1])
                counted = false;
            if (draw && !counted) {
                ++bytes;
                counted = true;
            }
        }
        return bytes;
    };

    // The shortest attempt stays; of equal ones, the first in the order
    // above (the row as it is, then the shifts). A shift under which eight
    // cells or the rest of the row match goes first: the row's tail moved,
    // as after a typed character, and the row as it is then stops after a
    // few cells. An attempt that reaches the length to beat is cut short:
    // it cannot win.
    auto long_match = [&](int shift) {
        const int from = shift > 0 ? first + shift : first, src = shift > 0 ? first : first - shift;
        for (int j = 0; j < 8 && from + j < w; ++j)
            if (src + j >= w || want[from + j] != have[src + j])
                return false;
        return true;
    };
    int lead = 0;  // the attempt that goes first, in the order above: 0 the row as it is, i + 1 shift i
    for (int i = 0; i < tries && lead == 0; ++i)
        if (long_match(shifts[i]))
            lead = i + 1;
    const auto shift_of = [&](int rank) { return rank == 0 ? 0 : shifts[rank - 1]; };
    const size_t best_at = out.size();
    attempt best, trial;
    run(shift_of(lead), best, limit);
    size_t best_len = out.size() - best_at;
    int best_rank = lead;
    for (int rank = 0; rank <= tries; ++rank) {
        if (rank == lead)
            continue;
        // An attempt before the best in the order wins a tie.
        const size_t beat = best_len + (rank < best_rank ? 1 : 0);
        if (rank > 0 && shifted_floor(shifts[rank - 1], beat) >= beat)
            continue;
        const size_t trial_at = out.size();
        run(shift_of(rank), trial, trial_at + beat);
        const size_t trial_len = out.size() - trial_at;
        if (trial_len < beat) {
            out.erase(best_at, best_len);
            best_len = trial_len;
            best_rank = rank;
            std::swap(best, trial);
        } else {
            out.resize(trial_at);
        }
    }
    std::memcpy(have, best.cells, sizeof best.cells);
    p = best.p;
}

// --- rows that moved up or down --------------------------------------------

constexpr int move_cost = 4, erase_cost = 3;  // as the row estimates count them

// Where the row's blank tail starts: from here to its end all is blank.
int blank_tail(const geometry& g, const frame_cell* row)
{
    // Only the characters count; an unknown cell's is 00h, no blank.
    return tail_start(row, g.w, ' ', 0xFF);
}

// The blank tails of the rows of want, each worked out when a frame first
// needs it (-1 until then).
struct row_tails {
    int of[screen_rows];
};

int tail_of(const geometry& g, const frame_cell (*want)[screen_columns], row_tails& tails, int y)
{
    int& t = tails.of[y];
    if (t < 0)
        t = blank_tail(g, want[y]);
    return t;
}

// The cells of a row that differ between two rows: bit x of the pair of
// words for cell x, for the w cells of the drawn area.
struct cell_bits {
    uint64_t word[2];
};

// A row's bytes of 0 or 1, one for each cell, as bits.
cell_bits bits_of(const uint8_t* d)
{
    // Eight bytes of 0 or 1 to eight bits, the first byte the lowest.
    const auto eight_bits = [&](int from) {
        uint64_t eight;
        std::memcpy(&eight, d + from, 8);
        return (eight * 0x0102040810204080ull) >> 56;
    };
    static_assert(screen_columns == 80);
    return {{eight_bits(0) | eight_bits(8) << 8 | eight_bits(16) << 16 | eight_bits(24) << 24 | eight_bits(32) << 32 |
                 eight_bits(40) << 40 | eight_bits(48) << 48 | eight_bits(56) << 56,
             eight_bits(64) | eight_bits(72) << 8}};
}

cell_bits differing_cells(const frame_cell* a, const frame_cell* b, int w)
{
    uint8_t d[screen_columns];  // a loop the compiler turns into vector instructions
    for (int x = 0; x < screen_columns; ++x)
        d[x] = a[x] != b[x];
    cell_bits bits = bits_of(d);
    if (w < 64) {
        bits.word[0] &= (uint64_t{1} << w) - 1;
        bits.word[1] = 0;
    } else {
        bits.word[1] &= (uint64_t{1} << (w - 64)) - 1;
    }
    return bits;
}

// The bits moved n cells up the row (toward its end) or down, 0 < n < 64.
cell_bits bits_up(const cell_bits& b, int n) { return {{b.word[0] << n, b.word[1] << n | b.word[0] >> (64 - n)}}; }
cell_bits bits_down(const cell_bits& b, int n) { return {{b.word[0] >> n | b.word[1] << (64 - n), b.word[1] >> n}}; }
cell_bits operator&(const cell_bits& a, const cell_bits& b) { return {{a.word[0] & b.word[0], a.word[1] & b.word[1]}}; }
cell_bits operator|(const cell_bits& a, const cell_bits& b) { return {{a.word[0] | b.word[0], a.word[1] | b.word[1]}}; }
cell_bits operator~(const cell_bits& a) { return {{~a.word[0], ~a.word[1]}}; }
// The bits set. (std::popcount is a call into the compiler's library on
// the CPUs that have no instruction for it, which the programs are built
// for.)
int count(uint64_t v)
{
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}
[[gnu::hot]] int count(const cell_bits& b) { return count(b.word[0]) + count(b.word[1]); }

// The cells left of column n.
cell_bits cells_before(int n)
{
    const auto below = [](int k) { return k <= 0 ? 0 : k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; };
    return {{below(n), below(n - 64)}};
}

// Roughly the bytes that take row `have` to row `want`, whose blank tail
// starts at blank_from: a move to each run of changed cells (short gaps of
// unchanged cells are written through, as the row encoder does), the
// cells, and one erase for blanks that reach the end of the row.
[[gnu::hot]] int row_estimate(const geometry& g, const frame_cell* want, const frame_cell* have, int blank_from)
{
    const cell_bits changed = differing_cells(want, have, g.w);
    // The runs: the changed cells and the gaps between them shorter than a
    // move, a cell of a gap being one with changed cells at most move_cost
    // apart on either side.
    static_assert(move_cost == 4);
    const cell_bits runs = changed |
                           (bits_up(changed, 1) & bits_down(changed, 1)) |  // gaps of 1
                           (bits_up(changed, 1) & bits_down(changed, 2)) |  // gaps of 2
                           (bits_up(changed, 2) & bits_down(changed, 1)) |
                           (bits_up(changed, 1) & bits_down(changed, 3)) |  // gaps of 3
                           (bits_up(changed, 2) & bits_down(changed, 2)) |
                           (bits_up(changed, 3) & bits_down(changed, 1));
    const int moves = move_cost * count(runs & ~bits_up(runs, 1));
    if (!g.erases_in_colour)
        return moves + count(runs);
    // A run that reaches into the blank tail is written up to the tail and
    // erased from there.
    const cell_bits before_tail = cells_before(blank_from);
    const cell_bits last_cells = runs & ~bits_down(runs, 1);
    return moves + count(runs & before_tail) + erase_cost * count(last_cells & ~before_tail);
}

// row_estimate from a row of unknown cells: one run of changed cells, the
// whole row, with an erase for its blank tail.
int fresh_estimate(const geometry& g, int blank_from)
{
    return move_cost + (blank_from < g.w && g.erases_in_colour ? blank_from + erase_cost : g.w);
}

void add_scroll(frame_out& s, const geometry& g, int top, int bottom, int count, bool down)
{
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
        add_cup(s, 0, top);
        add_csi_count(s, count, down ? 'L' : 'M');
    } else {
        add_csi_count(s, count, down ? 'T' : 'S');
    }
    if (!whole)
        s += "\x1b[r";
}

// The length of what add_scroll appends.
[[gnu::hot]] int scroll_len(const geometry& g, int top, int bottom, int count)
{
    const bool whole = top == 0 && bottom == g.rows - 1;
    const int region = whole ? 0 : 2 + digits(top + 1) + 1 + digits(bottom + 1) + 1 + 3;  // set and reset
    const int shift = count == 1 ? 3 : 3 + digits(count);
    if (g.kind == term_kind::linux_console)
        return region + (top == 0 ? 3 : 3 + digits(top + 1)) + shift;  // CUP to the region's top, IL/DL
    return region + shift;
}

// Each drawn row as a number that equal rows share, so that rows of want
// and have are compared by number instead of cell by cell.
void number_rows(const geometry& g, const frame_cell (*want)[screen_columns], const frame_cell (*have)[screen_columns],
                 const bool* differs, int* want_id, int* have_id)
{
    const frame_cell* rows[2 * screen_rows];  // the first row of each number
    uint64_t hashes[2 * screen_rows];
    int n = 0;
    // The numbers by hash, in a table with more than twice as many slots
    // as rows: a row is found in a probe or two.
    constexpr unsigned slots = 128;
    static_assert(slots > 2 * (2 * screen_rows));
    int8_t slot_number[slots];
    std::fill(std::begin(slot_number), std::end(slot_number), int8_t{-1});
    auto number = [&](const frame_cell* row) {
        // Every eighth cell: rows that differ elsewhere are told apart by
        // the comparison.
        uint64_t h = 0xcbf29ce484222325ull;
        for (int x = 0; x < g.w; x += 8)
            h = (h ^ row[x]) * 0x100000001b3ull;
        for (unsigned i = static_cast<unsigned>(h >> 57);; i = (i + 1) % slots) {
            const int k = slot_number[i];
            if (k < 0) {
                slot_number[i] = static_cast<int8_t>(n);
                break;
            }
            if (hashes[k] == h && rows_equal(g, rows[k], row))
                return k;
        }
        rows[n] = row;
        hashes[n] = h;
        return n++;
    };
    for (int y = 0; y < g.h; ++y)
        want_id[y] = number(want[y]);
    for (int y = 0; y < g.h; ++y)
        have_id[y] = differs[y] ? number(have[y]) : want_id[y];  // a row shown already is its want's equal
}

// Some row of want has an equal in another row of have. Rows are first
// told apart by their first four cells, looked up in a table of have's
// (the drawn area is 80 wide here: a small terminal is never scrolled).
bool equal_elsewhere_in(const geometry& g, const frame_cell (*want)[screen_columns],
                        const frame_cell (*have)[screen_columns])
{
    const int h = g.h;
    constexpr unsigned slots = 64;  // more than twice the rows: a probe or two
    static_assert(slots > 2 * screen_rows);
    uint64_t have_key[screen_rows];
    int8_t slot_row[slots];  // a row of have, -1 for none
    std::fill(std::begin(slot_row), std::end(slot_row), int8_t{-1});
    const auto slot_of = [](uint64_t key) { return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 58); };
    for (int s = 0; s < h; ++s) {
        have_key[s] = four_cells(have[s]);
        unsigned i = slot_of(have_key[s]);
        while (slot_row[i] >= 0)
            i = (i + 1) % slots;
        slot_row[i] = static_cast<int8_t>(s);
    }
    for (int r = 0; r < h; ++r) {
        const uint64_t key = four_cells(want[r]);
        for (unsigned i = slot_of(key); slot_row[i] >= 0; i = (i + 1) % slots) {
            const int s = slot_row[i];
            if (have_key[s] == key && s != r && rows_equal(g, have[s], want[r]))
                return true;
        }
    }
    return false;
}

// Scrolls blocks of rows that moved into place, as long as that saves bytes.
// The estimates of a block's rows before and after the scroll are sums over
// rows worked out once a round: each row's estimate as it stands, and from
// scratch (the rows a scroll vacates come in unknown: a terminal that
// erases in the colours in force may fill these lines with them or, as
// kitty does, with its own default colours). Marks in `moved` the rows of
// have that a scroll changed; takes the blank tails of want's rows from
// tails, and adds to it.
[[gnu::hot]]
void scroll_rows(const geometry& g, frame_cell (*want)[screen_columns], frame_cell (*have)[screen_columns],
                 const frame_cell* have_first, const bool* differs, row_tails& tails, bool* moved, pen& p,
                 frame_out& out)
{
    static_assert(frame_unknown == 0);
    static const frame_cell unknown_row[screen_columns] = {};
    const int h = g.h;
    int changed = 0, last_changed = 0;
    for (int r = 0; r < h; ++r)
        if (differs[r]) {
            ++changed;
            last_changed = r;
        }
    if (changed == 0)
        return;
    // The estimates of the rows as they stand, where the bound below works
    // one out: the first round's sums take them from here (-1: not yet).
    int stands[screen_rows];
    std::fill_n(stands, h, -1);
    const int least_overhead = scroll_len(g, 0, g.rows - 1, 1) + 4;
    // What a scroll can save on a row that differs, at most: all of its
    // estimate where it comes to show its equal from elsewhere, else its
    // estimate less the one from scratch, where the scroll vacates it.
    const auto most_saved = [](int now, int fresh, bool equal_elsewhere) {
        return equal_elsewhere ? now : std::max(0, now - fresh);
    };
    if (changed == 1) {
        // A scroll moves rows that are equal, and the rows it vacates include
        // the changed one or, down a chain of equal rows, a copy of what it
        // should show; so it saves at most that row's estimate less its
        // estimate from scratch, and costs at least the shortest scroll.
        const int r = last_changed;
        const int tail = tail_of(g, want, tails, r);
        stands[r] = row_estimate(g, want[r], have[r], tail);
        const int most = stands[r] - fresh_estimate(g, tail);
        if (most <= least_overhead)
            return;
    } else {
        // A block to scroll is a run of rows of want whose equals stand k
        // rows away in have: where no row of want has an equal elsewhere
        // (a view shifted sideways, a page turned), there is none. Looked
        // for only where every row changed: all of want and have is read
        // then anyway.
        if (changed == h && !equal_elsewhere_in(g, want, have))
            return;
        // Every row of a block scrolled either comes to show its equal or
        // is vacated, and a row that does not change saves nothing either
        // way: what the changed rows can save at most is an upper bound on
        // any scroll's gain.
        int most = 0;
        for (int r = 0; r < h && most <= least_overhead; ++r) {
            if (!differs[r])
                continue;
            const int tail = tail_of(g, want, tails, r);
            const int now = stands[r] = row_estimate(g, want[r], have[r], tail);
            bool equal_elsewhere = false;
            for (int s = 0; s < h && !equal_elsewhere; ++s)
                equal_elsewhere = s != r && have_first[s] == want[r][0] && rows_equal(g, have[s], want[r]);
            most += most_saved(now, fresh_estimate(g, tail), equal_elsewhere);
        }
        if (most <= least_overhead)
            return;
    }
    int want_id[screen_rows], have_id[screen_rows];  // a vacated row: -1, equal to no row of want
    number_rows(g, want, have, differs, want_id, have_id);
    // Sums from the top, worked out when a round first finds a block:
    // fresh[r] is the estimate of rows 0..r-1 from scratch (once), now[r]
    // that of the rows as they stand (each round).
    int fresh[screen_rows + 1], now[screen_rows + 1];
    bool fresh_done = false;
    int number_tails[2 * screen_rows];  // the blank tail of each number's rows, once
    std::fill(std::begin(number_tails), std::end(number_tails), -1);
    auto tail = [&](int r) {
        int& t = number_tails[want_id[r]];
        if (t < 0)
            t = tail_of(g, want, tails, r);
        return t;
    };
    for (int round = 0; round < 4; ++round) {
        bool now_done = false;
        auto estimate = [&]() __attribute__((hot)) {  // the GNU form: [[gnu::hot]] cannot name a lambda here
            if (!fresh_done) {
                int by_number[2 * screen_rows];  // equal rows, equal estimates
                std::fill(std::begin(by_number), std::end(by_number), -1);
                fresh[0] = 0;
                for (int r = 0; r < h; ++r) {
                    int& e = by_number[want_id[r]];
                    if (e < 0)
                        e = fresh_estimate(g, tail(r));
                    fresh[r + 1] = fresh[r] + e;
                }
                fresh_done = true;
            }
            now[0] = 0;
            for (int r = 0; r < h; ++r) {
                int e = 0;
                if (have_id[r] < 0)
                    e = fresh[r + 1] - fresh[r];
                else if (have_id[r] != want_id[r])
                    e = round == 0 && stands[r] >= 0 ? stands[r] : row_estimate(g, want[r], have[r], tail(r));
                now[r + 1] = now[r] + e;
            }
            now_done = true;
        };
        // For each distance, the rows of want whose equal stands that far
        // up (scrolled down) or down (scrolled up) in have: runs of them
        // are the blocks to scroll. Only distances with such rows are tried.
        uint32_t have_rows[2 * screen_rows] = {}, want_rows[2 * screen_rows] = {};  // the rows with each number
        for (int r = 0; r < h; ++r) {
            if (have_id[r] >= 0)
                have_rows[have_id[r]] |= 1u << r;
            want_rows[want_id[r]] |= 1u << r;
        }
        if (round > 0) {
            // After a scroll, the bound above again, over the rows still to
            // draw: most often it says no second scroll can pay.
            estimate();
            int most = 0;
            for (int r = 0; r < h && most <= least_overhead; ++r) {
                if (have_id[r] == want_id[r])
                    continue;
                most += most_saved(now[r + 1] - now[r], fresh[r + 1] - fresh[r], have_rows[want_id[r]] != 0);
            }
            if (most <= least_overhead)
                return;
        }
        uint32_t moved_down[screen_rows] = {}, moved_up[screen_rows] = {};
        for (int id = 0; id < 2 * h; ++id) {
            const uint32_t to = want_rows[id], from = have_rows[id];
            if (to == 0 || from == 0)
                continue;
            if ((to & (to - 1)) == 0 && (from & (from - 1)) == 0) {  // one row each
                const int r = std::countr_zero(to), src = std::countr_zero(from);
                if (src < r)
                    moved_down[r - src] |= to;
                else if (src > r)
                    moved_up[src - r] |= to;
                continue;
            }
            // Equal rows by the screenful (blank ones): all distances at once.
            for (int k = 1; k < h; ++k) {
                moved_down[k] |= to & (from << k);
                moved_up[k] |= to & (from >> k);
            }
        }
        int best_gain = 0, best_top = 0, best_bottom = 0, best_k = 0;
        bool best_down = false;
        for (int k = 1; k < h; ++k) {
            for (bool down : {true, false}) {
                // Each run of rows a..b, top to bottom.
                for (uint32_t rows = down ? moved_down[k] : moved_up[k]; rows != 0;) {
                    const int a = std::countr_zero(rows);
                    const int b = a + std::countr_one(rows >> a) - 1;
                    rows &= ~((2u << b) - 1);
                    const int top = down ? a - k : a;
                    const int bottom = down ? b : b + k;
                    if (!now_done)
                        estimate();
                    const int before = now[bottom + 1] - now[top];
                    // What the rows cost now bounds the gain: a block of
                    // rows shown already (blank rows below a short text,
                    // at every distance) is dropped here.
                    if (before - least_overhead <= best_gain)
                        continue;
                    const int after = down ? fresh[a] - fresh[top] : fresh[bottom + 1] - fresh[b + 1];
                    const int overhead = scroll_len(g, top, bottom, k) + 4;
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
            add_sgr(out, g.colours, p.sgr, a);
            p.sgr = a;
        }
        add_scroll(out, g, best_top, best_bottom, best_k, best_down);
        if (!(best_top == 0 && best_bottom == g.rows - 1) || g.kind == term_kind::linux_console)
            p.x = p.y = -1;  // the cursor goes home after DECSTBM; trust nothing
        const int k = best_k;
        for (int r = best_top; r <= best_bottom; ++r)
            moved[r] = true;
        if (best_down) {
            for (int r = best_bottom; r >= best_top + k; --r) {
                std::memcpy(have[r], have[r - k], sizeof have[r]);
                have_id[r] = have_id[r - k];
            }
            for (int r = best_top; r < best_top + k; ++r) {
                std::memcpy(have[r], unknown_row, sizeof have[r]);
                have_id[r] = -1;
            }
        } else {
            for (int r = best_top; r <= best_bottom - k; ++r) {
                std::memcpy(have[r], have[r + k], sizeof have[r]);
                have_id[r] = have_id[r + k];
            }
            for (int r = best_bottom - k + 1; r <= best_bottom; ++r) {
                std::memcpy(have[r], unknown_row, sizeof have[r]);
                have_id[r] = -1;
            }
        }
    }
}

// Sets the first cells kept beside the terminal's cells: of the rows marked
// in `rows`, or of every row.
void note_first_cells(frame_terminal& t, const bool* rows = nullptr)
{
    for (int y = 0; y < screen_rows; ++y)
        if (!rows || rows[y])
            t.first_cells[y] = t.cells[y][0];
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

void add_shape(frame_out& s, term_kind kind, int code)
{
    s += "\x1b[";
    if (kind == term_kind::linux_console) {
        s += '?';
        add_num(s, code);
        s += 'c';
    } else {
        add_num(s, code);
        s += " q";
    }
}

// The first and the last cell whose bit is set, of bits that are not all 0.
int first_bit(const cell_bits& b)
{
    return b.word[0] ? std::countr_zero(b.word[0]) : 64 + std::countr_zero(b.word[1]);
}
int last_bit(const cell_bits& b)
{
    return b.word[1] ? 127 - std::countl_zero(b.word[1]) : 63 - std::countl_zero(b.word[0]);
}

// The cleared screen's floor (below) as the rows go by, and where the pen
// stands after the rows drawn so far, as far as the floor can tell.
constexpr int pen_anywhere = -2, pen_lost = -1, pen_right = 1;  // lost: after the last column; right: past column 0
struct floor_sums {
    size_t bytes = 0;
    int sgr;
    bool first_row = true;
    int pen = pen_anywhere;
};

// The fewest bytes that take the pen into row y at column x from where
// the rows before left it: a line down at least, a return to column 0 as
// well from right of it, a CUP where the pen is lost.
int entry_floor(int pen, int x, int y)
{
    return pen == pen_lost ? cup_len(x, y) : pen == pen_right && x == 0 ? 2 : 1;
}

// Where the pen stands after a row whose last run ends at column last_x:
// right of its glyphs, or lost past the terminal's last column; anywhere
// after a run of blanks (an erase leaves it where the erase began).
int pen_after(const geometry& g, bool glyphs, int last_x)
{
    return !glyphs ? pen_anywhere : last_x + 1 >= g.cols ? pen_lost : pen_right;
}

// What the cleared screen's floor adds for row y, a row of a page of
// text (every cell in one attribute and a printable ASCII character), from
// bits of its cells: each run's glyph; between the first run and the last,
// the first three blanks of each gap; a move into the row; an SGR where
// the attribute changes. The tight floor counts up to four more bytes for
// the cells after a run's first, four blanks of each gap, and the move as
// entry_floor has it. A blank is a cell that is `blank` where masked with
// blank_mask. False, with nothing added, for any other row. One copy for
// the floor's forms, one for the tight one.
template <bool tight>
[[gnu::noinline]] bool plain_row_floor(const geometry& g, int y, const frame_cell* row, frame_cell blank_mask,
                                       frame_cell blank, int* blanks, floor_sums& s, int* first_attr)
{
    static_assert(screen_columns == 80);
    // Loops the compiler turns into vector instructions.
    const frame_cell attr_bits = row[0] & 0xFF00;
    frame_cell other = 0;  // nonzero where a cell is in another attribute or not printable ASCII
    uint8_t blank_bytes[screen_columns], space_bytes[screen_columns], same[screen_columns];
    for (int x = 0; x < screen_columns; ++x) {
        const frame_cell c = row[x];
        const bool printable = static_cast<unsigned>((c & 0xFF) - 0x20) < 0x5F;
        other |= ((c & 0xFF00) ^ attr_bits) | static_cast<frame_cell>(!printable);
        blank_bytes[x] = (c & blank_mask) == blank;
        if constexpr (tight)
            space_bytes[x] = (c & 0xFF) == ' ';
    }
    if (other != 0)
        return false;
    // Each cell against the one left of it, eight at a time; cell 0 has
    // none, and cells 1 to 8 go against 0 to 7 (cell 8 comes twice).
    using eight_bytes = int8_t __attribute__((vector_size(8)));
    same[0] = 0;
    for (int x = 0; x < screen_columns; x += 8) {
        const lane_mask eq =
            x == 0 ? load_eight(row + 1) == load_eight(row) : load_eight(row + x) == load_eight(row + x - 1);
        const eight_bytes ones = __builtin_convertvector(eq & 1, eight_bytes);
        std::memcpy(same + x + (x == 0), &ones, sizeof ones);
    }
    const cell_bits all = cells_before(screen_columns);
    const cell_bits blank_bits = bits_of(blank_bytes), same_bits = bits_of(same);
    // The cells that start a run: not blank, and not the cell left of them.
    const cell_bits starts = ~blank_bits & ~same_bits & all;
    const int attr = cell_attr(row[0]);
    if (blanks)
        blanks[attr] += count(blank_bits);
    if ((starts.word[0] | starts.word[1]) == 0) {
        if (tight && blank_mask != every_bit)
            s.pen = pen_anywhere;  // as below, for a row of blanks in any attribute
        return true;
    }
    const int first = first_bit(starts), last = last_bit(starts);
    const cell_bits inner = ~cells_before(first + 1) & cells_before(last);
    cell_bits far_in_gap = bits_up(blank_bits, 1) & bits_up(blank_bits, 2) & bits_up(blank_bits, 3);
    if constexpr (tight) {
        // A run of glyphs is written or repeated: its next four cells cost
        // a byte each at least. (Spaces that are no blank may be erased at
        // once.)
        const cell_bits repeated = same_bits & ~blank_bits & ~bits_of(space_bytes);
        s.bytes += static_cast<size_t>(count(
            repeated & ~(bits_up(repeated, 1) & bits_up(repeated, 2) & bits_up(repeated, 3) & bits_up(repeated, 4))));
        far_in_gap = far_in_gap & bits_up(blank_bits, 4);
    }
    s.bytes += static_cast<size_t>(count(starts) + count(blank_bits & ~far_in_gap & inner));
    if (!s.first_row)
        s.bytes += static_cast<size_t>(tight ? entry_floor(s.pen, first, y) : 1);
    if (s.first_row && first_attr)
        *first_attr = attr;
    s.first_row = false;
    if (attr != s.sgr) {
        s.bytes += s.sgr < 0 ? 0 : 4;
        s.sgr = attr;
    }
    if constexpr (tight)
        s.pen = pen_after(g, cell_ch(row[last]) != ' ', last_bit(~blank_bits & all));
    return true;
}

// Fewer bytes than this cannot draw the rows over a screen cleared to the
// blank in attribute a. Over it, every run of equal cells that are not that
// blank starts with its glyph, or with an erase, which is longer; between
// runs the pen passes the blanks by writing them or by a move of at least
// 3 bytes; every row but the first is entered by a move; and wherever the
// runs' attribute changes, an SGR of at least 4 bytes goes out. (Shifting a
// row's tail sideways leaves unknown cells: more to draw, never less.)
// The tight floor counts more: in a run of glyphs each of the next four
// cells costs a byte at least (written, or all of them repeated with an
// REP of 4 bytes or more); a move past blanks costs 4 bytes but for one
// cell; and the move into a row is a line down at least, with a return to
// column 0 from right of it, or a CUP where writing the last column lost
// the pen.
// With a -1, a floor for whichever blank the screen is cleared to: every
// blank counts as that blank; and blanks[attribute] counts the blanks of
// each attribute. Counting stops once it reaches `enough` (the counts of
// blanks are then incomplete).
template <bool any_blank, bool tight>
size_t cleared_floor_of(const geometry& g, const frame_cell (*want)[screen_columns], int a, size_t enough, int* blanks,
                        int* first_attr)
{
    const frame_cell blank = make_cell(' ', static_cast<uint8_t>(a));
    floor_sums s;
    s.sgr = a;
    for (int y = 0; y < g.h && s.bytes < enough; ++y) {
        const frame_cell* row = want[y];
        // The cells after the first of the row's last run are all equal to
        // it: they only add blanks, or repeat its glyph, counted at once. A
        // row of a few runs (a blank one, most often) is gone through at
        // once below.
        const int tail = uniform_tail(row, g.w);
        if (tail >= 16 && g.w == screen_columns &&
            plain_row_floor<tight>(g, y, row, any_blank ? 0x00FF : every_bit, any_blank ? frame_cell{' '} : blank,
                                   any_blank ? blanks : nullptr, s, first_attr))
            continue;
        int gap = -1;                       // blanks since the last run; -1 before the first run
        int repeated = 0;                   // cells of the run so far after its first
        int last_x = -1;                    // the last cell of the runs so far
        bool glyphs = false;                // the last run is of glyphs, not spaces
        frame_cell before = frame_unknown;  // the cell left of x; never one of want
        for (int x = 0; x < g.w; before = row[x], ++x) {
            const frame_cell c = row[x];
            const bool is_blank = any_blank ? cell_ch(c) == ' ' : c == blank;
            if (x == tail + 1) {
                if (is_blank) {
                    if constexpr (any_blank)
                        blanks[cell_attr(c)] += g.w - x;
                } else if constexpr (tight) {
                    if (glyphs)
                        s.bytes += static_cast<size_t>(std::clamp(4 - repeated, 0, g.w - x));
                    last_x = g.w - 1;
                }
                break;
            }
            if (is_blank) {
                gap += gap >= 0;
                if constexpr (any_blank)
                    ++blanks[cell_attr(c)];
                continue;
            }
            if constexpr (tight)
                last_x = x;
            if (c == before) {
                if constexpr (tight) {
                    s.bytes += glyphs && repeated < 4;
                    ++repeated;
                }
                continue;
            }
            if constexpr (tight) {
                repeated = 0;
                glyphs = cell_ch(c) != ' ';
            }
            if (gap < 0 && !s.first_row)
                s.bytes += static_cast<size_t>(tight ? entry_floor(s.pen, x, y) : 1);  // the move into the row
            if (s.first_row && first_attr)
                *first_attr = cell_attr(c);
            s.first_row = false;
            s.bytes += static_cast<size_t>(std::min(std::max(gap, 0), tight ? 4 : 3) + glyph_len(cell_ch(c)));
            gap = 0;
            const int attr = cell_attr(c);
            if (attr != s.sgr) {
                s.bytes += s.sgr < 0 ? 0 : 4;
                s.sgr = attr;
            }
        }
        // A row of no runs is not drawn where every cell is the blank; of
        // blanks in other attributes, its erases may leave the pen anywhere.
        if constexpr (tight) {
            if (last_x >= 0)
                s.pen = pen_after(g, glyphs, last_x);
            else if (any_blank)
                s.pen = pen_anywhere;
        }
    }
    return s.bytes;
}

// With a -1, blanks (given then) gets the blanks of each attribute added;
// first_attr, if given, gets the attribute of the first run (-1: none).
// The tight floor counts more of what drawing costs, and costs more.
template <bool tight>
size_t cleared_floor(const geometry& g, const frame_cell (*want)[screen_columns], int a, size_t enough,
                     int* blanks = nullptr, int* first_attr = nullptr)
{
    if (first_attr)
        *first_attr = -1;
    return a >= 0 ? cleared_floor_of<false, tight>(g, want, a, enough, nullptr, first_attr)
                  : cleared_floor_of<true, tight>(g, want, a, enough, blanks, first_attr);
}

// The kept cells: rows scrolled into place, then every row that changed or
// moved drawn on the terminal's cells. Stops once out reaches limit, the
// cells then half drawn.
[[gnu::hot]]
void draw_kept(const geometry& g, frame_cell (*want)[screen_columns], const bool* differs, row_tails& tails,
               frame_terminal& t, pen& p, frame_out& out, size_t limit)
{
    // A row that neither changed nor was scrolled is shown already.
    bool moved[screen_rows] = {};
    scroll_rows(g, want, t.cells, t.first_cells, differs, tails, moved, p, out);
    for (int y = 0; y < g.h && out.size() < limit; ++y)
        if (differs[y] || moved[y])
            encode_row_best(g, y, want[y], t.cells[y], p, out, limit);
}

constexpr size_t short_kept = 512;  // bytes of kept cells that a count of runs is tried against first

// The cleared screen: ED, then only the cells that are not blank drawn.
// Appends it and returns true where it comes out shorter than `beat` bytes,
// with p as the terminal then stands: it shows all of want then. Else
// leaves out as it was.
// The clear is worth a try only where many rows change. ED blanks the whole
// terminal in the background colour in force: beside the drawn area that
// must be black.
[[gnu::hot]]
bool draw_cleared(const geometry& g, const frame_cell (*want)[screen_columns], int changed_rows, size_t beat, pen& p,
                  frame_out& out)
{
    constexpr size_t clear_len = 4;  // ED, and an SGR before it
    if (changed_rows < screen_rows / 3 || !g.erases_in_colour || clear_len >= beat)
        return false;
    if (beat < short_kept) {
        // Kept cells that came out short (lines moved, a row or two
        // drawn) most often beat it by far: a byte for each run of equal
        // glyphs, which any floor below counts as well, tells in a row or
        // two, with less code run than the floors.
        size_t runs = clear_len;
        for (int y = 0; y < g.h && runs < beat; ++y) {
            const frame_cell* row = want[y];
            runs += !is_blank(row[0]);
            for (int x = 1; x < g.w; ++x)
                runs += !is_blank(row[x]) && row[x] != row[x - 1];
        }
        if (runs >= beat)
            return false;
    }
    int count[256] = {};  // the blanks of each attribute
    int first_attr = -1;  // the first run's attribute
    // Against the kept cells drawn already, the tight floor: where the
    // cleared screen comes within a few bytes of them (a page turned), it
    // most often tells without drawing it that it loses.
    const bool tight = beat != SIZE_MAX;
    const auto floor_of = [&](int a, size_t enough, int* blanks, int* first) {
        return tight ? cleared_floor<true>(g, want, a, enough, blanks, first)
                     : cleared_floor<false>(g, want, a, enough, blanks, first);
    };
    const size_t any_floor = floor_of(-1, beat - clear_len, count, &first_attr);
    if (any_floor + clear_len >= beat)
        return false;
    int clear_attr = -1, most = 0, attrs = 0;  // attrs: how many attributes the blanks have
    // A screen's blanks have few attributes: four counts at a time are
    // passed over where all are zero.
    for (int group = 0; group < 256; group += 4) {
        uint64_t four[2];
        static_assert(sizeof four == 4 * sizeof count[0]);
        std::memcpy(four, &count[group], sizeof four);
        if ((four[0] | four[1]) == 0)
            continue;
        for (int a = group; a < group + 4; ++a) {
            attrs += count[a] > 0;
            if (count[a] > most) {
                most = count[a];
                clear_attr = a;
            }
        }
    }
    if (clear_attr < 0 || ((g.cols > g.w || g.rows > g.h) && (clear_attr & 0x70) != 0))
        return false;
    const size_t start = sgr_len(g.colours, p.sgr, clear_attr) + clear_len;
    if (start >= beat)
        return false;
    // Where every blank has the attribute cleared to, the floor for it
    // counts what the floor for any blank did, but for an SGR before a
    // first run in another attribute.
    const size_t floor = attrs == 1 ? any_floor + (first_attr >= 0 && first_attr != clear_attr ? 4 : 0)
                                    : floor_of(clear_attr, beat - start, nullptr, nullptr);
    if (start + floor >= beat)
        return false;

    const size_t cleared_at = out.size();
    const size_t limit = beat == SIZE_MAX ? SIZE_MAX : cleared_at + beat;
    add_sgr(out, g.colours, p.sgr, clear_attr);
    out += "\x1b[2J";
    pen cleared_pen = p;
    cleared_pen.sgr = clear_attr;
    // Each row is drawn on a cleared row of its own: a row drawn whole
    // shows want's, so the screen's cells need no copy of their own. Once
    // it reaches `beat` it has lost. No sideways shift is tried: shifting
    // a row of blanks only makes some of them unknown.
    frame_cell row[screen_columns];
    for (int y = 0; y < g.h && out.size() < limit; ++y) {
        std::fill_n(row, screen_columns, make_cell(' ', static_cast<uint8_t>(clear_attr)));
        encode_row(g, y, want[y], row, cleared_pen, out, limit);
    }
    if (out.size() >= limit) {
        out.resize(cleared_at);
        return false;
    }
    p = cleared_pen;
    return true;
}

// The kept cells or the cleared screen, whichever comes out shorter; on a
// tie the kept cells. Both are appended to out and the longer dropped: the
// one drawn second stops once it has lost. Where most rows that change are
// to be blank (a view shifted sideways past the ends of most lines) the
// cleared screen usually wins, and it goes first.
[[gnu::hot]]
void encode_changes(const geometry& g, frame_cell (*want)[screen_columns], const bool* seen, frame_terminal& t, pen& p,
                    frame_out& out)
{
    bool differs[screen_rows];
    int changed_rows = 0, to_blank = 0;
    for (int y = 0; y < g.h; ++y) {
        differs[y] = !seen[y] && !rows_equal(g, want[y], t.cells[y]);
        changed_rows += differs[y];
    }
    if (changed_rows == 0)
        return;
    row_tails tails;
    std::fill(std::begin(tails.of), std::end(tails.of), -1);
    if (changed_rows >= screen_rows / 3)
        for (int y = 0; y < g.h; ++y)
            to_blank += differs[y] && cell_ch(want[y][0]) == ' ' && tail_of(g, want, tails, y) == 0;

    const size_t first_at = out.size();
    const bool cleared_first = 2 * to_blank >= changed_rows;
    if (cleared_first) {
        pen cleared_pen = p;
        if (draw_cleared(g, want, changed_rows, SIZE_MAX, cleared_pen, out)) {
            const size_t cleared_len = out.size() - first_at;
            pen kept_pen = p;
            draw_kept(g, want, differs, tails, t, kept_pen, out, out.size() + cleared_len + 1);
            if (out.size() - first_at - cleared_len <= cleared_len) {
                out.erase(first_at, cleared_len);
                p = kept_pen;
                note_first_cells(t, differs);
            } else {
                out.resize(first_at + cleared_len);
                std::memcpy(t.cells, want, sizeof t.cells);  // drawn whole, it shows want
                p = cleared_pen;
                note_first_cells(t);
            }
            return;
        }
    }
    pen kept_pen = p;
    draw_kept(g, want, differs, tails, t, kept_pen, out, SIZE_MAX);
    const size_t kept_len = out.size() - first_at;
    // A cleared screen that could not be drawn first cannot be drawn shorter.
    pen cleared_pen = p;
    if (!cleared_first && draw_cleared(g, want, changed_rows, kept_len, cleared_pen, out)) {
        out.erase(first_at, kept_len);
        std::memcpy(t.cells, want, sizeof t.cells);
        p = cleared_pen;
        note_first_cells(t);
        return;
    }
    // The kept cells leave every row as want has it, and change only the
    // rows that differed (a row scrolled that did not is drawn again as it
    // was).
    p = kept_pen;
    note_first_cells(t, differs);
}

}  // namespace

bool frame_inside_gnu_screen(const char* term, const char* sty, const char* tmux)
{
    if (sty && *sty)
        return true;
    return term && std::strncmp(term, "screen", 6) == 0 && !(tmux && *tmux);
}

void frame_reset(frame_terminal& t, term_kind kind, int rows, int cols)
{
    t.kind = kind;
    t.rows = rows > 0 ? rows : screen_rows;
    t.cols = cols > 0 ? cols : screen_columns;
    t.valid = false;
    t.video_shown = false;
    for (auto& row : t.cells)
        for (auto& c : row)
            c = frame_unknown;
    std::fill(std::begin(t.first_cells), std::end(t.first_cells), frame_unknown);
    t.cursor_x = t.cursor_y = -1;
    t.sgr = -1;
    t.shape = -1;
    t.shown = -1;
}

[[gnu::hot]]
void frame_encode(frame_terminal& t, const uint8_t* video, const con_cursor& cursor, std::string& out_string,
                  uint32_t rows_written)
{
    frame_out out(out_string);
    geometry g;
    g.kind = t.kind;
    g.colours = colours_for(t);
    g.erases_in_colour = t.erases_in_colour;
    g.repeats = t.repeats;
    g.rows = t.rows > 0 ? t.rows : screen_rows;
    g.cols = t.cols > 0 ? t.cols : screen_columns;
    g.w = std::min(g.cols, screen_columns);
    g.h = std::min(g.rows, screen_rows);
    g.small = g.w < screen_columns || g.h < screen_rows;

    // Every row that changed since the last frame, also those beyond a
    // small terminal's drawn area, in loops of fixed length that the
    // compiler turns into vector instructions.
    frame_cell (*want)[screen_columns] = t.video_cells;
    bool seen[screen_rows];  // the terminal shows the row already
    for (int y = 0; y < screen_rows; ++y) {
        seen[y] = t.video_shown && !(rows_written >> y & 1);
        if (seen[y])
            continue;
        constexpr size_t row_bytes = screen_columns * 2;
        const uint8_t* row = &video[y * row_bytes];
        frame_cell cells[screen_columns];
        if constexpr (std::endian::native == std::endian::little) {
            // Each cell as one 16-bit load: character, then attribute.
            std::memcpy(cells, row, row_bytes);
            for (int x = 0; x < screen_columns; ++x)
                cells[x] |= (cells[x] & 0xFF) == 0 ? 0x20u : 0u;
        } else {
            for (int x = 0; x < screen_columns; ++x)
                cells[x] = make_cell(row[2 * x], row[2 * x + 1]);
        }
        seen[y] = t.video_shown && std::memcmp(cells, want[y], sizeof cells) == 0;
        if (!seen[y])
            std::memcpy(want[y], cells, sizeof cells);
    }
    if (g.small) {
        const int len = static_cast<int>(sizeof frame_small_notice) - 1;
        for (int x = 0; x < g.w; ++x)
            want[g.h - 1][x] = make_cell(x < len ? static_cast<uint8_t>(frame_small_notice[x]) : ' ', notice_attr);
    }

    pen p{t.cursor_x, t.cursor_y, t.sgr};
    if (!t.valid) {
        add_sgr(out, g.colours, -1, blank_attr);
        out += "\x1b[2J";
        p.sgr = blank_attr;
        // Where erasing takes the default colours, every cell is drawn.
        for (auto& row : t.cells)
            for (auto& c : row)
                c = g.erases_in_colour ? make_cell(' ', blank_attr) : frame_unknown;
        t.valid = true;
        t.shape = -1;
        t.shown = -1;
        for (int y = 0; y < g.h; ++y)
            encode_row_best(g, y, want[y], t.cells[y], p, out);
        note_first_cells(t);
    } else if (g.small) {
        for (int y = 0; y < g.h; ++y)
            encode_row_best(g, y, want[y], t.cells[y], p, out);
        note_first_cells(t);
    } else {
        encode_changes(g, want, seen, t, p, out);
    }
    t.video_shown = !g.small;

    const int cx = cursor.x - 1, cy = cursor.y - 1;
    const bool visible = cursor.visible && cx >= 0 && cy >= 0 && cx < g.w && cy < g.h && !(g.small && cy == g.h - 1);
    if (visible) {
        if (p.x != cx || p.y != cy) {
            add_move(out, p, cx, cy);
            p.x = cx;
            p.y = cy;
        }
        const int code = shape_code(g.kind, cursor.start_line, cursor.end_line);
        if (t.shape != code) {
            add_shape(out, g.kind, code);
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
