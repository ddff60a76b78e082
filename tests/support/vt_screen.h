// A virtual terminal for tests: bytes in, cells out, rendered by libvterm.
// Used on its own (to render bytes an encoder produced) and inside
// pty_session (to render what a program in a pseudo-terminal writes).
//
// Positions are 1-based: column x (1..cols), row y (1..rows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

// One cell as the terminal shows it.
struct vt_cell {
    char32_t ch = U' ';   // the character (a blank cell reads as U' ')
    int fg = -1;          // palette index 0..255; -1 the terminal's default, -2 an RGB colour
    int bg = -1;          // likewise
    uint32_t fg_rgb = 0;  // 0xRRGGBB of an RGB foreground (fg -2)
    uint32_t bg_rgb = 0;  // likewise for the background
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};

// The cursor as the terminal shows it.
struct vt_cursor {
    int x = 1, y = 1;     // 1-based
    bool visible = true;
    bool blink = true;
    int shape = 1;        // 1 block, 2 underline, 3 bar (libvterm's VTERM_PROP_CURSORSHAPE_*)
};

class vt_screen {
public:
    explicit vt_screen(int rows = 25, int cols = 80);
    ~vt_screen();
    vt_screen(const vt_screen&) = delete;
    vt_screen& operator=(const vt_screen&) = delete;

    // Feeds bytes the program wrote. Answers the terminal gives (to DA,
    // DSR and the like) are handed to the reply function, if set.
    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    vt_cell cell(int x, int y) const;
    // Row y as UTF-8, columns from..to (blank cells as spaces, nothing trimmed).
    std::string text(int y, int from = 1, int to = 0) const;
    // Row y as Unicode characters.
    std::u32string chars(int y, int from = 1, int to = 0) const;
    // All rows joined by '\n', trailing blanks of each row removed.
    std::string dump() const;
    // True when some row contains the UTF-8 text.
    bool contains(std::string_view utf8) const;
    vt_cursor cursor() const;
    bool alt_screen() const { return alt_screen_; }
    int bells() const { return bells_; }

    // Where the terminal's answers go (pty_session writes them to the program).
    void (*reply)(const char* bytes, size_t len, void* user) = nullptr;
    void* reply_user = nullptr;

private:
    friend struct vt_access;  // libvterm's callbacks

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, cols_;
    bool alt_screen_ = false;
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    int cursor_shape_ = 1;
    int bells_ = 0;
};

// UTF-8 of a code point (for building expected rows).
std::string vt_utf8(char32_t c);
