// The document: a fixed table of separately allocated lines, the one
// scratch line, the file name, loading, and the one exit for failures.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int line_capacity = 14000;
constexpr int longest_line = 255;  // what work_buffer holds, less the terminator

// Line i is the NUL-terminated string in slot i; slots 0 .. last_line are in
// use. Each line's block is exactly its length plus 2 bytes.
extern char* line_table[line_capacity];
extern int16_t last_line;
// Length of line current_line, set by the main loop before every command.
extern int16_t line_length;
extern char work_buffer[256];
extern char file_name[128];
// The text differs from what was loaded or last saved: set by store_line,
// insert_line_slot and remove_line_slot, cleared by loading and by a
// completed save. Only the rescue on a hang-up reads it; Alt-X asks anyway.
extern bool document_changed;

// Reads the file named by file_name (upper-cased first) into line_table and
// sets last_line; the document always has at least one line.
void load_document();
// Opens an empty slot at current_line; the lines from there move down one.
void insert_line_slot();
// Takes the line at current_line out; the last line is only emptied.
void remove_line_slot();

// The line-rewrite discipline: gives slot `line` a block of the length of
// work_buffer plus 2 and copies work_buffer into it; fatal_error when the
// block cannot be had.
void store_line(int16_t line);
// A fresh block holding text (its length plus 2 bytes); fatal_error on failure.
char* new_line_block(const char* text, size_t length);

// "ERROR" and a bell on standard output, then the end of the program.
[[noreturn]] void fatal_error();

// Frees every line and sets the store to its start values (for tests).
void reset_line_store();
