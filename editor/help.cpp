// Alt-H: a page of the editor's commands over the text, until a key is pressed.
#include "editor/help.h"

#include "editor/editor_state.h"
#include "editor/screen_view.h"
#include "platform/console.h"

namespace {

struct help_text {
    int16_t x, y;
    const char* text;
};

// In the order they are written: the title, the left half, the right half.
constexpr help_text help_page[] = {
    {34, 1, "F1 HELP MENU"},
    {1, 3, "Edit Commands"},
    {3, 5, "Backspace..........<BACKSPACE>"},
    {3, 6, "Delete................<DELETE>"},
    {3, 7, "Delete to BOL..CTL-<BACKSPACE>"},
    {3, 8, "Delete line..............CTL-Y"},
    {3, 9, "Return................<RETURN>"},
    {3, 10, "Tabulation...............<TAB>"},
    {3, 12, "Move cursor.......<ARROW KEYS>"},
    {3, 13, "Cursor to BOL...........<HOME>"},
    {3, 14, "Cursor to EOL............<END>"},
    {3, 16, "Scroll page up.......<PAGE UP>"},
    {3, 17, "Scroll page down...<PAGE DOWN>"},
    {3, 18, "Scroll to BOF....CTL-<PAGE UP>"},
    {3, 19, "Scroll to EOF..CTL-<PAGE DOWN>"},
    {40, 3, "Block Commands"},
    {42, 5, "Mark block begin.......CTL-K B"},
    {42, 6, "Mark block end.........CTL-K K"},
    {42, 7, "Write block to file....CTL-K W"},
    {42, 8, "Read block from file...CTL-K R"},
    {40, 10, "File Commands"},
    {42, 12, "Exit KEM and save........ALT-X"},
    {42, 13, "Quit KEM w/o saving......ALT-Q"},
    {42, 14, "Save to disk.............ALT-S"},
};

}  // namespace

void show_help()
{
    // A copy of its own: screen_save may hold a dialog's saved screen.
    con_snapshot under_page;
    con_save(under_page);

    // The window is the text area, so the status row stays visible below.
    con_clear_window();
    for (const help_text& t : help_page)
        print_at(t.x, t.y, "%s", t.text);

    // Any key closes the page, and goes no further.
    con_read_whole_key();

    con_restore(under_page);
    con_goto(view.cursor_x, view.cursor_y);
}
