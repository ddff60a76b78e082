// DOS files, drives, directories, heap and the end of the program, mapped
// onto the host. Paths here are DOS paths ("C:\DIR\FILE.TXT", "/" accepted
// as a separator too); drives map to host directories through the
// environment variables DOS_DRIVE_A .. DOS_DRIVE_Z.
//
// Every operation reports failure to its caller; the reason is then in
// dos_error_text().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// --- start-up ------------------------------------------------------------------

// Reads the drive map from the environment and takes the current drive and
// directory from the host working directory. The programs' entry points call
// it first; tests call it again after changing the environment. A: is the
// directory of the path the program was started by (see dos_program_path)
// unless DOS_DRIVE_A is set; C: is the host root unless one of DOS_DRIVE_A ..
// DOS_DRIVE_Z is set (even to an empty value, which makes that drive
// absent): then only the drives named, and A:, are there.
void dos_setup();

// --- drives and directories ------------------------------------------------------

constexpr int dos_drive_count = 26;  // A: .. Z:

int dos_current_drive();  // 0 = A:, 1 = B:, 2 = C: ...
// Makes the drive current when it is present (otherwise the current drive
// stays); returns the number of logical drives.
int dos_select_drive(int drive);
bool dos_drive_present(int drive);
// The host directory a present drive maps to; empty for an absent one.
std::string dos_drive_root(int drive);

// The current directory of the current drive as a full path with its drive,
// "C:\HOME\ME". False when it does not fit in size bytes.
bool dos_get_current_dir(char* buf, size_t size);
// A path with a drive sets that drive's current directory (and does not make
// the drive current, as in DOS).
bool dos_change_dir(const char* path);
// Fails when the directory exists.
bool dos_make_dir(const char* path);

// --- names ---------------------------------------------------------------------------
// DOS names are CP437 bytes, host names UTF-8.

// A DOS name as the host spells it: bytes of 80h and up become the UTF-8 of
// their glyphs (82h is "é"), ASCII stays as it is.
std::string dos_name_to_host(std::string_view dos);
// A host name as a program shows and uses it: each character as its CP437
// byte, and "?" for one that CP437 lacks, for a control character (and the
// glyphs of the control codes, such as U+263A) and for each byte that is not
// valid UTF-8. Never longer than the host name.
std::string dos_name_from_host(std::string_view host);
// True when the name holds a control code (01h-1Fh or 7Fh): no such name is
// ever looked up or created; the operations fail with the invalid-name
// reason.
bool dos_name_has_control_code(std::string_view dos);

// --- paths -------------------------------------------------------------------------

struct dos_path_parts {
    std::string drive;  // "C:" or empty
    std::string dir;    // "\DIR\SUB\" with its separators, or empty
    std::string name;   // the last component without its extension
    std::string ext;    // from the last dot of the last component on, dot included, or empty
};
dos_path_parts dos_split_path(const char* path);
std::string dos_join_path(const dos_path_parts& parts);

// The host path a DOS path stands for: drive, current directory, "." and
// ".." (never above the drive's root) resolved; existing names matched in
// their CP437 form without regard to ASCII case, exact case first; a name
// that matches nothing is given in lower case, in UTF-8. False when the
// drive is not present or the path holds a control code.
bool dos_to_host(const char* path, std::string& host_path);
// The DOS path of a host path, in CP437 and ASCII upper case, through the
// drive whose directory is its longest prefix; empty when no drive holds it.
std::string dos_from_host(const std::string& host_path);
// Argument 0 of the running program as DOS shows it, "A:\INSTALLER": the
// path it was started by (argument 0 made absolute against the working
// directory, or found on PATH as a shell finds it), not the target of a
// symbolic link to it; empty when no drive holds it.
std::string dos_program_path();

// --- the directory search -------------------------------------------------------------

// True when an ordinary file matches: a regular file that is neither hidden
// nor system (read-only and archive files count; directories and volume
// labels do not). The last component may hold the wildcards * and ?: * any
// run of characters, ? any one, and a pattern ending in ".*" also matches a
// name without a dot ("*.*" matches every name).
bool dos_find_ordinary(const char* pattern);
// True when the path, taken as a name and not as a pattern, names an
// existing entry of any kind. A name that came from the host can hold ?
// for a character code page 437 lacks; it still names its entry.
bool dos_exists(const char* path);

// --- what a name is --------------------------------------------------------------------

