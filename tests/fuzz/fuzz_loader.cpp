// Arbitrary file contents: the loader gives exactly the lines the document
// format says, or refuses the file for the first NUL byte, the first text
// behind a Ctrl-Z or a 14001st line, at the offset the format says (checked
// against a plain model of it). A loaded line is at most 255 characters
// with no NUL, CR or LF, in a block of its length plus 2; a refused file
// leaves one empty line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

// What the document format makes of a file, written as plainly as
// possible: a byte at a time, in file order.
struct model_outcome {
    std::vector<std::string> lines;
    load_problem problem = load_problem::none;
    long long offset = -1;
};

model_outcome model(const uint8_t* data, size_t size)
{
    model_outcome m;
    std::string piece;
    long long piece_start = 0;
    bool ended = false;  // by a Ctrl-Z
    // False when the piece is one line too many.
    auto end_piece = [&](size_t next) {
        if (m.lines.size() == static_cast<size_t>(line_capacity)) {
            m.problem = load_problem::too_many_lines;
            m.offset = piece_start;
            return false;
        }
        if (!piece.empty() && piece.back() == '\n')
            piece.pop_back();
        m.lines.push_back(piece);
        piece.clear();
        piece_start = static_cast<long long>(next);
        return true;
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (ended) {
            if (c != '\r' && c != '\n' && c != 0x1a) {
                m.problem = load_problem::text_after_ctrl_z;
                m.offset = static_cast<long long>(i);
                return m;
            }
            continue;
        }
        if (c == 0) {
            m.problem = load_problem::nul_byte;
            m.offset = static_cast<long long>(i);
            return m;
        }
        if (c == 0x1a) {
            ended = true;
            if (!piece.empty() && !end_piece(i + 1))
                return m;
            continue;
        }
        if (c == '\r')
            continue;
        piece += static_cast<char>(c);
        if ((c == '\n' || piece.size() == 255) && !end_piece(i + 1))
            return m;
    }
    if (!piece.empty() && !end_piece(size))
        return m;
    if (m.lines.empty())
        m.lines.push_back("");
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    doc_host = editor_drive("orv-fuzz-loader", backend);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(doc_host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    reset_editor_state();
    std::strcpy(file_name, "c:\\doc.txt");
    const model_outcome expected = model(data, size);
    const load_outcome got = read_document();
    if (got.problem != expected.problem || got.offset != expected.offset)
        std::abort();
    const std::vector<std::string> lines =
        expected.problem == load_problem::none ? expected.lines : std::vector<std::string>{""};
    if (last_line + 1 != static_cast<int>(lines.size()))
        std::abort();
    for (int i = 0; i <= last_line; ++i) {
        const size_t len = std::strlen(line_table[i]);
        if (len > 255 || dos_block_size(line_table[i]) != len + 2 || lines[i] != line_table[i] ||
            std::strpbrk(line_table[i], "\r\n"))
            std::abort();
    }
    if (std::strcmp(file_name, "C:\\DOC.TXT") != 0)
        std::abort();
    reset_editor_state();
    backend.standard_output.clear();
    backend.standard_error.clear();
    return 0;
}
