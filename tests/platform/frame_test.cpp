// The frame encoder's bytes: what they may contain, and what the common
// editing changes may cost. (That they show the right cells is checked by
// rendering them through libvterm, in the end-to-end tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frame.h"

namespace {

struct screen {
    uint8_t cells[screen_cells * 2];
    con_cursor cursor{40, 12, 6, 7, true};

    screen(uint8_t attr = 0x07)
    {
        for (int i = 0; i < screen_cells; ++i) {
            cells[i * 2] = ' ';
            cells[i * 2 + 1] = attr;
        }
    }
    uint8_t* at(int x, int y) { return &cells[((y - 1) * screen_columns + x - 1) * 2]; }
    void text(int x, int y, const std::string& s, uint8_t attr)
    {
        for (size_t i = 0; i < s.size() && x + static_cast<int>(i) <= screen_columns; ++i) {
            at(x + static_cast<int>(i), y)[0] = static_cast<uint8_t>(s[i]);
            at(x + static_cast<int>(i), y)[1] = attr;
        }
    }
    void row(int y, const std::string& s, uint8_t attr)
    {
        std::string padded = s;
        padded.resize(screen_columns, ' ');
        text(1, y, padded, attr);
    }
};

std::string encode(frame_terminal& t, const screen& s)
{
    std::string out;
    frame_encode(t, s.cells, s.cursor, out);
    return out;
}

// An editor's screen: 24 rows of a document from line `top`, a status row.
std::vector<std::string> document()
{
    std::mt19937 rng(42);
    std::vector<std::string> lines;
    for (int i = 0; i < 120; ++i) {
        std::string l(static_cast<size_t>(4 * (rng() % 3)), ' ');
        const size_t len = 20 + rng() % 58;
        while (l.size() < len)
            l += static_cast<char>(rng() % 7 == 0 ? ' ' : 'a' + rng() % 26);
        lines.push_back(l);
    }
    return lines;
}

void editor_screen(screen& s, const std::vector<std::string>& lines, int top, int row, int col)
{
    for (int y = 1; y <= 24; ++y)
        s.row(y, top + y - 1 < static_cast<int>(lines.size()) ? lines[top + y - 1] : "", 0x07);
    s.row(25, "NOTES.TXT     ROW:" + std::to_string(row) + "  COL:" + std::to_string(col), 0x70);
}

struct editor_rig {
    std::vector<std::string> lines = document();
    frame_terminal t;
    screen s;

    editor_rig()
    {
        frame_reset(t, term_kind::xterm, 25, 80);
        editor_screen(s, lines, 0, 12, 40);
        encode(t, s);
    }
};

// Every SGR sequence in the bytes, as its parameter lists.
std::vector<std::vector<int>> sgr_params(const std::string& out)
{
    std::vector<std::vector<int>> all;
    for (size_t i = 0; (i = out.find("\x1b[", i)) != std::string::npos; i += 2) {
        size_t j = i + 2;
        while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';'))
            ++j;
        if (j < out.size() && out[j] == 'm') {
            std::vector<int> p;
            int n = 0;
            for (size_t k = i + 2; k < j; ++k) {
                if (out[k] == ';') {
                    p.push_back(n);
                    n = 0;
                } else {
                    n = n * 10 + (out[k] - '0');
                }
            }
            p.push_back(n);
            all.push_back(p);
        }
    }
    return all;
}

TEST(frame_bytes, glyphs_never_go_out_as_control_codes)
{
    for (term_kind kind : {term_kind::xterm, term_kind::linux_console}) {
        frame_terminal t;
        frame_reset(t, kind, 25, 80);
        screen s;
        for (int i = 0; i < screen_cells; ++i) {
            s.cells[i * 2] = static_cast<uint8_t>(i);
            s.cells[i * 2 + 1] = static_cast<uint8_t>(i * 7);
        }
        const std::string out = encode(t, s);
        for (unsigned char c : out)
            EXPECT_TRUE(c >= 0x20 || c == 0x1b || c == '\r' || c == '\n' || c == '\b') << int(c);
        EXPECT_EQ(out.find('\x7f'), std::string::npos);
    }
}

