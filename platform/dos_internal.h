// Shared between the dos_*.cpp files (and their tests) only: the resolved
// form of a DOS path, the per-drive state, the program's own path, the
// counted host operations and the open file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file_services.h"

// --- the last failure (dos_host.cpp) ---------------------------------------------

// Records a failure (0 counts as EIO: a failure never reads "Success").
void dos_record_error(int error_number);
// Records errno.
void dos_record_errno();
// Records a failure with a wording of our own instead of the system's.
void dos_record_error_text(int error_number, const char* text);

// --- counted host operations (dos_host.cpp) -----------------------------------------
// Each counts as one operation for failure injection; an injected failure
// sets errno to EIO and returns -1 without doing anything. Real failures
// leave errno as the system set it. EINTR is retried where it can happen.
// Each that succeeds is recorded when a test asks for the record.

int host_create_unnamed(const std::string& dir, mode_t perm);    // O_TMPFILE: a file with no name yet
int host_create_new(const std::string& path, mode_t perm);       // O_CREAT | O_EXCL
int host_open_write(const std::string& path, bool nonblocking);  // an existing file, written in place
ssize_t host_write(int fd, const void* data, size_t size);
ssize_t host_pwrite(int fd, const void* data, size_t size, off_t offset);
int host_truncate(int fd, off_t length);
int host_fsync(int fd);
// Starts the disk writing a range now, so that a later sync has less left
// to wait for; a hint, whose failure changes nothing (the sync reports).
void host_start_writeback(int fd, off_t from, off_t length);
int host_fsync_dir(const std::string& dir);
int host_close(int fd);
int host_rename(const std::string& from, const std::string& to);
int host_rename_noreplace(const std::string& from, const std::string& to);
int host_link(const std::string& from, const std::string& to);  // a hard link; never replaces
int host_link_unnamed(int fd, const std::string& to);           // names an O_TMPFILE file; never replaces
int host_unlink(const std::string& path);
int host_mkdir(const std::string& path);
int host_chmod(int fd, mode_t perm);
int host_chown(int fd, uid_t owner, gid_t group);
int host_set_attribute(int fd, const std::string& name, const std::string& value);
int host_remove_attribute(int fd, const std::string& name);

// --- drives (dos_drives.cpp) ----------------------------------------------------------

// The host names of the components of a drive's current directory, below
// its root.
const std::vector<std::string>& dos_drive_dir(int drive);
void dos_set_drive_dir(int drive, std::vector<std::string> components);
// The drive whose directory is the longest prefix of a host path, with the
// components below it; -1 when no drive holds the path.
int dos_drive_of_host(const std::string& host_path, std::vector<std::string>& rest);

// --- paths (dos_paths.cpp) ------------------------------------------------------------

struct dos_resolved {
    int drive = 0;
    std::vector<std::string> components;  // host names below the drive's root
};
// Resolves drive, current directory, "." and ".." and matches names on the
// host as dos_to_host describes. False (with the error recorded) when the
// drive is not present, the path is empty or it holds a control code.
//
// With a listing, a folder that has to be searched is read into it, or
// taken from it when it holds that folder already: several names in one
// folder cost one reading of it.
struct dos_folder_listing;
bool dos_resolve(const char* path, dos_resolved& out, dos_folder_listing* listing = nullptr);
std::string dos_host_path(const dos_resolved& r);
// dos_to_host, with a listing as dos_resolve takes it.
bool dos_to_host_listed(const char* path, std::string& host_path, dos_folder_listing* listing);
// The host entry of the DOS name (CP437) in directory dir: the name's own
// host spelling when that exists, else the first entry in byte order whose
// CP437 form matches it without regard to ASCII case, else the name in lower
// case, spelt for the host.
std::string dos_match_name(const std::string& dir, const std::string& name, dos_folder_listing* listing = nullptr);

// The entries of one host folder, as one reading of it found them.
struct dos_folder_listing {
    std::string dir;  // the folder read; empty before the first reading
    std::vector<std::string> names;  // its entries but "." and ".."
};
// The entries of dir: those the listing holds when it holds dir, else
// those of a new reading of it (which the listing then holds).
std::vector<std::string>& dos_list_folder(const std::string& dir, dos_folder_listing& listing);
std::string dos_host_join(const std::string& dir, const std::string& name);

// --- the program's own path (dos_program.cpp) -------------------------------------------

