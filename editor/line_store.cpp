// The document in memory: a fixed table of line blocks, each exactly its
// length plus 2 bytes, read from a text file in pieces of at most 255
// characters. A file that cannot be held whole is refused instead.
#include "editor/line_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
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

// --- reading the text ------------------------------------------------------------

constexpr size_t longest_piece = 255;
constexpr unsigned char ctrl_z = 0x1a;
// The first read takes a file of up to this size whole: any file the editor
// can hold is smaller, but for one padded with carriage returns or with line
// ends behind its Ctrl-Z. The rest of a larger file comes in pieces.
constexpr size_t whole_read = size_t(line_capacity) * (longest_piece + 2) + 2;
constexpr size_t later_read = 65536;

// The file is read into one arena, and its pieces are cut out of it where
// they lie: each moved forward to just behind the one before and given its
// two NUL bytes. The reading rules: carriage returns dropped, a piece ended
// behind a line feed or after 255 characters; a Ctrl-Z ends the text, and
// behind it only line ends and further Ctrl-Z bytes may follow. A NUL byte,
// text behind the Ctrl-Z and a 14001st line refuse the file.
//
// A piece's block (with the heap's gap in front of it) can take up to
// piece_room bytes more than the file gave it, so every read goes far
// enough behind the blocks laid so far that the pieces it can give never
// reach its bytes before they are taken. The blocks stand in line_table as
// they are laid.
constexpr size_t piece_room = 2 + dos_arena_gap;

