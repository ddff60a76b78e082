/*
 * Runs terminal output through libvterm and reads the resulting grid back as cells, rows and
 * cursor state. feed() drives the parser, which calls back into vt_access during the write to
 * record cursor and alternate-screen properties, count bells and forward answers. Reading is
 * layered: text() encodes what chars() collects from cell(), and dump() and contains() work on
 * text(). Only cell() and cursor() convert between the 1-based positions used here and libvterm's
 * 0-based ones.
 */
#include "vt_screen.h"

#include <vterm.h>

#include <cstring>

struct vt_access {
    static int termprop(VTermProp prop, VTermValue* val, void* user)
    {
        auto* s = static_cast<vt_screen*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: s->cursor_visible_ = val->boolean; break;
        case VTERM_PROP_CURSORBLINK: s->cursor_blink_ = val->boolean; break;
        case VTERM_PROP_CURSORSHAPE: s->cursor_shape_ = val->number; break;
        case VTERM_PROP_ALTSCREEN: s->alt_screen_ = val->boolean; break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user)
    {
        ++static_cast<vt_screen*>(user)->bells_;
        return 1;
    }
    static void output(const char* bytes, size_t len, void* user)
    {
        auto* s = static_cast<vt_screen*>(user);
        if (s->reply)
            s->reply(bytes, len, s->reply_user);
    }
};

namespace {

// The slots are positional, so their order must match VTermScreenCallbacks. libvterm keeps the
// pointer rather than a copy, so the table needs static lifetime.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,                 // damage
    nullptr,                 // moverect
    nullptr,                 // movecursor
    vt_access::termprop,     // settermprop
    vt_access::bell,         // bell
    nullptr,                 // resize
    nullptr,                 // sb_pushline
    nullptr,                 // sb_popline
};

int colour_index(const VTermColor& c, bool is_fg)
{
    // Default comes first because libvterm marks it as a flag on top of an indexed or RGB colour;
    // tested later, a default would be reported as one of those.
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    return -2;
}

uint32_t colour_rgb(const VTermColor& c)
{
    if (!VTERM_COLOR_IS_RGB(&c))
        return 0;
    return static_cast<uint32_t>(c.rgb.red) << 16 | static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
}

}  // namespace

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
std::string vt_utf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

vt_screen::vt_screen(int rows, int cols) : rows_(rows), cols_(cols)
{
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, vt_access::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    // Without an alternate buffer libvterm refuses the switch, and alt_screen_ would stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    // The reset comes last so that the cursor properties it sets already reach termprop.
    vterm_screen_reset(screen_, 1);
}

// This also frees screen_, which belongs to vt_.
vt_screen::~vt_screen() { vterm_free(vt_); }

void vt_screen::feed(std::string_view bytes)
{
    if (!bytes.empty())
        vterm_input_write(vt_, bytes.data(), bytes.size());
}

void vt_screen::resize(int rows, int cols)
{
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
}

vt_cell vt_screen::cell(int x, int y) const
{
    vt_cell out;
    // Outside the grid the result is a default blank cell, so chars() yields spaces there.
    if (x < 1 || y < 1 || x > cols_ || y > rows_)
        return out;
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    VTermPos pos{y - 1, x - 1};
    if (!vterm_screen_get_cell(screen_, pos, &c))
        return out;
    // Only the base character is kept; combining marks in later slots are dropped.
    out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
    out.fg = colour_index(c.fg, true);
    out.bg = colour_index(c.bg, false);
    // A value of 0 can also be RGB black, so check fg for -2 first.
    out.fg_rgb = out.fg == -2 ? colour_rgb(c.fg) : 0;
    out.bg_rgb = out.bg == -2 ? colour_rgb(c.bg) : 0;
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.underline = c.attrs.underline != 0;
    return out;
}

std::u32string vt_screen::chars(int y, int from, int to) const
{
    // With 80 columns, both 0 and 200 become 80. A start beyond the end gives an empty string.
    if (to <= 0 || to > cols_)
        to = cols_;
    std::u32string s;
    for (int x = from; x <= to; ++x)
        s += cell(x, y).ch;
    return s;
}

std::string vt_screen::text(int y, int from, int to) const
{
    std::string s;
    for (char32_t c : chars(y, from, to))
        s += vt_utf8(c);
    return s;
}

std::string vt_screen::dump() const
{
    std::string all;
    for (int y = 1; y <= rows_; ++y) {
        std::string row = text(y);
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        all += row;
        // Blank rows keep their line: "hi" on the first of three rows gives "hi\n\n".
        if (y < rows_)
            all += '\n';
    }
    return all;
}

bool vt_screen::contains(std::string_view utf8) const
{
    // Rows are searched separately, so text that wraps onto the next row is not found.
    for (int y = 1; y <= rows_; ++y)
        if (text(y).find(utf8) != std::string::npos)
            return true;
    return false;
}

vt_cursor vt_screen::cursor() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    vt_cursor c;
    c.x = pos.col + 1;
    c.y = pos.row + 1;
    c.visible = cursor_visible_;
    c.blink = cursor_blink_;
    c.shape = cursor_shape_;
    return c;
}
