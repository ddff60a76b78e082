// The document in memory: a fixed table of line blocks, each exactly its
// length plus 2 bytes, read from a text file in pieces of at most 255
// characters.
#include "editor/line_store.h"

#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/file_services.h"

char* line_table[line_capacity];
int16_t last_line = 0;
char line_buffer[256];
char file_name[128];
bool document_changed = false;

namespace {

// Loading stops the program when the heap would be left with less.
constexpr long long memory_reserve = 10000;
// What a line block costs the heap beyond its bytes, for the estimate below.
constexpr long long block_overhead = 32;

// The free-memory test after each line of a load. Asking the host for its
// free memory costs far more than storing a line, so the figure is asked
// again only once the lines stored since could have used half of what lay
// above the reserve; with little memory left that is after every line.
struct reserve_watch {
    long long free_seen = dos_free_memory();
    long long used_since = 0;

    bool reserve_kept(size_t block_size)
    {
        used_since += static_cast<long long>(block_size) + block_overhead;
        if (used_since < (free_seen - memory_reserve) / 2)
            return true;
        free_seen = dos_free_memory();
        used_since = 0;
        return free_seen >= memory_reserve;
    }
};

// Slots above last_line are kept empty, so that every block in the table
// has exactly one slot and can be freed by walking the table.

void store_empty_document()
{
    line_table[0] = new_line_block("", 0);
    last_line = 0;
}

[[noreturn]] void too_many_lines()
{
    char message[256];
    std::snprintf(message, sizeof message, "orv: %s has more than %d lines, the most the editor holds\n",
                  file_name, line_capacity);
    con_write_stderr(message);
    fatal_error();
}

}  // namespace

// The line end lets a message that follows stand on a line of its own.
void fatal_error()
{
    con_write_stdout("ERROR\a\n");
    dos_exit(1);
}

char* new_line_block(const char* text, size_t length)
{
    char* block = static_cast<char*>(dos_alloc(length + 2));
    if (!block)
        fatal_error();
    std::memcpy(block, text, length);
    block[length] = '\0';
    block[length + 1] = '\0';
    return block;
}

void store_line(int16_t line)
{
    const size_t length = std::strlen(line_buffer);
    if (!line_table[line] || std::strcmp(line_table[line], line_buffer) != 0)
        document_changed = true;
    char* block = line_table[line] ? static_cast<char*>(dos_realloc(line_table[line], length + 2))
                                   : static_cast<char*>(dos_alloc(length + 2));
    if (!block)
        fatal_error();
    line_table[line] = block;
    std::memcpy(block, line_buffer, length + 1);
    block[length + 1] = '\0';
}

void load_document()
{
    document_changed = false;
    ascii_upper_in_place(file_name);

    if (file_name[0] == '\0' || !dos_find_ordinary(file_name)) {
        store_empty_document();
        return;
    }
    // The search also accepts names the file cannot be opened by, such as
    // wildcards: such a document starts as one empty line too.
    dos_file* f = dos_open(file_name, dos_mode::text);
    if (!f) {
        store_empty_document();
        return;
    }

    // Each piece is read into line_buffer: at most 255 characters, ending
    // behind a line feed. The file is open in text mode, so carriage returns
    // are dropped and a Ctrl-Z ends the text on the way.
    int count = 0;
    reserve_watch reserve;
    while (dos_gets(line_buffer, sizeof line_buffer, f)) {
        if (count == line_capacity) {
            dos_close(f);
            too_many_lines();
        }
        // A NUL inside the piece ends the line's text there; a line feed
        // can only stand at the piece's end.
        size_t length = std::strlen(line_buffer);
        if (length > 0 && line_buffer[length - 1] == '\n')
            --length;
        line_table[count] = new_line_block(line_buffer, length);
        ++count;
        last_line = static_cast<int16_t>(count - 1);
        if (!reserve.reserve_kept(length + 2)) {
            dos_close(f);
            fatal_error();
        }
    }
    // The end of the data, or a read error: a document cut short must never
    // be edited and saved over the whole file.
    if (dos_failed(f)) {
        dos_close(f);
        fatal_error();
    }
    dos_close(f);
    if (count == 0)
        store_empty_document();
}

int16_t line_length_of(int16_t line)
{
    if (line < 0 || line > last_line || !line_table[line])
        return 0;
    return static_cast<int16_t>(std::strlen(line_table[line]));
}

void insert_line_slot(int16_t at)
{
    // The table never grows: a full table is refused by the callers, and
    // never written past its end here.
    if (last_line >= line_capacity - 1 || at < 0 || at > last_line + 1)
        return;
    document_changed = true;
    ++last_line;
    for (int i = last_line; i > at; --i)
        line_table[i] = line_table[i - 1];
    line_table[at] = nullptr;
}

void remove_line_slot(int16_t at)
{
    if (at < 0 || at > last_line)
        return;
    // Emptying a last line that is empty already changes nothing.
    if (at != last_line || (line_table[at] && line_table[at][0] != '\0'))
        document_changed = true;
    if (at == last_line) {
        char* block = static_cast<char*>(dos_realloc(line_table[at], 2));
        if (!block)
            fatal_error();
        block[0] = block[1] = '\0';
        line_table[at] = block;
        return;
    }
    dos_free(line_table[at]);
    for (int i = at; i < last_line; ++i)
        line_table[i] = line_table[i + 1];
    line_table[last_line] = nullptr;
    --last_line;
}

void reset_line_store()
{
    for (char*& slot : line_table) {
        if (slot)
            dos_free(slot);
        slot = nullptr;
    }
    last_line = 0;
    document_changed = false;
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(file_name, 0, sizeof file_name);
}
