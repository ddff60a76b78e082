// The document: a fixed table of separately allocated lines, the scratch
// line that loading and line editing build a line in, the file name,
// loading, and the one exit for failures.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int line_capacity = 14000;

// Line i is the NUL-terminated string in slot i; slots 0 .. last_line are in
// use. Each line's block is exactly its length plus 2 bytes.
extern char* line_table[line_capacity];
extern int16_t last_line;
// Up to 255 characters and the terminator: loading reads each piece of the
// file into it, and every command that changes a line edits the line here
// before store_line puts it back.
extern char line_buffer[256];
extern char file_name[128];
// The text differs from what was loaded or last saved: set by store_line,
// insert_line_slot and remove_line_slot, cleared by loading and by a
// completed save. Only the rescue on a hang-up reads it; Alt-X asks anyway.
extern bool document_changed;

// The length of a line of the document; 0 for a line that is not in it.
int16_t line_length_of(int16_t line);

// Reads the file named by file_name (upper-cased first) into line_table and
// sets last_line; the document always has at least one line.
void load_document();
// Opens an empty slot at line `at`; the lines from there move down one. The
// caller gives the slot a block before anything reads the table.
void insert_line_slot(int16_t at);
// Takes line `at` out; the last line is only emptied.
void remove_line_slot(int16_t at);

// The line-rewrite discipline: gives slot `line` a block of the length of
// line_buffer plus 2 and copies line_buffer into it; fatal_error when the
// block cannot be had.
void store_line(int16_t line);
// A fresh block holding text (its length plus 2 bytes); fatal_error on failure.
char* new_line_block(const char* text, size_t length);

// "ERROR", a bell and a line end on standard output, then the end of the
// program.
[[noreturn]] void fatal_error();

// Frees every line and sets the store to its start values (for tests).
void reset_line_store();
