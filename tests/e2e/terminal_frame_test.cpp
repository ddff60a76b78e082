// The frame encoder's bytes rendered by libvterm must show exactly the
// cells and cursor they were made from, whatever changed between frames:
// random screens and edits, rows moved up and down, tails shifted
// sideways, both terminal kinds and 24-bit colour, bigger and smaller
// terminals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/frame.h"
#include "vt_screen.h"
#include "pty_session.h"

namespace {

struct screen {
    uint8_t cells[screen_cells * 2];
    con_cursor cursor{1, 1, 6, 7, true};

    screen()
    {
        for (int i = 0; i < screen_cells; ++i) {
            cells[i * 2] = ' ';
            cells[i * 2 + 1] = 0x07;
        }
    }
    uint8_t* at(int x, int y) { return &cells[((y - 1) * screen_columns + x - 1) * 2]; }
    void put(int x, int y, uint8_t ch, uint8_t attr)
    {
        at(x, y)[0] = ch;
        at(x, y)[1] = attr;
    }
    void text(int x, int y, const std::string& s, uint8_t attr)
    {
        for (size_t i = 0; i < s.size() && x + static_cast<int>(i) <= screen_columns; ++i)
            put(x + static_cast<int>(i), y, static_cast<uint8_t>(s[i]), attr);
    }
};

// What the terminal must show for the screen: the first mismatch, or "".
std::string mismatch(const vt_screen& vt, const screen& s, term_kind kind, bool truecolor = false)
{
    const int w = std::min(vt.cols(), screen_columns);
    const int h = std::min(vt.rows(), screen_rows);
    const bool small = w < screen_columns || h < screen_rows;
    for (int y = 1; y <= vt.rows(); ++y)
        for (int x = 1; x <= vt.cols(); ++x) {
            vt_cell got = vt.cell(x, y);
            std::string where = "cell (" + std::to_string(x) + "," + std::to_string(y) + ")";
            if (x > w || y > h) {
                if (got.ch != U' ')
                    return where + " outside the screen is not blank";
                continue;
            }
            uint8_t ch, attr;
            if (small && y == h) {
                const size_t len = std::strlen(frame_small_notice);
                ch = x - 1 < static_cast<int>(len) ? static_cast<uint8_t>(frame_small_notice[x - 1]) : ' ';
                attr = 0x70;
            } else {
                ch = s.cells[((y - 1) * screen_columns + x - 1) * 2];
                attr = s.cells[((y - 1) * screen_columns + x - 1) * 2 + 1];
            }
            if (got.ch != cp437_glyph(ch))
                return where + " shows U+" + std::to_string(got.ch) + " for byte " + std::to_string(ch);
            // With 24-bit colour the VGA palette's RGB values, never indexes.
            const bool rgb = truecolor && kind == term_kind::xterm;
            if (rgb ? got.bg != -2 || got.bg_rgb != vga_rgb((attr >> 4) & 7) : got.bg != dos_to_ansi((attr >> 4) & 7))
                return where + " has background " + std::to_string(got.bg) + " for attribute " + std::to_string(attr);
            if (cp437_glyph(ch) == U' ')
                continue;  // foreground and blink of a blank cannot be seen
            const int fg = attr & 15;
            const int want_fg = kind == term_kind::xterm ? dos_to_ansi(fg) : dos_to_ansi(fg & 7);
            if (rgb ? got.fg != -2 || got.fg_rgb != vga_rgb(fg) : got.fg != want_fg)
                return where + " has foreground " + std::to_string(got.fg) + " for attribute " + std::to_string(attr);
            if (got.bold != (kind == term_kind::linux_console && (fg & 8)))
                return where + " has the wrong intensity for attribute " + std::to_string(attr);
            if (got.blink != ((attr & 0x80) != 0))
                return where + " has the wrong blink for attribute " + std::to_string(attr);
        }
    vt_cursor c = vt.cursor();
    const bool visible = s.cursor.visible && s.cursor.x <= w && s.cursor.y <= h && !(small && s.cursor.y == h);
    if (c.visible != visible)
        return "cursor visibility";
    if (visible && (c.x != s.cursor.x || c.y != s.cursor.y))
        return "cursor at (" + std::to_string(c.x) + "," + std::to_string(c.y) + ") instead of (" +
               std::to_string(s.cursor.x) + "," + std::to_string(s.cursor.y) + ")";
    return "";
}

// The bytes as GNU screen (with its default bce off) takes them: every
// erase, and the rows and cells that scrolling, ICH and DCH bring in, in
// the default colours; REP ignored. libvterm erases in the colour in force,
// so each such sequence is wrapped in a save of the attributes, the default
// colours, and their restore (DECSC and DECRC; none of these sequences
// moves the cursor). Only CSI sequences without a private marker count.
std::string as_gnu_screen_takes_it(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            out += bytes[i];
            continue;
        }
        size_t j = i + 2;
        const bool private_form = j < bytes.size() && bytes[j] >= '<' && bytes[j] <= '?';
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
               static_cast<unsigned char>(bytes[j]) <= 0x3f)
            ++j;
        if (j >= bytes.size()) {
            out += bytes.substr(i);
            break;
        }
        const std::string seq = bytes.substr(i, j - i + 1);
        const char final = bytes[j];
        const bool erase = std::string_view("JKX@PST").find(final) != std::string_view::npos;
        if (private_form || (final != 'b' && !erase))
            out += seq;
        else if (erase)
            out += "\x1b" "7\x1b[39;49m" + seq + "\x1b" "8";
        // and REP (final b) is dropped
        i = j;
    }
    return out;
}

