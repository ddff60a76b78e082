// The document: a fixed table of separately allocated lines, the scratch
// line that loading and line editing build a line in, the file name,
// loading, and the one exit for failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// What stopped a load. A file the editor cannot hold whole is refused
// rather than opened as something else (an empty document, or its text cut
// short), which a save would then write over it.
enum class load_problem {
    none,
    unreadable,         // it could not be looked up, opened or read; detail says why
    directory,
    not_a_file,         // a FIFO, a device or a socket; detail names which
    nul_byte,           // at offset
    text_after_ctrl_z,  // at offset, behind the Ctrl-Z at ctrl_z_offset
    too_many_lines,     // line 14001 begins at offset
};
struct load_outcome {
    load_problem problem = load_problem::none;
    long long offset = -1;  // where in the file's bytes, when the problem is there
    long long ctrl_z_offset = -1;
    std::string detail;
};

// Reads the file named by file_name (upper-cased first) into line_table and
// sets last_line. A missing file, and one the directory search does not
// find (a hidden or system file), give one empty line; so does a refused
// file, whose problem is returned. The document always has at least one
// line.
load_outcome read_document();
// read_document; a refused file ends the program with its line on
// standard error (refusal_line) and exit status 1.
void load_document();
// The one line, ended by a line feed, that names the document's file, what
// was found and where, and why the editor will not open it.
std::string refusal_line(const load_outcome& refused);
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
// Gives the empty slot `line` a fresh block holding text.
void put_new_line(int16_t line, const char* text, size_t length);

// --- the saved form ------------------------------------------------------------
// A save writes each line and a line end, and each line feed inside a line
// as a line end too; the editor must be able to open that file again.

// The lines of the file a save writes: one for each line and one for each
// line feed inside a line. Kept by every change of the table, so that a
// command can ask for it at every key.
int saved_line_count();
// Whether a change that adds `added` lines to the saved file leaves it
// within the table.
bool saved_file_fits(int added);
// Whether the file a save would write opens again in the editor: read
// back (where a line of 255 characters is followed by an empty line) it
// fits the table, and nothing but line ends follows a Ctrl-Z. When not,
// the reason for the failure box (at most 61 characters).
bool saved_form_loads(std::string& reason);

// "ERROR", a bell and a line end on standard output, then the end of the
// program.
[[noreturn]] void fatal_error();

// Frees every line and sets the store to its start values (for tests).
void reset_line_store();