enum class dos_entry {
    none,  // nothing of that name, or no such drive
    file,  // a regular file, whatever its DOS attributes
    directory,
    fifo,
    character_device,
    block_device,
    socket,
    unknown,  // it could not be looked up: dos_error_text() says why
};
// What a DOS path names on the host, symbolic links followed, without
// opening it (a FIFO is never waited on).
dos_entry dos_entry_of(const char* path);

// --- files -----------------------------------------------------------------------------

enum class dos_mode {
    text,    // reading drops CR, LF ends a line, Ctrl-Z ends the data; writing stores LF as CR LF
    binary,  // bytes as stored
};

struct dos_file;  // an open file
constexpr int dos_eof = -1;

// Opens an existing file for reading. A device or FIFO is opened without
// waiting for the other side; its reads wait a bounded time for data.
dos_file* dos_open(const char* path, dos_mode mode);

// What a create does with the file it replaces.
enum class dos_backup {
    none,         // nothing is kept
    if_possible,  // kept under the backup name unless that name is taken by something other
                  // than a file the program may replace (a directory, a device, a read-only,
                  // hidden or system file) or its folder takes no file: then none is made
    required,     // the create fails when the backup cannot be kept
};

// Creates a file for writing. What is on disk under the name stays as it was
// until dos_close completes the new file, and at every moment the name holds
// either the whole old or the whole new file. Devices and FIFOs are written
// in place (opened without waiting for a reader); a symbolic link is
// followed and stays. A file the user cannot write, or one whose stored DOS
// attributes mark it read-only, hidden or system, is not replaced (access
// denied). The new file keeps the mode, owner, group and extended attributes
// of the file it replaces exactly; where no file stood it gets the default
// mode, with execute permission for .EXE, .COM and .BAT.
//
// Where renaming a new file over the old one would change the file (more
// than one hard link, an owner or group the user cannot give a new file, a
// folder the user cannot write), the new text is held whole until the close
// and then written over the old file's own bytes (a backup, when one is
// kept, being a synced copy made first). Temporary files that an
// interrupted create of the name left are removed first.
dos_file* dos_create(const char* path, dos_mode mode);
// The same, and the close keeps the file it replaces under backup_path (a
// hard link to it, or a complete copy with its mode and extended
// attributes); an earlier file of the backup name is set aside under a name
// of its own meanwhile and deleted once the new file is in place. When no
// file is replaced, an earlier backup is deleted all the same and none is
// made. A backup_path naming the file itself makes no backup.
dos_file* dos_create_replacing(const char* path, const char* backup_path, dos_mode mode, dos_backup policy);

