// The installer: copies the package from the disk it was started from onto
// a hard drive and brings C:\AUTOEXEC.BAT up to date.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ascii_case.h"

// --- colours and attributes of the installer's screens ---------------------------

constexpr int black = 0, blue = 1, green = 2, red = 4, light_grey = 7, yellow = 14, white = 15;
constexpr int blinking = 128;

constexpr uint8_t colours(int foreground, int background)
{
    return static_cast<uint8_t>(((background & 7) << 4) | (foreground & 0x8f));
}

// --- screen and keyboard helpers (screen_helpers.cpp) ----------------------------

// Lays the shadow of the box (left, top)-(right, bottom): the cells right of
// and below it keep their characters and turn grey on black. Leaves grey on
// black in force and the whole screen as the window.
void draw_shadow(int left, int top, int right, int bottom);
// Waits for one of the characters of set (taken in lower case) and returns
// its 1-based position. The first refused code is silent, every later one
// beeps; the 0 of an extended key is skipped, its scan code judged.
int choose_key(const char* set);
// The speaker at 900 Hz for the given time.
void beep(int milliseconds);

// Clears a rectangle (screen coordinates) to the attribute, which stays in force.
void clear_area(int left, int top, int right, int bottom, uint8_t attribute);
// Rows 2 to 24 to a light grey background; the title bar and footer stay.
void clear_desktop();
// A box: its shadow, then its rectangle cleared to the attribute.
void open_box(int left, int top, int right, int bottom, uint8_t attribute);
// Writes text at (x, y) in the attribute, cut so that nothing passes column
// last; the cursor ends behind what was written. Returns that column.
int write_text(int x, int y, const std::string& text, uint8_t attribute, int last = 79);
// Waits for any key; an extended key's scan code is taken with it.
void wait_key();

// --- the installation (install_flow.cpp) --------------------------------------------

// The drive of the installer's own program path in upper case, "A:" (empty
// when the path has none). Set once at the start of the run.
extern std::string source_drive;

// The whole run; only argument 0, the program's DOS path, is read. Returns
// the exit status: 0 for a completed run or a declined one, 1 when the
// package could not be installed.
int run_installer(int argc, char** argv);

// Writes "COPYING:  ", target_path and a backslash at (40, 25), black on
// green, and leaves the cursor behind it; a path too long for the row is
// shortened from its left.
void show_copy_status(const std::string& target_path);

// --- the package (package_copy.cpp) --------------------------------------------------

constexpr int package_file_count = 23;
extern const std::array<const char*, package_file_count> package_files;

// Copies a regular file byte for byte (no translation); a device or FIFO
// is not copied. True when the copy is complete; otherwise nothing new is
// left under the name to.
bool copy_file(const std::string& from, const std::string& to, std::string* reason = nullptr);
// Copies source_drive\name to NAME in the current directory, showing the name
// at the cursor on the status row. True when the copy is complete; otherwise
// nothing is left under the destination name.
bool copy_package_file(const char* name, std::string* reason = nullptr);

// --- C:\AUTOEXEC.BAT (autoexec.cpp) ------------------------------------------------

// The screens for an existing C:\AUTOEXEC.BAT: the choice between the
// automatic and the manual edit, then the closing boxes; returns after a key.
void autoexec_found(const std::string& target_path);
// The screen for a missing C:\AUTOEXEC.BAT; returns after a key.
void autoexec_missing(const std::string& target_path);
// The box that tells what to add by hand; stays on the screen.
void remind_manual_edit(const std::string& target_path);
// Extends the ACAD and PATH settings of C:\AUTOEXEC.BAT by target_path,
// keeping the file it was as C:\AUTOEXEC.OLD. True when the new file is in
// place; false when C:\AUTOEXEC.BAT is as it was before the call.
bool update_autoexec(const std::string& target_path);
