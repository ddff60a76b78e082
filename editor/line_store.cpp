// The document in memory: a fixed table of line blocks, each exactly its
// length plus 2 bytes, read from a text file in pieces of at most 255
// characters. A file that cannot be held whole is refused instead.
#include "editor/line_store.h"

#include <algorithm>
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

// The line feeds inside lines 0 .. last_line.
int line_feeds = 0;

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
    put_new_line(0, "", 0);
    last_line = 0;
}

int line_feeds_in(const char* text, size_t length)
{
    int count = 0;
    for (const char* p = text; const void* lf = std::memchr(p, '\n', length - size_t(p - text)); ++count)
        p = static_cast<const char*>(lf) + 1;
    return count;
}

int line_feeds_in(const char* text) { return text ? line_feeds_in(text, std::strlen(text)) : 0; }

// Frees the lines a refused load had stored; the document is one empty
// line again.
void discard_loaded_lines(int count)
{
    for (int i = 0; i < count; ++i) {
        dos_free(line_table[i]);
        line_table[i] = nullptr;
    }
    line_feeds = 0;
    store_empty_document();
}

// --- reading the text ------------------------------------------------------------

constexpr size_t longest_piece = 255;
constexpr unsigned char ctrl_z = 0x1a;
// Small enough to stay in the cache while its lines are cut out of it.
constexpr size_t read_size = 16384;

// The reading rules, applied to the file's bytes as they come. Each piece
// is gathered in line_buffer: carriage returns dropped, ended behind a line
// feed or after 255 characters; a Ctrl-Z ends the text, and behind it only
// line ends and further Ctrl-Z bytes may follow. A NUL byte, text behind the
// Ctrl-Z and a 14001st line refuse the file.
struct text_reader {
    int count = 0;              // lines stored
    size_t piece = 0;           // characters gathered in line_buffer
    long long piece_start = 0;  // the offset at which the piece began
    long long ctrl_z_at = -1;   // the Ctrl-Z that ended the text
    reserve_watch reserve;
    load_outcome outcome;
};

// Where byte c next stands in data[from, size): one search serves every
// piece before it.
struct next_byte {
    unsigned char c;
    size_t at = 0;
    bool known = false;

    size_t find(const unsigned char* data, size_t from, size_t size)
    {
        if (!known || at < from) {
            const void* hit = std::memchr(data + from, c, size - from);
            at = hit ? size_t(static_cast<const unsigned char*>(hit) - data) : size;
            known = true;
        }
        return at;
    }
};

long long offset_of(long long block_start, size_t i) { return block_start + static_cast<long long>(i); }

bool refuse(text_reader& r, load_problem problem, long long offset)
{
    r.outcome.problem = problem;
    r.outcome.offset = offset;
    return false;
}

// The gathered piece as the next line; the next piece begins at next_start.
bool store_piece(text_reader& r, long long next_start)
{
    if (r.count == line_capacity)
        return refuse(r, load_problem::too_many_lines, r.piece_start);
    put_new_line(static_cast<int16_t>(r.count), line_buffer, r.piece);
    last_line = static_cast<int16_t>(r.count);
    ++r.count;
    if (!r.reserve.reserve_kept(r.piece + 2))
        fatal_error();
    r.piece = 0;
    r.piece_start = next_start;
    return true;
}

// Takes in the next size bytes of the file, which begin at offset `at`.
// False when they refuse the file.
bool take_bytes(text_reader& r, const unsigned char* data, size_t size, long long at)
{
    size_t i = 0;
    if (r.ctrl_z_at < 0) {
        next_byte cr{'\r'}, eof{ctrl_z}, nul{0};
        while (i < size) {
            // Up to the first byte that is not plain text, or to where the
            // piece is full.
            const size_t window = i + std::min(size - i, longest_piece - r.piece);
            const void* lf = std::memchr(data + i, '\n', window - i);
            size_t stop = lf ? size_t(static_cast<const unsigned char*>(lf) - data) : window;
            stop = std::min({stop, cr.find(data, i, size), eof.find(data, i, size), nul.find(data, i, size)});
            std::memcpy(line_buffer + r.piece, data + i, stop - i);
            r.piece += stop - i;
            i = stop;
            if (stop == window) {
                if (r.piece == longest_piece && !store_piece(r, offset_of(at, i)))
                    return false;
                continue;
            }
            const unsigned char c = data[i++];
            if (c == '\n') {
                if (!store_piece(r, offset_of(at, i)))
                    return false;
            } else if (c == 0) {
                return refuse(r, load_problem::nul_byte, offset_of(at, i) - 1);
            } else if (c == ctrl_z) {
                r.ctrl_z_at = offset_of(at, i) - 1;
                if (r.piece > 0 && !store_piece(r, offset_of(at, i)))
                    return false;
                break;
            }
            // A carriage return is dropped.
        }
    }
    for (; i < size; ++i)
        if (data[i] != '\r' && data[i] != '\n' && data[i] != ctrl_z) {
            r.outcome.ctrl_z_offset = r.ctrl_z_at;
            return refuse(r, load_problem::text_after_ctrl_z, offset_of(at, i));
        }
    return true;
}