// A terminal with the set-up the backend does (autowrap off).
struct rig {
    term_kind kind;
    bool truecolor;
    bool gnu_screen;
    vt_screen vt;
    frame_terminal t;
    std::string last;  // the bytes of the last frame
    size_t total = 0;

    rig(term_kind k = term_kind::xterm, int rows = 25, int cols = 80, bool rgb = false, bool screen_like = false)
        : kind(k), truecolor(rgb), gnu_screen(screen_like), vt(rows, cols)
    {
        vt.feed("\x1b[?1049h\x1b[?7l");
        t.truecolor = truecolor;
        t.erases_in_colour = t.repeats = !gnu_screen;
        frame_reset(t, kind, rows, cols);
    }
    std::string frame(const screen& s)
    {
        last.clear();
        frame_encode(t, s.cells, s.cursor, last);
        vt.feed(gnu_screen ? as_gnu_screen_takes_it(last) : last);
        total += last.size();
        return mismatch(vt, s, kind, truecolor);
    }
};

uint8_t random_attr(std::mt19937& rng) { return static_cast<uint8_t>(rng() & 0xFF); }

// The CSI sequences of numbers only that end in one of `finals`.
int csi_count(const std::string& bytes, std::string_view finals)
{
    int n = 0;
    for (size_t i = 0; (i = bytes.find("\x1b[", i)) != std::string::npos; ++i) {
        size_t j = i + 2;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
            ++j;
        n += j < bytes.size() && finals.find(bytes[j]) != std::string_view::npos;
    }
    return n;
}

void random_fill(screen& s, std::mt19937& rng)
{
    for (int i = 0; i < screen_cells; ++i) {
        s.cells[i * 2] = (rng() % 4 == 0) ? ' ' : static_cast<uint8_t>(rng() & 0xFF);
        s.cells[i * 2 + 1] = random_attr(rng);
    }
}

// Editor-like text: lines of words in one attribute, a status row.
void text_screen(screen& s, std::mt19937& rng, uint8_t attr = 0x1E)
{
    for (int y = 1; y <= 24; ++y) {
        int len = static_cast<int>(rng() % 81);
        for (int x = 1; x <= 80; ++x) {
            uint8_t ch = ' ';
            if (x <= len)
                ch = (rng() % 6 == 0) ? ' ' : static_cast<uint8_t>('a' + rng() % 26);
            s.put(x, y, ch, attr);
        }
    }
    for (int x = 1; x <= 80; ++x)
        s.put(x, 25, ' ', 0x70);
    s.text(1, 25, "FILE.TXT     ROW:1  COL:1", 0x70);
}

