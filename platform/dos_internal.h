// Shared between the dos_*.cpp files (and their tests) only: the resolved
// form of a DOS path, the per-drive state, the program's own path and the
// counted host operations.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// --- the last failure (dos_host.cpp) ---------------------------------------------

// An errno value, or dos_invalid_name.
void dos_record_error(int error_number);
// Records errno.
void dos_record_errno();
// The reason for a name holding a control code; no errno value has it.
constexpr int dos_invalid_name = 0x10000;

// --- counted host operations (dos_host.cpp) -----------------------------------------
// Each counts as one operation for failure injection; an injected failure
// sets errno to EIO and returns -1 without doing anything. Real failures
// leave errno as the system set it. EINTR is retried where it can happen.

int host_create_temp(std::string& name_template);  // mkostemp; the template is completed
int host_open_write(const std::string& path);       // an existing file, written in place
ssize_t host_write(int fd, const void* data, size_t size);
int host_fsync(int fd);
int host_close(int fd);
int host_rename(const std::string& from, const std::string& to);
int host_rename_noreplace(const std::string& from, const std::string& to);
int host_unlink(const std::string& path);
int host_mkdir(const std::string& path);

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
bool dos_resolve(const char* path, dos_resolved& out);
std::string dos_host_path(const dos_resolved& r);
// The host entry of the DOS name (CP437) in directory dir: the name's own
// host spelling when that exists, else the first entry in byte order whose
// CP437 form matches it without regard to ASCII case, else the name in lower
// case, spelt for the host.
std::string dos_match_name(const std::string& dir, const std::string& name);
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

// --- files (dos_files.cpp) --------------------------------------------------------------

// Closes every open file, completing the created ones (for dos_exit).
void dos_close_all_files();
