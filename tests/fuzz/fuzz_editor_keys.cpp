// The editor driven by arbitrary key sequences through the headless backend,
// on a document the input also shapes. Before every key the view rules and
// the storage rule (each line's block is its length plus 2, lengths at most
// 255) must hold, and the count of the saved file's lines must be right.
// Saves go to a temporary drive; what was saved there opens again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/screen_view.h"
#include "editor/line_store.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"
#include "scratch_drive.h"

namespace {

headless_backend backend;
std::string doc_host;

// The lines of the file a save writes: each line, and each line feed
// inside a line, becomes a line of the file.
int lines_of_saved_file()
{
    // Searched with the C library's own calls, which the fuzzer does not
    // instrument: a loop of this target's own would cost every key dearly.
    int lines = 0;
    for (int i = 0; i <= last_line; ++i) {
        ++lines;
        for (const char* p = std::strchr(line_table[i], '\n'); p; p = std::strchr(p + 1, '\n'))
            ++lines;
    }
    return lines;
}

void check()
{
    const int line = view.top_line + view.cursor_y - 1;
    if (view.cursor_y < 1 || view.cursor_y > 24 || view.cursor_x < 1 || view.cursor_x > 80 || view.top_line < 0 || view.left_column < 0 ||
        line > last_line || last_line < 0 || last_line >= line_capacity)
        std::abort();
    for (int i = 0; i <= last_line; ++i) {
        if (!line_table[i])
            std::abort();
        const size_t len = std::strlen(line_table[i]);
        if (len > 255 || dos_block_size(line_table[i]) != len + 2)
            std::abort();
    }
    if (view.left_column + view.cursor_x - 1 > static_cast<int>(std::strlen(line_table[line])))
        std::abort();
    if (saved_line_count() != lines_of_saved_file())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    doc_host = editor_drive("orv-fuzz-editor", backend);
    backend.before_key = check;
    return 0;
}

// Input: the first byte picks a document shape, the rest are key codes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    {
        std::ofstream out(doc_host, std::ios::binary | std::ios::trunc);
        const int shape = data[0];
        const int lines = (shape & 0x0f) * 7;
        for (int i = 0; i < lines; ++i) {
            const int len = (shape & 0x10) ? 250 + i % 6 : (i * 37) % 120;
            out << std::string(len, static_cast<char>('a' + i % 26)) << "\r\n";
        }
    }
    con_reset();
    reset_editor_state();
    backend.keys.clear();
    for (size_t i = 1; i < size; ++i)
        backend.keys.push_back(data[i]);
    char prog[] = "orv";
    char name[] = "C:\\DOC.TXT";
    char* argv[] = {prog, name, nullptr};
    try {
        run_editor(2, argv);
    } catch (const keys_exhausted&) {
    } catch (const program_ended&) {
    }
    reset_editor_state();
    std::strcpy(file_name, "C:\\DOC.TXT");
    if (read_document().problem != load_problem::none)
        std::abort();
    reset_editor_state();
    backend.standard_output.clear();
    backend.standard_error.clear();
    return 0;
}
