// Ctrl-K: marking the begin and end of the highlighted block.
#pragma once

void block_command();
