// Ctrl-K: the second key marks the begin or the end of the block at the cursor.
#include "editor/block.h"

#include "editor/editor_state.h"
#include "editor/screen_view.h"
#include "platform/console.h"

void block_command()
{
    for (;;) {
        // An extended key counts by its scan code.
        switch (con_read_whole_key().code) {
        case 2:    // Ctrl-B
        case 'B':  // also F8
        case 'b':  // also Ctrl-F5
            block_begin_line = view.current_line;
            block_begin_column = view.current_column;
            redraw_text();
            return;
        case 11:   // Ctrl-K
        case 'K':  // also Left
        case 'k':  // also Alt-F4
            block_end_line = view.current_line;
            block_end_column = view.current_column;
            redraw_text();
            return;
        default:
            // Nothing else ends the command, Esc included.
            break;
        }
    }
}