// The next byte, or dos_eof at the end of the data or on a read error
// (dos_failed tells which).
int dos_getc(dos_file* f);
// Reads a line of at most n - 1 characters, keeping its line feed. False
// when nothing could be read (end of data or error).
bool dos_gets(char* buf, int n, dos_file* f);
// Reads up to size bytes as stored from a file opened in binary mode: the
// number read, 0 at the end of the data, -1 on a read error (dos_failed
// then tells so too).
long dos_read(dos_file* f, void* data, size_t size);
// The length of an open file as stored (what a seek to its end tells);
// -1 for a device or FIFO, or when it cannot be had.
long long dos_file_size(const dos_file* f);
bool dos_putc(int c, dos_file* f);
bool dos_puts(const char* text, dos_file* f);
bool dos_write(dos_file* f, const void* data, size_t size);
// Writes length bytes of text and a line end (as dos_write would write
// them followed by "\n"): a document goes out a line per call, its bytes
// copied in runs into the file's buffer, which reaches the disk 64 KiB at a
// time (a run as large goes out straight from the caller's memory).
bool dos_write_line(dos_file* f, const char* text, size_t length);
bool dos_printf(dos_file* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Pushes everything written so far to disk (flush and sync); a file written
// in place holds its text until the close, and this does nothing for it.
bool dos_flush(dos_file* f);
// A read error or a failed write happened on this file.
bool dos_failed(const dos_file* f);
// The open file is a device or FIFO rather than a file on disk (what DOS's
// device information call tells).
bool dos_is_device(const dos_file* f);
// Closes the file. For a created file it puts the new file in place (see
// dos_create): flush, sync, the backup, the name, sync of the folder; on any
// failure every name is as it was and false is returned (on a file system
// without hard links a failed sync of the folder after a file was replaced
// without a backup cannot be undone: the new file then stays, and false is
// still returned). For a file being read only the close itself is reported
// (a read error was reported by dos_failed already).
bool dos_close(dos_file* f);
// Closes a created file without completing it: nothing of it remains.
void dos_abandon(dos_file* f);

// Fails for a directory and for a file marked read-only.
bool dos_delete(const char* path);
// Fails when the new name exists, as in DOS.
bool dos_rename(const char* from, const char* to);

// The reason of the last failure, as the system words it ("Permission
// denied"), or in words of our own where the system's would mislead.
const char* dos_error_text();
// The host's error number of the last failure (EEXIST ...), never 0.
int dos_error_number();

// --- new files under host names --------------------------------------------------------
// For files outside the DOS drives (the editor's rescue). Both take host
// paths.

// A new file in a host folder, readable by the user alone, with no name yet.
dos_file* dos_create_unnamed(const std::string& host_dir, dos_mode mode);
// Syncs the file and gives it the name, never over an existing entry (then
// false with EEXIST, and the file stays open for another name), and syncs
// the folder.
bool dos_give_name(dos_file* f, const std::string& host_path);

// --- failure injection for tests -------------------------------------------------------

// Every host-level operation that changes the disk (create, write,
// truncate, sync, close, rename, link, delete, make a directory, change of
// mode, owner or extended attribute) is counted. With n > 0 the n-th of them
// from now on fails (with EIO); 0 switches this off.
void dos_fail_nth_operation(long n);
long dos_operations_counted();

// Each of those operations that succeeded, as the disk saw it, appended to
// *into (nullptr stops the record): for tests that rebuild every state a
// crash could leave.
struct dos_disk_operation {
    enum kind_t {
        create_unnamed,  // path: the folder
        create,
        open,  // an existing file opened for writing in place
        write,
        truncate,  // offset: the new length
        sync,
        sync_dir,  // path: the folder
        close,
        rename,
        link,
        link_unnamed,  // to: the name an unnamed file gets
        unlink,
        make_dir,
        change_mode,
        change_owner,
        set_attribute,  // path: the attribute's name
        remove_attribute,
        writeback,  // offset, length: a range handed to the disk early, which promises nothing
    } kind;
    int fd;            // the descriptor it works on, -1 for none
    std::string path;  // host path
    std::string to;    // rename and link: the new name
    long long offset;  // write: where the bytes went
    std::string bytes;  // write: the bytes
    long long length = 0;  // writeback: the range's size
};
void dos_record_disk_operations(std::vector<dos_disk_operation>* into);

// Makes the file services behave as on a file system without unnamed
// temporary files or without hard links (0: as the host is).
constexpr unsigned dos_lacks_unnamed_files = 1, dos_lacks_hard_links = 2;
void dos_pretend_file_system_lacks(unsigned what);

// --- heap ---------------------------------------------------------------------------------

void* dos_alloc(size_t size);  // nullptr when the memory cannot be had
void* dos_realloc(void* block, size_t size);  // the block may move; nullptr on failure (block kept)
void dos_free(void* block);
size_t dos_block_size(const void* block);  // the size last asked for

// Many blocks at once (a load's lines): memory in which the caller lays the
// blocks one after another, each behind a gap of dos_arena_gap bytes that
// the heap keeps for itself, then cuts it into them. Until the cut the
// memory may move as it grows (the blocks laid so far with it).
constexpr size_t dos_arena_gap = 2;
char* dos_arena_alloc(size_t size);              // nullptr when the memory cannot be had
char* dos_arena_grow(char* arena, size_t size);  // nullptr on failure (the arena kept)
void dos_arena_free(char* arena);                // an arena not cut
// blocks[0 .. count) point into the arena in order, the first at offset
// dos_arena_gap, each next one dos_arena_gap bytes behind the end of the one
// before; the last ends at offset end. A block is at most 65535 bytes. Each
// is then a block like any other of the heap, of exactly that size, freed
// and resized as they are (a resize moves it to a block of its own), but
// aligned for bytes only. The memory past end goes back. Where every block
// must come from malloc (under AddressSanitizer or valgrind), each is copied
// into one of its own and blocks[i] set to it. False when memory ran out:
// then nothing of the arena remains.
bool dos_arena_cut(char* arena, char** blocks, size_t count, size_t end);
// The free memory the heap can still obtain: the smaller of the host's
// available memory and what RLIMIT_AS and RLIMIT_DATA still allow.
long long dos_free_memory();

// --- the end of the program -----------------------------------------------------------------

// Closes open files (completing created ones), restores the terminal, writes
// what was kept for standard output, and exits with the status.
[[noreturn]] void dos_exit(int status);