TEST(frame_bytes, colours_are_always_explicit_and_bright_is_not_bold_on_xterm)
{
    std::mt19937 rng(1);
    for (term_kind kind : {term_kind::xterm, term_kind::linux_console}) {
        frame_terminal t;
        frame_reset(t, kind, 25, 80);
        screen s;
        std::string out;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < screen_cells; ++i) {
                s.cells[i * 2] = static_cast<uint8_t>('A' + rng() % 26);
                s.cells[i * 2 + 1] = static_cast<uint8_t>(rng());
            }
            out += encode(t, s);
        }
        bool saw_bright = false, saw_blink_off = false;
        for (const auto& p : sgr_params(out)) {
            bool fg = false, bg = false;
            for (int v : p) {
                EXPECT_NE(v, 39) << "default foreground";
                EXPECT_NE(v, 49) << "default background";
                if (kind == term_kind::xterm)
                    EXPECT_NE(v, 1) << "bold on xterm";
                else
                    EXPECT_FALSE(v >= 90 && v <= 97) << "bright colours on the Linux console";
                fg = fg || (v >= 30 && v <= 37) || (v >= 90 && v <= 97);
                bg = bg || (v >= 40 && v <= 47);
                saw_bright = saw_bright || (v >= 90 && v <= 97) || v == 1;
                saw_blink_off = saw_blink_off || v == 25;
            }
            if (p.front() == 0) {  // a reset must set both colours again
                EXPECT_TRUE(fg && bg);
            }
        }
        EXPECT_TRUE(saw_bright);
        EXPECT_TRUE(saw_blink_off);
    }
}

