// Arbitrary file contents: the loader gives exactly the lines the document
// format says (checked against a plain model of it), each at most 255
// characters with no NUL, CR or LF, in blocks of length plus 2, at most
// 14000 lines; a longer file ends in the fatal error and loads nothing.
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

// The document format on reading, written as plainly as possible.
std::vector<std::string> model(const uint8_t* data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1a; ++i)
        if (data[i] != '\r')
            text += static_cast<char>(data[i]);
    std::vector<std::string> lines;
    std::string piece;
    for (size_t i = 0; i < text.size(); ++i) {
        piece += text[i];
        if (text[i] == '\n' || piece.size() == 255) {
            lines.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty())
        lines.push_back(piece);
    for (std::string& l : lines) {
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        l = l.substr(0, std::strlen(l.c_str()));  // a NUL ends the line's text
    }
    if (lines.empty())
        lines.push_back("");
    return lines;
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
    const std::vector<std::string> expected = model(data, size);
    bool ended = false;
    try {
        load_document();
    } catch (const program_ended& e) {
        ended = true;
        if (e.status == 0 || expected.size() <= line_capacity)
            std::abort();  // only an over-long file may stop the load, and never with success
    }
    if (!ended) {
        if (expected.size() > line_capacity || last_line + 1 != static_cast<int>(expected.size()))
            std::abort();
        for (int i = 0; i <= last_line; ++i) {
            const size_t len = std::strlen(line_table[i]);
            if (len > 255 || dos_block_size(line_table[i]) != len + 2 || expected[i] != line_table[i] ||
                std::strpbrk(line_table[i], "\r\n"))
                std::abort();
        }
        if (std::strcmp(file_name, "C:\\DOC.TXT") != 0)
            std::abort();
    }
    reset_editor_state();
    backend.standard_output.clear();
    backend.standard_error.clear();
    return 0;
}