// Reads the open file through to its end; the outcome says what stopped it.
void read_text(dos_file* f, text_reader& r)
{
    // The file is never held whole: only its lines are kept.
    static unsigned char block[read_size];
    long long at = 0;
    for (;;) {
        const long n = dos_read(f, block, sizeof block);
        if (n < 0) {
            r.outcome.detail = dos_error_text();
            refuse(r, load_problem::unreadable, at);
            return;
        }
        if (n == 0)
            break;
        if (!take_bytes(r, block, size_t(n), at))
            return;
        at += n;
    }
    // A last line that no line feed ends is a line like the others.
    if (r.ctrl_z_at < 0 && r.piece > 0)
        store_piece(r, at);
}

// What refuses a name that the directory search does not find: nothing
// for a missing, hidden or system file, which gives an empty document.
load_outcome entry_problem(const char* name)
{
    load_outcome refused;
    switch (dos_entry_of(name)) {
    case dos_entry::none:
    case dos_entry::file:
        break;
    case dos_entry::directory:
        refused.problem = load_problem::directory;
        break;
    case dos_entry::fifo:
        refused = {load_problem::not_a_file, -1, -1, "a FIFO"};
        break;
    case dos_entry::character_device:
        refused = {load_problem::not_a_file, -1, -1, "a character device"};
        break;
    case dos_entry::block_device:
        refused = {load_problem::not_a_file, -1, -1, "a block device"};
        break;
    case dos_entry::socket:
        refused = {load_problem::not_a_file, -1, -1, "a socket"};
        break;
    case dos_entry::unknown:
        refused = {load_problem::unreadable, -1, -1, dos_error_text()};
        break;
    }
    return refused;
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

void put_new_line(int16_t line, const char* text, size_t length)
{
    line_table[line] = new_line_block(text, length);
    line_feeds += line_feeds_in(text, length);
}

void store_line(int16_t line)
{
    const size_t length = std::strlen(line_buffer);
    if (!line_table[line] || std::strcmp(line_table[line], line_buffer) != 0)
        document_changed = true;
    line_feeds += line_feeds_in(line_buffer, length) - line_feeds_in(line_table[line]);
    char* block = line_table[line] ? static_cast<char*>(dos_realloc(line_table[line], length + 2))
                                   : static_cast<char*>(dos_alloc(length + 2));
    if (!block)
        fatal_error();
    line_table[line] = block;
    std::memcpy(block, line_buffer, length + 1);
    block[length + 1] = '\0';
}

load_outcome read_document()
{
    document_changed = false;
    ascii_upper_in_place(file_name);

    if (file_name[0] == '\0') {
        store_empty_document();
        return {};
    }
    if (!dos_find_ordinary(file_name)) {
        store_empty_document();
        return entry_problem(file_name);
    }
    dos_file* f = dos_open(file_name, dos_mode::binary);
    if (!f) {
        const std::string why = dos_error_text();
        store_empty_document();
        // The search also accepts a pattern, which names no file itself:
        // such a document starts as one empty line too.
        if (dos_entry_of(file_name) == dos_entry::none)
            return {};
        return {load_problem::unreadable, -1, -1, why};
    }
    text_reader r;
    read_text(f, r);
    dos_close(f);
    if (r.outcome.problem != load_problem::none)
        discard_loaded_lines(r.count);
    else if (r.count == 0)
        store_empty_document();
    return r.outcome;
}

void load_document()
{
    const load_outcome outcome = read_document();
    if (outcome.problem == load_problem::none)
        return;
    con_write_stderr(refusal_line(outcome).c_str());
    dos_exit(1);
}

std::string refusal_line(const load_outcome& refused)
{
    char what[192];
    char why[96];
    switch (refused.problem) {
    case load_problem::none:
        return {};
    case load_problem::unreadable:
        if (refused.offset >= 0)
            std::snprintf(what, sizeof what, "a read error at offset %lld (%s)", refused.offset, refused.detail.c_str());
        else
            std::snprintf(what, sizeof what, "the file cannot be read (%s)", refused.detail.c_str());
        std::snprintf(why, sizeof why, "the editor opens only a file it can read whole");
        break;
    case load_problem::directory:
        std::snprintf(what, sizeof what, "a directory, not a file");
        std::snprintf(why, sizeof why, "the editor edits text files");
        break;
    case load_problem::not_a_file:
        std::snprintf(what, sizeof what, "%s, not a regular file", refused.detail.c_str());
        std::snprintf(why, sizeof why, "the editor reads a document whole from a regular file");
        break;
    case load_problem::nul_byte:
        std::snprintf(what, sizeof what, "a NUL byte at offset %lld", refused.offset);
        std::snprintf(why, sizeof why, "the editor holds text without NUL bytes");
        break;
    case load_problem::text_after_ctrl_z:
        std::snprintf(what, sizeof what, "text at offset %lld after the Ctrl-Z at offset %lld that ends the text",
                      refused.offset, refused.ctrl_z_offset);
        std::snprintf(why, sizeof why, "the editor would drop that text");
        break;
    case load_problem::too_many_lines:
        std::snprintf(what, sizeof what, "more than %d lines (line %d begins at offset %lld)", line_capacity,
                      line_capacity + 1, refused.offset);
        std::snprintf(why, sizeof why, "the editor holds at most %d lines", line_capacity);
        break;
    }
    return std::string("orv: ") + file_name + ": " + what + "; " + why + " and will not open it\n";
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
    line_feeds -= line_feeds_in(line_table[at]);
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
    line_feeds = 0;
    document_changed = false;
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(file_name, 0, sizeof file_name);
}

int saved_line_count() { return last_line + 1 + line_feeds; }

bool saved_file_fits(int added) { return added <= 0 || saved_line_count() + added <= line_capacity; }

bool saved_form_loads(std::string& reason)
{
    // The saved bytes as reading takes them: a piece ends at a line end or
    // after 255 characters; a Ctrl-Z ends the text, and only line ends and
    // Ctrl-Z bytes may follow it.
    long long pieces = 0;
    int ctrl_z_line = -1;  // the first line holding one
    for (int i = 0; i <= last_line; ++i) {
        // A line of plain text (the usual case) is pieces of 255 and the
        // rest, found with a few searches rather than byte by byte.
        if (ctrl_z_line < 0) {
            const char* line = line_table[i];
            const size_t length = std::strlen(line);
            if (!std::memchr(line, '\n', length) && !std::memchr(line, '\r', length) &&
                !std::memchr(line, ctrl_z, length)) {
                pieces += static_cast<long long>(length / longest_piece) + 1;
                continue;
            }
        }
        size_t piece = 0;
        for (const char* p = line_table[i];; ++p) {
            const char c = *p;
            if (ctrl_z_line >= 0) {
                if (c != '\0' && c != '\n' && c != '\r' && c != static_cast<char>(ctrl_z)) {
                    char text[80];
                    std::snprintf(text, sizeof text, "Line %d has text after a Ctrl-Z: it could not be reopened",
                                  ctrl_z_line + 1);
                    reason = text;
                    return false;
                }
            } else if (c == static_cast<char>(ctrl_z)) {
                ctrl_z_line = i;
                pieces += piece > 0 ? 1 : 0;
            } else if (c == '\0' || c == '\n') {
                ++pieces;
                piece = 0;
            } else if (c != '\r' && ++piece == longest_piece) {
                ++pieces;
                piece = 0;
            }
            if (c == '\0')
                break;
        }
    }
    if (pieces > line_capacity) {
        char text[80];
        std::snprintf(text, sizeof text, "Read back it would be %lld lines; the editor holds %d", pieces,
                      line_capacity);
        reason = text;
        return false;
    }
    return true;
}