void random_edit(screen& s, std::mt19937& rng)
{
    const int y = 1 + static_cast<int>(rng() % 25);
    const int x = 1 + static_cast<int>(rng() % 80);
    switch (rng() % 9) {
    case 0: {  // one cell
        s.put(x, y, static_cast<uint8_t>(rng() & 0xFF), random_attr(rng));
        break;
    }
    case 1: {  // insert cells in a row
        const int d = 1 + static_cast<int>(rng() % 9);
        std::memmove(s.at(std::min(80, x + d), y), s.at(x, y), (80 - std::min(80, x + d) + 1) * 2);
        for (int i = x; i < x + d && i <= 80; ++i)
            s.put(i, y, static_cast<uint8_t>('A' + rng() % 26), s.at(i, y)[1]);
        break;
    }
    case 2: {  // delete cells from a row
        const int d = 1 + static_cast<int>(rng() % 9);
        if (x + d <= 80)
            std::memmove(s.at(x, y), s.at(x + d, y), (80 - (x + d) + 1) * 2);
        for (int i = std::max(x, 81 - d); i <= 80; ++i)
            s.put(i, y, ' ', s.at(i, y)[1]);
        break;
    }
    case 3: {  // a block of rows moves
        const int top = 1 + static_cast<int>(rng() % 24);
        const int bottom = top + static_cast<int>(rng() % (25 - top + 1));
        const int k = 1 + static_cast<int>(rng() % 3);
        const bool down = rng() % 2;
        std::vector<uint8_t> copy(s.cells, s.cells + sizeof s.cells);
        for (int r = top; r <= bottom; ++r) {
            const int src = down ? r - k : r + k;
            if (src >= top && src <= bottom)
                std::memcpy(s.at(1, r), &copy[(src - 1) * 160], 160);
            else
                for (int i = 1; i <= 80; ++i)
                    s.put(i, r, static_cast<uint8_t>('0' + rng() % 10), 0x07);
        }
        break;
    }
    case 4: {  // a run of blanks
        const int n = static_cast<int>(rng() % 80);
        const uint8_t a = random_attr(rng);
        for (int i = x; i < x + n && i <= 80; ++i)
            s.put(i, y, ' ', a);
        break;
    }
    case 5: {  // a run of one glyph
        const int n = static_cast<int>(rng() % 80);
        const uint8_t a = random_attr(rng), ch = static_cast<uint8_t>(rng() & 0xFF);
        for (int i = x; i < x + n && i <= 80; ++i)
            s.put(i, y, ch, a);
        break;
    }
    case 6:
        s.cursor.x = x;
        s.cursor.y = y;
        break;
    case 7:
        s.cursor.visible = !s.cursor.visible;
        s.cursor.start_line = s.cursor.visible && rng() % 2 ? 0 : 6;
        break;
    default:  // nothing changed
        break;
    }
}

struct kind_case {
    term_kind kind;
    const char* name;
    bool truecolor = false;
    bool gnu_screen = false;
};

void PrintTo(const kind_case& k, std::ostream* os) { *os << k.name; }

class frame_render : public ::testing::TestWithParam<kind_case> {};