// The host path a program named argv0 was started by: argv0 made absolute
// against cwd when it holds a slash, else the first executable file of
// that name in a directory of search (PATH's form, an empty entry the
// working directory); empty when there is none.
std::string host_started_path(const std::string& argv0, const std::string& cwd, const std::string& search);
// The running program's host path: the path it was started by, its
// directory made canonical and its last component never followed, worked out
// at the first call; the file that runs when argument 0 does not name it.
const std::string& dos_program_host_path();

// --- attributes (dos_search.cpp) ---------------------------------------------------------

constexpr unsigned dos_attr_read_only = 0x01;
constexpr unsigned dos_attr_hidden = 0x02;
constexpr unsigned dos_attr_system = 0x04;
constexpr unsigned dos_attr_volume = 0x08;
constexpr unsigned dos_attr_directory = 0x10;
// The DOS attribute bits stored with a host entry (user.DOSATTRIB in its
// text form, symbolic links followed); 0 when it has none.
unsigned dos_stored_attributes(const std::string& host);

// --- files (dos_files.cpp, dos_replace.cpp) ------------------------------------------------

// Closes every open file, completing the created ones (for dos_exit).
void dos_close_all_files();

// How a created file reaches its name.
enum class dos_write_kind {
    reading,    // not created: a file being read
    renamed,    // a new file beside the target, renamed over it when complete
    in_place,   // the target's own bytes rewritten (its identity kept), the new text held whole first
    device,     // a device or FIFO: written through as it comes
    unnamed,    // a new file that gets its name from dos_give_name
};

// What a created file is to replace, decided when it is created.
struct dos_replace_plan {
    std::string target;     // the host name finally written (symbolic links followed)
    bool replaces = false;  // a regular file stands there
    struct stat old {};     // that file
    // The backup: the host name it is kept under (empty for none), and whether
    // an entry of that name is to be set aside first.
    std::string backup;
    bool backup_taken = false;
    bool backup_is_second_name = false;  // the backup name is another link of the file itself
    bool backup_required = false;
    bool inherits = false;  // no file stands there, but one was just renamed away: its permissions
    std::string temp;  // a named new file (where unnamed ones cannot be had); empty otherwise
    std::string given_name;  // unnamed files: the name given, once it is
};

struct dos_file {
    int fd = -1;
    dos_mode mode = dos_mode::text;
    dos_write_kind kind = dos_write_kind::reading;
    bool writing = false;
    bool device = false;       // a character device, FIFO or socket (reading or writing)
    bool failed = false;
    bool synced = false;       // unnamed files: data on disk
    int error = 0;             // the first failure on this file
    const char* error_text = nullptr;  // its wording of our own, if any
    bool at_end = false;       // end of data seen (or Ctrl-Z in text mode)
    dos_replace_plan plan;     // created files
    std::vector<unsigned char> held;  // in place: the whole new text
    size_t written = 0;        // created regular files: bytes written out so far
    size_t writeback_from = 0;  // and the first of them not yet handed to the disk
    bool writeback_stopped = false;  // the disk was found busy: the close's sync does it all
    size_t pos = 0, len = 0;   // the buffer: unread bytes (reading) or bytes to write
    size_t special = 0;        // reading text: the first CR or Ctrl-Z at or after `pos` once
                               // looked for (len when none); below pos: not looked for
    unsigned char buf[65536];  // reads fill all of it: few system calls for a whole document
};

// Records the first failure of a file and returns false (dos_files.cpp).
bool dos_fail_file(dos_file* f);
// Writes out what the buffer holds (dos_files.cpp).
bool dos_drain(dos_file* f);
// Waits, at most a bounded time, until a device or FIFO takes (out) or
// gives data; false when it does not (dos_files.cpp).
bool dos_wait_device(int fd, bool out);

// dos_replace.cpp: sets up f for a create of path (the plan, the new file
// or the held text); false with the failure recorded.
bool dos_replace_begin(dos_file* f, const char* path, const char* backup_path, dos_backup policy);
// Completes a created file as its kind requires; false with the failure
// recorded and, where the kind allows, the name as it was.
bool dos_replace_complete(dos_file* f);
// Leaves a created file incomplete: nothing of it remains.
void dos_replace_abandon(dos_file* f);
// A rename moved a regular file from one host name to another: a file
// created under the old name next takes over its permissions and
// attributes (dos_replace.cpp).
void dos_note_moved_away(const std::string& from, const std::string& to, const struct stat& st);