TEST(frame_bytes, dos_colour_order_maps_to_ansi_by_colour)
{
    frame_terminal t;
    frame_reset(t, term_kind::xterm, 25, 80);
    screen s;
    s.text(1, 1, "x", 0x14);  // red on blue
    s.text(2, 1, "y", 0x9E);  // blinking yellow on blue
    s.cursor.visible = false;
    const std::string out = encode(t, s);
    EXPECT_NE(out.find("\x1b[31;44mx"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[93;5my"), std::string::npos) << out;
}

// The VGA palette as a terminal with 24-bit colour is sent it, DOS order.
const char* const vga_rgb[16] = {
    "0;0;0",     "0;0;170",     "0;170;0",     "0;170;170",     "170;0;0",     "170;0;170",     "170;85;0",     "170;170;170",
    "85;85;85",  "85;85;255",   "85;255;85",   "85;255;255",    "255;85;85",   "255;85;255",    "255;255;85",   "255;255;255",
};

std::string rgb_sgr(int fg, int bg)
{
    return std::string("\x1b[0;38;2;") + vga_rgb[fg] + ";48;2;" + vga_rgb[bg] + "m";
}

// The colours SGR has set at byte `pos` of the bytes, as "r;g;b" texts;
// `other` collects every parameter that is neither a reset, blink nor an
// RGB colour.
struct rgb_pen {
    std::string fg, bg;
    bool blink = false;
    std::vector<int> other;
};

rgb_pen rgb_pen_at(const std::string& out, size_t pos)
{
    rgb_pen pen;
    for (const auto& p : sgr_params(out.substr(0, pos)))
        for (size_t i = 0; i < p.size(); ++i) {
            const int v = p[i];
            if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
                const std::string rgb =
                    std::to_string(p[i + 2]) + ";" + std::to_string(p[i + 3]) + ";" + std::to_string(p[i + 4]);
                (v == 38 ? pen.fg : pen.bg) = rgb;
                i += 4;
            } else if (v == 0) {
                pen = rgb_pen{"", "", false, pen.other};
            } else if (v == 5 || v == 25) {
                pen.blink = v == 5;
            } else {
                pen.other.push_back(v);
            }
        }
    return pen;
}

frame_terminal truecolor_terminal(term_kind kind = term_kind::xterm)
{
    frame_terminal t;
    t.truecolor = true;
    frame_reset(t, kind, 25, 80);
    return t;
}

TEST(frame_bytes, truecolor_sends_every_colour_in_the_vga_palette)
{
    frame_terminal t = truecolor_terminal();
    screen s;
    s.cursor.visible = false;
    for (int attr = 0; attr < 256; ++attr) {
        s.text(1 + attr % 64, 1 + attr / 64, "x", static_cast<uint8_t>(attr));
        s.text(1 + attr % 64, 10 + attr / 64, "y", static_cast<uint8_t>(attr ^ 0x80));
    }
    const std::string out = encode(t, s);
    // The blank screen first, light grey on black.
    EXPECT_EQ(out.rfind(rgb_sgr(7, 0) + "\x1b[2J", 0), 0u) << out;
    for (bool flipped : {false, true}) {
        std::vector<size_t> glyphs;
        for (size_t i = 0; (i = out.find(flipped ? 'y' : 'x', i)) != std::string::npos; ++i)
            glyphs.push_back(i);
        ASSERT_EQ(glyphs.size(), 256u);
        for (int attr = 0; attr < 256; ++attr) {
            const int a = flipped ? attr ^ 0x80 : attr;
            const rgb_pen pen = rgb_pen_at(out, glyphs[attr]);
            EXPECT_EQ(pen.fg, vga_rgb[a & 15]) << a;
            EXPECT_EQ(pen.bg, vga_rgb[(a >> 4) & 7]) << a;
            EXPECT_EQ(pen.blink, (a & 0x80) != 0) << a;
        }
    }
    EXPECT_EQ(rgb_pen_at(out, out.size()).other, std::vector<int>{}) << "sixteen-colour or other parameters";
}

TEST(frame_bytes, truecolor_changes_send_only_what_changed)
{
    frame_terminal t = truecolor_terminal();
    screen s;
    s.cursor.visible = false;
    s.text(1, 1, "a", 0x1E);  // yellow on blue
    s.text(2, 1, "b", 0x1F);  // white on blue: the foreground only
    s.text(3, 1, "c", 0x4F);  // white on red: the background only
    s.text(4, 1, "d", 0xCF);  // and blink
    const std::string out = encode(t, s);
    EXPECT_NE(out.find("\x1b[38;2;255;255;85;48;2;0;0;170ma\x1b[38;2;255;255;255mb\x1b[48;2;170;0;0mc\x1b[5md"),
              std::string::npos)
        << out;
}

TEST(frame_bytes, truecolor_survives_a_reset_and_is_not_used_on_the_linux_console)
{
    frame_terminal t = truecolor_terminal();
    frame_reset(t, term_kind::xterm, 30, 100);  // a resize
    screen s;
    s.text(1, 1, "x", 0x14);
    const std::string out = encode(t, s);
    const rgb_pen pen = rgb_pen_at(out, out.find('x'));
    EXPECT_EQ(pen.fg, "170;0;0") << out;
    EXPECT_EQ(pen.bg, "0;0;170") << out;

    frame_terminal console = truecolor_terminal(term_kind::linux_console);
    frame_terminal plain;
    frame_reset(plain, term_kind::linux_console, 25, 80);
    EXPECT_EQ(encode(console, s), encode(plain, s));
}

// GNU screen erases in the default colours and ignores REP (shown to draw
// right in the end-to-end render tests); the encoder learns it from TERM
// and the environment.
TEST(frame_bytes, gnu_screen_is_known_by_term_and_its_window_variable)
{
    struct row {
        const char* term;
        const char* sty;
        const char* tmux;
        bool screen;
    };
    const row rows[] = {
        {"screen", nullptr, nullptr, true},
        {"screen-256color", nullptr, nullptr, true},
        {"screen.xterm-256color", nullptr, nullptr, true},
        {"xterm-256color", "4711.pts-3.host", nullptr, true},  // screen with its term set to xterm
        {"screen", nullptr, "/tmp/tmux-0/default,99,0", false},  // tmux with TERM=screen
        {"tmux-256color", nullptr, "/tmp/tmux-0/default,99,0", false},
        {"screen", "4711.pts-3.host", "/tmp/tmux-0/default,99,0", true},  // one inside the other
        {"xterm-256color", nullptr, nullptr, false},
        {"xterm-256color", "", "", false},
        {"linux", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(frame_inside_gnu_screen(r.term, r.sty, r.tmux), r.screen)
            << (r.term ? r.term : "no TERM") << " STY " << (r.sty ? r.sty : "unset") << " TMUX "
            << (r.tmux ? r.tmux : "unset");
}

TEST(frame_bytes, a_terminal_that_erases_in_default_colours_gets_no_erase_and_no_rep_after_the_first_clear)
{
    frame_terminal t;
    t.erases_in_colour = t.repeats = false;
    frame_reset(t, term_kind::xterm, 30, 100);  // a resize keeps what the terminal can do
    std::vector<std::string> lines = document();
    screen s;
    editor_screen(s, lines, 0, 1, 1);
    std::string out = encode(t, s);
    ASSERT_EQ(out.find("\x1b[2J"), out.rfind("\x1b[2J")) << "one clear, at the start";
    out.erase(0, out.find("\x1b[2J") + 4);
    for (int top : {1, 23, 0}) {
        editor_screen(s, lines, top, top + 1, 1);
        s.text(30, 5, std::string(40, '-'), 0x07);  // a run REP would repeat
        s.text(1, 7, std::string(80, ' '), 0x1E);   // a row EL would clear
        out += encode(t, s);
    }
    for (const char* erase : {"J", "K", "X", "b"})
        for (size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
            size_t j = i + 2;
            while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';'))
                ++j;
            EXPECT_NE(out.substr(j, 1), erase) << "CSI " << erase << " in " << out.substr(i, j - i + 1);
        }
}

TEST(frame_bytes, scrolling_region_is_always_reset_in_the_same_frame)
{
    std::mt19937 rng(9);
    editor_rig r;
    for (int round = 0; round < 100; ++round) {
        const int top = static_cast<int>(rng() % 90);
        editor_screen(r.s, r.lines, top, top + 1, 1);
        const std::string out = encode(r.t, r.s);
        // Every DECSTBM with margins is followed by the reset before the end.
        size_t pos = 0;
        while ((pos = out.find("r", pos)) != std::string::npos) {
            const size_t esc = out.rfind("\x1b[", pos);
            const std::string seq = out.substr(esc, pos - esc + 1);
            if (seq.find_first_not_of("\x1b[0123456789;r") == std::string::npos && seq != "\x1b[r") {
                EXPECT_NE(out.find("\x1b[r", pos), std::string::npos) << "region left set";
            }
            ++pos;
        }
    }
}

TEST(frame_bytes, shape_and_visibility_are_sent_only_when_they_change)
{
    frame_terminal t;
    frame_reset(t, term_kind::xterm, 25, 80);
    screen s;
    std::string first = encode(t, s);
    EXPECT_NE(first.find("\x1b[3 q"), std::string::npos);
    EXPECT_NE(first.find("\x1b[?25h"), std::string::npos);
    s.cursor.x = 10;
    std::string second = encode(t, s);
    EXPECT_EQ(second.find(" q"), std::string::npos);
    EXPECT_EQ(second.find("\x1b[?25"), std::string::npos);
    s.cursor.start_line = 0;  // a block
    EXPECT_EQ(encode(t, s), "\x1b[1 q");
    s.cursor.visible = false;
    EXPECT_EQ(encode(t, s), "\x1b[?25l");
    s.cursor.x = 70;  // a hidden cursor is not moved
    EXPECT_EQ(encode(t, s), "");
}

// The four shapes a video BIOS program sets, for a cursor whose bottom line
// is b: underline (b - 1 .. b), full block (0 .. b), lower half block
// (b / 2 .. b) and hidden. The Linux console has a size for each; the other
// terminals show the half block as a block.
TEST(frame_bytes, the_bios_shapes_on_each_kind_of_terminal)
{
    const struct {
        const char* shape;
        int start_of_bottom_7, start_of_bottom_13, start_of_bottom_15;  // start line for b = 7, 13, 15
        const char* xterm;
        const char* linux_console;
    } cases[] = {
        {"underline", 6, 12, 14, "\x1b[3 q", "\x1b[?2c"},
        {"lower half block", 3, 6, 7, "\x1b[1 q", "\x1b[?4c"},
        {"full block", 0, 0, 0, "\x1b[1 q", "\x1b[?6c"},
    };
    for (const auto& c : cases) {
        const int starts[] = {c.start_of_bottom_7, c.start_of_bottom_13, c.start_of_bottom_15};
        const int bottoms[] = {7, 13, 15};
        for (int i = 0; i < 3; ++i) {
            for (term_kind kind : {term_kind::xterm, term_kind::linux_console}) {
                SCOPED_TRACE(std::string(c.shape) + ", bottom line " + std::to_string(bottoms[i]) +
                             (kind == term_kind::xterm ? ", xterm" : ", linux"));
                frame_terminal t;
                frame_reset(t, kind, 25, 80);
                screen s;
                encode(t, s);
                s.cursor.start_line = static_cast<uint8_t>(starts[i]);
                s.cursor.end_line = static_cast<uint8_t>(bottoms[i]);
                const std::string want = kind == term_kind::xterm ? c.xterm : c.linux_console;
                const std::string first = kind == term_kind::xterm ? "\x1b[3 q" : "\x1b[?2c";
                EXPECT_EQ(encode(t, s), want == first ? "" : want);
            }
        }
    }
    // Hidden: a start line below the end line, or one of 16 and more.
    frame_terminal t;
    frame_reset(t, term_kind::linux_console, 25, 80);
    screen s;
    encode(t, s);
    s.cursor.visible = false;
    EXPECT_EQ(encode(t, s), "\x1b[?25l");
}

// --- what editing costs --------------------------------------------------------

TEST(frame_cost, one_changed_cell_at_most_twice_the_floor)
{
    editor_rig r;
    r.s.text(60, 5, "Q", r.t.sgr);
    const std::string out = encode(r.t, r.s);
    // Floor: CUP to (60,5), the glyph, CUP back to (40,12).
    const size_t floor = std::strlen("\x1b[5;60H") + 1 + std::strlen("\x1b[12;40H");
    EXPECT_LE(out.size(), 2 * floor) << out;
}

TEST(frame_cost, typed_character_in_the_middle_of_a_line_is_an_insert)
{
    editor_rig r;
    r.lines[11] = "    while (line < last_line && text[line].length > 0) { draw_row(line); }";
    editor_screen(r.s, r.lines, 0, 12, 40);
    encode(r.t, r.s);
    r.lines[11].insert(39, "x");
    editor_screen(r.s, r.lines, 0, 12, 41);
    r.s.cursor.x = 41;
    const std::string out = encode(r.t, r.s);
    EXPECT_NE(out.find("\x1b[@"), std::string::npos) << out;
    EXPECT_LT(out.size(), 55u) << out;

    // And deleting it again shifts back.
    r.lines[11].erase(39, 1);
    editor_screen(r.s, r.lines, 0, 12, 40);
    r.s.cursor.x = 40;
    const std::string back = encode(r.t, r.s);
    EXPECT_NE(back.find("\x1b[P"), std::string::npos) << back;
    EXPECT_LT(back.size(), 55u) << back;
}

TEST(frame_cost, enter_in_the_middle_of_a_line_scrolls_the_rows_below)
{
    editor_rig r;
    std::string& l = r.lines[11];
    l.resize(60, 'z');
    const std::string tail = l.substr(39);
    l.resize(39);
    r.lines.insert(r.lines.begin() + 12, tail);
    editor_screen(r.s, r.lines, 0, 13, 1);
    r.s.cursor = {1, 13, 6, 7, true};
    const std::string out = encode(r.t, r.s);
    EXPECT_NE(out.find("\x1b[13;24r"), std::string::npos) << out;
    // The rows below moved with the scroll: none of them is drawn again.
    for (int i = 13; i < 24; ++i)
        EXPECT_EQ(out.find(r.lines[i].substr(r.lines[i].find_first_not_of(' '))), std::string::npos) << i;
    // Row 12's cut, row 13's text, the status digits, the moves.
    EXPECT_LT(out.size(), 14 + tail.size() + 60) << out;
}

TEST(frame_cost, rows_a_scroll_brings_in_are_drawn_whole)
{
    // The lines a scroll brings in come in the colours in force on some
    // terminals and in the terminal's own default colours on others: a
    // row shorter than the screen is erased after its text, whichever
    // colours are in force when the frame begins (the status row's, here
    // the text's or reverse). Enter in the middle of a line, then a scroll
    // by one line.
    for (const uint8_t status : {uint8_t{0x07}, uint8_t{0x70}}) {
        SCOPED_TRACE("status row attribute " + std::to_string(status));
        editor_rig r;
        auto show = [&](int top, int row, int col) {
            editor_screen(r.s, r.lines, top, row, col);
            for (int x = 1; x <= 80; ++x)
                r.s.at(x, 25)[1] = status;
            return encode(r.t, r.s);
        };
        show(0, 12, 40);
        std::string& l = r.lines[11];
        l.resize(60, 'z');
        const std::string tail = l.substr(39);
        l.resize(39);
        r.lines.insert(r.lines.begin() + 12, tail);
        const std::string enter = show(0, 13, 1);
        EXPECT_NE(enter.find("\x1b[13;24r"), std::string::npos) << enter;
        EXPECT_NE(enter.find(tail + "\x1b[K"), std::string::npos) << enter;

        const std::string scrolled = show(1, 14, 1);
        const std::string& last = r.lines[24];
        EXPECT_NE(scrolled.find("\x1b[1;24r\x1b[S"), std::string::npos) << scrolled;
        ASSERT_LT(last.size(), 80u);
        EXPECT_NE(scrolled.find(last.substr(last.find_first_not_of(' ')) + "\x1b[K"), std::string::npos) << scrolled;
    }
}

TEST(frame_cost, a_delete_mid_line_pulls_in_the_blank_the_row_ends_in)
{
    // DCH brings in a blank in the colours in force at the row's end: on a
    // line shorter than the screen, in the text's colours, nothing more is
    // drawn there; in another colour (a status row in reverse drawn last),
    // that blank is drawn over. ICH inserts such blanks as well.
    for (const uint8_t status : {uint8_t{0x07}, uint8_t{0x70}}) {
        SCOPED_TRACE("status row attribute " + std::to_string(status));
        editor_rig r;
        auto show = [&](int col) {
            editor_screen(r.s, r.lines, 0, 12, col);
            for (int x = 1; x <= 80; ++x)
                r.s.at(x, 25)[1] = status;
            r.s.cursor.x = col;
            return encode(r.t, r.s);
        };
        std::string& l = r.lines[11];
        l = "    while (line < last_line && text[line].length > 0) { draw_row(line); }";
        show(41);  // the status digits go last: their colours are in force
        l.erase(38, 1);
        const std::string out = show(39);
        EXPECT_NE(out.find("\x1b[P"), std::string::npos) << out;
        EXPECT_EQ(out.find(' ') == std::string::npos && out.find("\x1b[K") == std::string::npos, status == 0x07)
            << out;
        l.insert(38, "x");
        const std::string back = show(40);
        EXPECT_NE(back.find("\x1b[@"), std::string::npos) << back;
    }
}

TEST(frame_cost, page_down_costs_little_more_than_the_text_shown)
{
    editor_rig r;
    editor_screen(r.s, r.lines, 24, 36, 40);
    const std::string out = encode(r.t, r.s);
    size_t chars = 0;
    for (int i = 24; i < 48; ++i)
        chars += r.lines[i].size();
    const size_t moves = 24 * 3 + 20;  // to each row, to the status digits, back
    EXPECT_LE(out.size(), chars * 11 / 10 + moves) << out.size() << " bytes for " << chars << " characters";
}

TEST(frame_cost, down_arrow_is_the_move_and_the_status_digits)
{
    editor_rig r;
    editor_screen(r.s, r.lines, 0, 13, 40);
    r.s.cursor.y = 13;
    const std::string out = encode(r.t, r.s);
    EXPECT_LE(out.size(), 17u) << out;
}

TEST(frame_cost, cursor_moves_are_short)
{
    editor_rig r;
    struct step {
        int x, y;
        size_t most;
    };
    // Each from where the one before left the cursor, starting at (40,12).
    for (const step& st : {step{40, 13, 1}, step{40, 12, 2}, step{41, 12, 3}, step{40, 12, 1}, step{38, 12, 2},
                           step{1, 12, 1}, step{1, 13, 1}, step{30, 2, 7}, step{30, 2, 0}}) {
        r.s.cursor.x = st.x;
        r.s.cursor.y = st.y;
        const std::string out = encode(r.t, r.s);
        EXPECT_LE(out.size(), st.most) << st.x << "," << st.y << ": " << out;
    }
}

TEST(frame_cost, scroll_by_one_line_is_a_scroll_and_one_row)
{
    editor_rig r;
    editor_screen(r.s, r.lines, 1, 13, 40);
    const std::string out = encode(r.t, r.s);
    EXPECT_NE(out.find("\x1b[1;24r\x1b[S"), std::string::npos) << out;
    EXPECT_LT(out.size(), 14 + r.lines[24].size() + 45) << out;
}

}  // namespace
