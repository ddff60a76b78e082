// The one definition of the state the editor's commands share.
#include "editor/editor_state.h"

// Start values stand twice, in these initialisers and in reset_shared_state, so a changed default
// must be changed in both.
editor_view view = {0, 0, 1, 1, 0, 0};

int16_t block_begin_line = -1;
int16_t block_begin_column = -1;
int16_t block_end_line = -1;
int16_t block_end_column = -1;

typing_mode insert_mode = typing_mode::insert;
uint8_t normal_attr = 0x07;
uint8_t highlight_attr = 0x70;

void reset_shared_state()
{
    view = {0, 0, 1, 1, 0, 0};
    block_begin_line = block_begin_column = block_end_line = block_end_column = -1;
    insert_mode = typing_mode::insert;
    normal_attr = 0x07;
    highlight_attr = 0x70;
}
