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

// --- start-up ------------------------------------------------------------------

// Reads the drive map from the environment and takes the current drive and
// directory from the host working directory. The programs' entry points call
// it first; tests call it again after changing the environment. A: is the
// program's directory unless DOS_DRIVE_A is set; C: is the host root unless
// one of DOS_DRIVE_B .. DOS_DRIVE_Z is set (even to an empty value, which
// makes that drive absent).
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
// ".." (never above the drive's root) resolved; existing names matched
// without regard to case, exact case first; a name that matches nothing is
// given in lower case. False when the drive is not present.
bool dos_to_host(const char* path, std::string& host_path);
// The DOS path of a host path, in upper case, through the drive whose
// directory is its longest prefix; empty when no drive holds it.
std::string dos_from_host(const std::string& host_path);
// Argument 0 of the running program as DOS shows it: "A:\INSTALLER"; empty
// when no drive holds it.
std::string dos_program_path();

// --- the directory search -------------------------------------------------------------

// True when an ordinary file matches: a regular file that is neither hidden
// nor system (read-only and archive files count; directories and volume
// labels do not). The last component may hold the wildcards * and ?: * any
// run of characters, ? any one, and a pattern ending in ".*" also matches a
// name without a dot ("*.*" matches every name).
bool dos_find_ordinary(const char* pattern);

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

// Opens an existing file for reading.
dos_file* dos_open(const char* path, dos_mode mode);
// Creates a file for writing. What is on disk under the name stays as it was
// until dos_close completes the new file (a temporary file beside it holds
// the data meanwhile). Devices and FIFOs are written in place; a symbolic
// link is followed. A file the user cannot write, or one whose stored DOS
// attributes mark it read-only, is not replaced. Files named .EXE, .COM or
// .BAT get execute permission.
dos_file* dos_create(const char* path, dos_mode mode);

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
bool dos_putc(int c, dos_file* f);
bool dos_puts(const char* text, dos_file* f);
bool dos_printf(dos_file* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Pushes everything written so far to disk (flush and sync).
bool dos_flush(dos_file* f);
// A read error or a failed write happened on this file.
bool dos_failed(const dos_file* f);
// Closes the file. For a created file: flush, sync, the permissions of the
// file it replaces, rename into place, sync of the directory; on any failure
// the temporary file is removed, the name is left as it was, and false is
// returned (a failed sync of the directory, which comes after the rename,
// leaves the new file in place and still returns false). For a file being
// read only the close itself is reported (a read error was reported by
// dos_failed already).
bool dos_close(dos_file* f);
// Closes a created file without completing it: nothing of it remains.
void dos_abandon(dos_file* f);

// Fails for a directory and for a file marked read-only.
bool dos_delete(const char* path);
// Fails when the new name exists, as in DOS.
bool dos_rename(const char* from, const char* to);

// The reason of the last failure, as the system words it ("Permission denied").
const char* dos_error_text();

// --- failure injection for tests -------------------------------------------------------

// Every host-level create, write, sync, close, rename and delete that the
// file services perform is counted. With n > 0 the n-th of them from now on
// fails (with EIO); 0 switches this off.
void dos_fail_nth_operation(long n);
long dos_operations_counted();

// --- heap ---------------------------------------------------------------------------------

void* dos_alloc(size_t size);  // nullptr when the memory cannot be had
void* dos_realloc(void* block, size_t size);  // the block may move; nullptr on failure (block kept)
void dos_free(void* block);
size_t dos_block_size(const void* block);  // the size last asked for
// The free memory the heap can still obtain: the smaller of the host's
// available memory and what RLIMIT_AS and RLIMIT_DATA still allow.
long long dos_free_memory();

// --- the end of the program -----------------------------------------------------------------

// Closes open files (completing created ones), restores the terminal, writes
// what was kept for standard output, and exits with the status.
[[noreturn]] void dos_exit(int status);