struct text_reader {
    char* arena = nullptr;
    size_t size = 0;            // of the arena
    size_t laid = dos_arena_gap;  // the blocks (and the piece gathered) end here
    int count = 0;              // blocks laid
    size_t piece = 0;           // characters of the piece gathered so far
    long long piece_start = 0;  // the file offset at which the piece began
    long long ctrl_z_at = -1;   // the Ctrl-Z that ended the text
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

bool refuse(text_reader& r, load_problem problem, long long offset)
{
    r.outcome.problem = problem;
    r.outcome.offset = offset;
    return false;
}

// The gathered piece becomes the next block; the next piece begins at
// next_start.
bool store_piece(text_reader& r, long long next_start)
{
    if (r.count == line_capacity)
        return refuse(r, load_problem::too_many_lines, r.piece_start);
    line_table[r.count++] = r.arena + (r.laid - r.piece);
    r.arena[r.laid] = '\0';
    r.arena[r.laid + 1] = '\0';
    r.laid += piece_room;
    r.piece = 0;
    r.piece_start = next_start;
    return true;
}

// Takes in the file's bytes in arena[from, to), the first of which is at
// file offset at. False when they refuse the file.
bool take_bytes(text_reader& r, size_t from, size_t to, long long at)
{
    const auto* data = reinterpret_cast<const unsigned char*>(r.arena);
    auto offset_of = [&](size_t i) { return at + static_cast<long long>(i - from); };
    size_t i = from;
    if (r.ctrl_z_at < 0) {
        next_byte cr{'\r'}, eof{ctrl_z}, nul{0};
        while (i < to) {
            // Up to the first byte that is not plain text, or to where the
            // piece is full.
            const size_t window = i + std::min(to - i, longest_piece - r.piece);
            const void* lf = std::memchr(data + i, '\n', window - i);
            size_t stop = lf ? size_t(static_cast<const unsigned char*>(lf) - data) : window;
            stop = std::min({stop, cr.find(data, i, to), eof.find(data, i, to), nul.find(data, i, to)});
            if (r.laid != i)
                std::memmove(r.arena + r.laid, r.arena + i, stop - i);
            r.laid += stop - i;
            r.piece += stop - i;
            i = stop;
            if (stop == window) {
                if (r.piece == longest_piece && !store_piece(r, offset_of(i)))
                    return false;
                continue;
            }
            const unsigned char c = data[i++];
            if (c == '\n') {
                if (!store_piece(r, offset_of(i)))
                    return false;
            } else if (c == 0) {
                return refuse(r, load_problem::nul_byte, offset_of(i) - 1);
            } else if (c == ctrl_z) {
                r.ctrl_z_at = offset_of(i) - 1;
                if (r.piece > 0 && !store_piece(r, offset_of(i)))
                    return false;
                break;
            }
            // A carriage return is dropped.
        }
    }
    for (; i < to; ++i)
        if (data[i] != '\r' && data[i] != '\n' && data[i] != ctrl_z) {
            r.outcome.ctrl_z_offset = r.ctrl_z_at;
            return refuse(r, load_problem::text_after_ctrl_z, offset_of(i));
        }
    return true;
}

// Room enough for the arena to hold `size` bytes; the end of the program
// when it cannot have them, or when too little memory would be left.
void make_room(text_reader& r, size_t size)
{
    if (size > r.size) {
        char* grown = r.arena ? dos_arena_grow(r.arena, size) : dos_arena_alloc(size);
        if (!grown) {
            dos_arena_free(r.arena);
            fatal_error();
        }
        // The blocks laid so far moved with the arena.
        if (r.arena && grown != r.arena)
            for (int i = 0; i < r.count; ++i)
                line_table[i] = grown + (reinterpret_cast<uintptr_t>(line_table[i]) - reinterpret_cast<uintptr_t>(r.arena));
        r.arena = grown;
        r.size = size;
    }
    if (dos_free_memory() < memory_reserve) {
        dos_arena_free(r.arena);
        fatal_error();
    }
}

// Reads the open file through to its end into the arena; the outcome says
// what stopped it.
void read_text(dos_file* f, text_reader& r)
{
    const long long stored = dos_file_size(f);
    long long at = 0;
    for (size_t want = stored < 0 ? later_read : std::min(size_t(stored), whole_read);;) {
        // One byte more than the file is thought to hold: a read that stops
        // short of it has found the end.
        ++want;
        const size_t pieces_left = size_t(line_capacity + 1 - r.count);
        const size_t place = r.laid + piece_room * std::min(want + 1, pieces_left) + piece_room;
        make_room(r, place + want);
        size_t got = 0;
        while (got < want) {
            const long n = dos_read(f, r.arena + place + got, want - got);
            if (n < 0) {
                r.outcome.detail = dos_error_text();
                refuse(r, load_problem::unreadable, at + static_cast<long long>(got));
                return;
            }
            if (n == 0)
                break;
            got += size_t(n);
        }
        if (!take_bytes(r, place, place + got, at))
            return;
        at += static_cast<long long>(got);
        if (got < want)
            break;
        want = later_read;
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

[[gnu::hot]] char* new_line_block(const char* text, size_t length)
{
    char* block = static_cast<char*>(dos_alloc(length + 2));
    if (!block)
        fatal_error();
    std::memcpy(block, text, length);
    block[length] = '\0';
    block[length + 1] = '\0';
    return block;
}

[[gnu::hot]] void put_new_line(int16_t line, const char* text, size_t length)
{
    line_table[line] = new_line_block(text, length);
    line_feeds += line_feeds_in(text, length);
}

[[gnu::hot]] void store_line(int16_t line)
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
    if (r.outcome.problem != load_problem::none || r.count == 0) {
        // Nothing of a refused file is kept.
        std::fill(line_table, line_table + r.count, nullptr);
        dos_arena_free(r.arena);
        store_empty_document();
        return r.outcome;
    }
    if (!dos_arena_cut(r.arena, line_table, size_t(r.count), r.laid - dos_arena_gap)) {
        std::fill(line_table, line_table + r.count, nullptr);
        fatal_error();
    }
    last_line = static_cast<int16_t>(r.count - 1);
    line_feeds = 0;  // a line feed always ends a piece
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

[[gnu::hot]] int16_t line_length_of(int16_t line)
{
    if (line < 0 || line > last_line || !line_table[line])
        return 0;
    return static_cast<int16_t>(std::strlen(line_table[line]));
}

[[gnu::hot]] void insert_line_slot(int16_t at)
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

[[gnu::hot]] void remove_line_slot(int16_t at)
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

[[gnu::hot]] int saved_line_count() { return last_line + 1 + line_feeds; }

[[gnu::hot]] bool saved_file_fits(int added) { return added <= 0 || saved_line_count() + added <= line_capacity; }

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
