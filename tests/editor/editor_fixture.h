// The fixture of the editor's behaviour tests.
//
// Every test starts from a power-on console (07h, light grey on black) with
// the headless backend attached, every piece of editor state at its start
// value, and drive C: mapped to the test's scratch folder `dir`, which is
// also the current directory (so "DOC.TXT" and "C:\DOC.TXT" name the same
// file); write_file and read_file name files in it.
//
//   load_lines({"abc", "de"})   writes DOC.TXT (lines ended by CR LF), sets
//                               file_name and runs load_document only;
//   load_bytes("a\r\nb")        the same with the file's exact bytes;
//   start_lines / start_bytes   write the file and start the editor as the
//                               program does, without the loop: console set
//                               up, attributes derived, document loaded,
//                               cursor hidden, screen cleared, 24 rows painted;
//   start_editor_with_name("")  the same for any name (no file written);
//   backend.push_text("x"), backend.push_extended(0x48) ... then
//   run_keys()                  runs the real main loop until the script is
//                               used up (nullopt) or the program ends (its
//                               exit status);
//   document()                  the lines 0 .. last_line as strings;
//   check_invariants_before_each_key()
//                               installs backend.before_key so that the view
//                               and storage rules are checked every time the
//                               main loop waits for a key.
//
// State set directly by a test (marks, cursor) takes effect at the next
// repaint; redraw_text() can be called by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/screen_view.h"
#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"
#include "scratch_folder.h"

// The view rules every command keeps: the cursor on the text area, on a line
// of the document, and not right of the end of its line.
inline void expect_view_invariants()
{
    EXPECT_GE(view.cursor_y, 1);
    EXPECT_LE(view.cursor_y, 24);
    EXPECT_GE(view.cursor_x, 1);
    EXPECT_LE(view.cursor_x, 80);
    EXPECT_GE(view.top_line, 0);
    EXPECT_GE(view.left_column, 0);
    const int line = view.top_line + view.cursor_y - 1;
    EXPECT_LE(line, last_line) << "cursor below the document";
    if (line >= 0 && line <= last_line && line_table[line] != nullptr) {
        EXPECT_LE(view.left_column + view.cursor_x - 1, static_cast<int>(std::strlen(line_table[line])))
            << "cursor right of the end of line " << line;
    }
}

// The lines of the file a save writes: each line, and each line feed
// inside a line, becomes a line of the file.
inline int lines_of_saved_file()
{
    int lines = 0;
    for (int i = 0; i <= last_line && i < line_capacity; ++i) {
        ++lines;
        for (const char* p = line_table[i] ? line_table[i] : ""; *p; ++p)
            lines += *p == '\n';
    }
    return lines;
}

// The storage rules: every line in use has a block of exactly its length
// plus 2 bytes and holds at most 255 characters; the count of the saved
// file's lines is kept right.
inline void expect_storage_invariants()
{
    EXPECT_GE(last_line, 0);
    EXPECT_LT(last_line, line_capacity);
    for (int i = 0; i <= last_line && i < line_capacity; ++i) {
        ASSERT_NE(line_table[i], nullptr) << "line " << i << " has no block";
        const size_t length = std::strlen(line_table[i]);
        EXPECT_LE(length, 255u) << "line " << i;
        EXPECT_EQ(dos_block_size(line_table[i]), length + 2) << "line " << i;
    }
    EXPECT_EQ(saved_line_count(), lines_of_saved_file());
}

class editor_test : public scratch_folder {
protected:
    headless_backend backend;

    editor_test() : scratch_folder("orv-editor") {}

    void SetUp() override
    {
        char old_cwd[4096];
        previous_dir = getcwd(old_cwd, sizeof old_cwd) ? old_cwd : "/";
        for (char d = 'A'; d <= 'Z'; ++d)
            unsetenv((std::string("DOS_DRIVE_") + d).c_str());
        setenv("DOS_DRIVE_C", dir.c_str(), 1);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        dos_setup();
        con_reset();
        con_attach(&backend);
        reset_editor_state();
    }

    void TearDown() override
    {
        backend.before_key = nullptr;
        reset_editor_state();
        con_attach(nullptr);
        [[maybe_unused]] const int back = chdir(previous_dir.c_str());
    }

    // --- files -----------------------------------------------------------

    static std::string crlf_lines(const std::vector<std::string>& lines)
    {
        std::string bytes;
        for (const auto& l : lines)
            bytes += l + "\r\n";
        return bytes;
    }
    static void set_file_name(const std::string& name)
    {
        std::snprintf(file_name, sizeof file_name, "%s", name.c_str());
    }

    // --- loading and starting ----------------------------------------------

    void load_bytes(const std::string& bytes, const std::string& name = "DOC.TXT")
    {
        write_file(name, bytes);
        set_file_name(name);
        load_document();
    }
    void load_lines(const std::vector<std::string>& lines, const std::string& name = "DOC.TXT")
    {
        load_bytes(crlf_lines(lines), name);
    }

    // The program's start-up without the loop.
    void start_editor_with_name(const std::string& name)
    {
        set_file_name(name);
        start_editor();
    }
    void start_bytes(const std::string& bytes, const std::string& name = "DOC.TXT")
    {
        write_file(name, bytes);
        start_editor_with_name(name);
    }
    void start_lines(const std::vector<std::string>& lines, const std::string& name = "DOC.TXT")
    {
        start_bytes(crlf_lines(lines), name);
    }

    // --- running keys --------------------------------------------------------

    // The real main loop until the key script is used up (nullopt) or the
    // program ends (its exit status).
    std::optional<int> run_keys()
    {
        try {
            main_loop();
        } catch (const keys_exhausted&) {
            return std::nullopt;
        } catch (const program_ended& end) {
            return end.status;
        }
    }

    void check_invariants_before_each_key()
    {
        backend.before_key = [] {
            expect_view_invariants();
            expect_storage_invariants();
        };
    }

    // --- reading back ------------------------------------------------------------

    static std::vector<std::string> document()
    {
        std::vector<std::string> lines;
        for (int i = 0; i <= last_line; ++i)
            lines.emplace_back(line_table[i] ? line_table[i] : "<no block>");
        return lines;
    }

private:
    std::string previous_dir;
};
