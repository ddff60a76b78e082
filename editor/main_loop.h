// The editor's start-up, its only loop and the dispatch of a key to its
// command through the key tables.
#pragma once

#include <cstdint>

// The whole editor on the file named by the first argument: open_document,
// show_document, main_loop.
[[noreturn]] void run_editor(int argc, char** argv);
// file_name from the first argument, and the document loaded; a file that
// cannot be opened ends the program here, before anything is drawn.
void open_document(int argc, char** argv);
// The first screen of a loaded document: colours derived from the console,
// cursor hidden, screen cleared, 24 rows painted.
void show_document();
// load_document and show_document, once file_name is set (for tests).
void start_editor();
// The loop of run_editor: status row, one key, one command, without end.
[[noreturn]] void main_loop();
void dispatch_plain_key(uint8_t code);
void dispatch_extended_key(uint8_t scan);

struct key_binding;
// The row a key's code runs: the first of the table with that code, the
// code taken as unsigned 0..255; nullptr when none has it.
const key_binding* find_binding(const key_binding* table, int count, uint8_t code);

// The colours of an attribute exchanged, intensity kept, blink cleared.
uint8_t exchange_colours(uint8_t attribute);

// Every piece of editor state back to its start value, the document freed
// (for tests).
void reset_editor_state();