TEST_P(frame_render, random_screens_and_edits_show_exactly)
{
    std::mt19937 rng(12345);
    rig r(GetParam().kind, 25, 80, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    for (int round = 0; round < 40; ++round) {
        if (round % 10 == 0)
            random_fill(s, rng);
        const int edits = 1 + static_cast<int>(rng() % 5);
        for (int e = 0; e < edits; ++e)
            random_edit(s, rng);
        ASSERT_EQ(r.frame(s), "") << "round " << round;
    }
}

TEST_P(frame_render, text_edits_show_exactly)
{
    std::mt19937 rng(777);
    rig r(GetParam().kind, 25, 80, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    text_screen(s, rng);
    ASSERT_EQ(r.frame(s), "");
    for (int round = 0; round < 200; ++round) {
        random_edit(s, rng);
        ASSERT_EQ(r.frame(s), "") << "round " << round;
    }
}

TEST_P(frame_render, rows_a_scroll_brings_in_show_their_colours)
{
    // Lines pushed down or pulled up as Enter and a join do, and pages
    // turned, on text in a colour: the rows that come in are short, their
    // blank tails in the text's colour or another one, and the status row
    // is in the text's colour or in reverse, so that the colour in force
    // when a scroll brings in its lines is now the one wanted there and
    // now not.
    std::mt19937 rng(2024);
    rig r(GetParam().kind, 25, 80, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    const uint8_t colours[] = {0x1E, 0x07, 0x4F, 0x70};
    text_screen(s, rng);
    ASSERT_EQ(r.frame(s), "");
    auto short_row = [&](int y) {
        const uint8_t text = colours[rng() % 3], blank = rng() % 3 ? text : colours[rng() % 4];
        const int len = static_cast<int>(rng() % 70);
        for (int x = 1; x <= 80; ++x)
            s.put(x, y, x <= len ? static_cast<uint8_t>('a' + rng() % 26) : ' ', x <= len ? text : blank);
    };
    int scrolls = 0;
    for (int round = 0; round < 120; ++round) {
        const int y = 1 + static_cast<int>(rng() % 23);
        const int k = rng() % 6 == 0 ? 23 - static_cast<int>(rng() % 3) : 1;
        std::vector<uint8_t> copy(s.cells, s.cells + sizeof s.cells);
        if (rng() % 2) {  // rows y+1.. down by k, new rows after y
            for (int r2 = 24; r2 > y && r2 - k > y; --r2)
                std::memcpy(s.at(1, r2), &copy[(r2 - k - 1) * 160], 160);
            for (int r2 = y + 1; r2 <= std::min(24, y + k); ++r2)
                short_row(r2);
        } else {  // rows y+k+1.. up by k, new rows at the bottom
            for (int r2 = y + 1; r2 + k <= 24; ++r2)
                std::memcpy(s.at(1, r2), &copy[(r2 + k - 1) * 160], 160);
            for (int r2 = std::max(y + 1, 25 - k); r2 <= 24; ++r2)
                short_row(r2);
        }
        const uint8_t status = rng() % 2 ? s.at(1, 1)[1] : 0x70;
        for (int x = 1; x <= 80; ++x)
            s.put(x, 25, ' ', status);
        s.text(1, 25, "FILE.TXT     ROW:" + std::to_string(round), status);
        s.cursor.x = 1;
        s.cursor.y = y + 1;
        ASSERT_EQ(r.frame(s), "") << "round " << round;
        scrolls += csi_count(r.last, "STLM");
    }
    EXPECT_GT(scrolls, 40);  // the frames did scroll
}

TEST_P(frame_render, tails_shifted_sideways_show_the_blanks_they_pull_in)
{
    // Characters typed and deleted mid-line, as ICH and DCH send them, on
    // rows whose blank tails are in the colour in force and in others: the
    // blank that DCH pulls in at the row's end, and those ICH inserts, must
    // show as the row wants them. On a terminal wider than the screen, too,
    // where DCH pulls in the cells right of the drawn area.
    for (const int cols : {80, 100}) {
        std::mt19937 rng(77);
        rig r(GetParam().kind, 25, cols, GetParam().truecolor, GetParam().gnu_screen);
        screen s;
        const uint8_t colours[] = {0x1E, 0x07, 0x4F, 0x70};
        text_screen(s, rng);
        ASSERT_EQ(r.frame(s), "");
        int shifts = 0;
        for (int round = 0; round < 150; ++round) {
            const int y = 1 + static_cast<int>(rng() % 24);
            const int x = 1 + static_cast<int>(rng() % 60);
            const int d = 1 + static_cast<int>(rng() % 3);
            if (rng() % 5 == 0) {  // the row's tail takes another colour
                const uint8_t a = colours[rng() % 4];
                for (int i = 61 + static_cast<int>(rng() % 20); i <= 80; ++i)
                    s.put(i, y, ' ', a);
            }
            if (rng() % 2) {  // delete d cells at x; the last cell stays what it was
                const uint8_t last[2] = {s.at(80, y)[0], s.at(80, y)[1]};
                std::memmove(s.at(x, y), s.at(x + d, y), static_cast<size_t>(80 - (x + d) + 1) * 2);
                for (int i = 81 - d; i <= 80; ++i)
                    s.put(i, y, last[0], last[1]);
            } else {  // insert d glyphs at x, in the attribute of the cell there
                const uint8_t a = s.at(x, y)[1];
                std::memmove(s.at(x + d, y), s.at(x, y), static_cast<size_t>(80 - (x + d) + 1) * 2);
                for (int i = x; i < x + d; ++i)
                    s.put(i, y, static_cast<uint8_t>('a' + rng() % 26), a);
            }
            const uint8_t status = colours[rng() % 4];
            for (int i = 1; i <= 80; ++i)
                s.put(i, 25, ' ', status);
            s.text(1, 25, "FILE.TXT     COL:" + std::to_string(x), status);
            s.cursor.x = x;
            s.cursor.y = y;
            ASSERT_EQ(r.frame(s), "") << cols << " columns, round " << round;
            shifts += csi_count(r.last, "P@");
        }
        EXPECT_GT(shifts, 50) << cols << " columns";  // the frames did shift
    }
}

TEST_P(frame_render, nothing_changed_sends_nothing)
{
    std::mt19937 rng(5);
    rig r(GetParam().kind, 25, 80, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    random_fill(s, rng);
    ASSERT_EQ(r.frame(s), "");
    ASSERT_EQ(r.frame(s), "");
    EXPECT_EQ(r.last, "");
}

TEST_P(frame_render, bigger_terminal_keeps_the_rest_blank)
{
    std::mt19937 rng(99);
    rig r(GetParam().kind, 30, 100, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    for (int round = 0; round < 60; ++round) {
        if (round % 20 == 0)
            random_fill(s, rng);
        random_edit(s, rng);
        ASSERT_EQ(r.frame(s), "") << "round " << round;
    }
}

TEST_P(frame_render, smaller_terminal_shows_what_fits_and_the_notice)
{
    std::mt19937 rng(3);
    for (auto [rows, cols] : {std::pair{20, 60}, std::pair{25, 79}, std::pair{24, 80}, std::pair{5, 10},
                              std::pair{20, 100}, std::pair{40, 79}}) {
        rig r(GetParam().kind, rows, cols, GetParam().truecolor, GetParam().gnu_screen);
        screen s;
        for (int round = 0; round < 20; ++round) {
            if (round % 10 == 0)
                random_fill(s, rng);
            random_edit(s, rng);
            ASSERT_EQ(r.frame(s), "") << rows << "x" << cols << " round " << round;
        }
    }
}

TEST_P(frame_render, every_glyph_and_colour)
{
    rig r(GetParam().kind, 25, 80, GetParam().truecolor, GetParam().gnu_screen);
    screen s;
    for (int i = 0; i < screen_cells; ++i) {
        s.cells[i * 2] = static_cast<uint8_t>(i & 0xFF);
        s.cells[i * 2 + 1] = static_cast<uint8_t>((i / 256 * 37 + i) & 0xFF);
    }
    ASSERT_EQ(r.frame(s), "");
}

INSTANTIATE_TEST_SUITE_P(kinds, frame_render,
                         ::testing::Values(kind_case{term_kind::xterm, "xterm"},
                                           kind_case{term_kind::linux_console, "linux"},
                                           kind_case{term_kind::xterm, "xterm_truecolor", true},
                                           kind_case{term_kind::xterm, "gnu_screen", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
