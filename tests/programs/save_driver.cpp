// save_driver: one real save of the editor, headless, for
// scripts/kill-every-syscall, which kills it at each system call in turn.
//
//   save_driver lay-out KIND DIR   lays out the folder for a kind of save
//   save_driver save KIND DIR      loads the document, changes it, saves it
//                                  under its own name (Alt-S, Enter)
//   save_driver check KIND DIR     prints what the folder holds now, and
//                                  exits 1 when the document's text is lost
//
// Kinds: plain (DOC.TXT alone), backup (and an older DOC.BAK), link
// (DOC.TXT a link to real/target.txt), inplace (DOC.TXT with a second hard
// link), copy (no unnamed files and no hard links: named temporaries and a
// copied backup), bakdoc (MEMO.BAK, which has no backup).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/editor_state.h"
#include "editor/line_store.h"
#include "editor/save.h"
#include "editor/screen_view.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

std::string text(const char* word)
{
    std::string s;
    for (int i = 0; i < 1400; ++i)
        s += std::string(word) + " line " + std::to_string(i) + " of the text, long enough to fill the buffers\r\n";
    return s;
}

std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return "<none>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

const char* document_of(const std::string& kind) { return kind == "bakdoc" ? "MEMO.BAK" : "DOC.TXT"; }

int lay_out(const std::string& kind, const fs::path& dir)
{
    const std::string old_text = text("old");
    if (kind == "link") {
        fs::create_directories(dir / "real");
        write(dir / "real" / "target.txt", old_text);
        fs::create_symlink("real/target.txt", dir / "DOC.TXT");
    } else {
        write(dir / document_of(kind), old_text);
    }
    if (kind == "inplace")
        fs::create_hard_link(dir / "DOC.TXT", dir / "SECOND.TXT");
    if (kind != "plain" && kind != "bakdoc")
        write(dir / "DOC.BAK", "an older backup\r\n");
    return 0;
}

int save(const std::string& kind, const fs::path& dir)
{
    if (kind == "copy")
        dos_pretend_file_system_lacks(dos_lacks_unnamed_files | dos_lacks_hard_links);
    setenv("DOS_DRIVE_C", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0)
        return 2;
    dos_setup();
    static headless_backend backend;
    con_attach(&backend);
    std::snprintf(file_name, sizeof file_name, "%s", document_of(kind));
    load_document();
    // Every line that starts "old" starts "new": the same new text from
    // the old one and from itself.
    for (int i = 0; i <= last_line; ++i) {
        std::snprintf(line_buffer, sizeof line_buffer, "%s", line_table[i]);
        if (std::strncmp(line_buffer, "old", 3) == 0)
            std::memcpy(line_buffer, "new", 3);
        store_line(int16_t(i));
    }
    backend.push_key(13);
    save_screen();
    const save_result result = save_document();
    restore_screen();
    return result == save_result::saved ? 0 : 1;
}

int check(const std::string& kind, const fs::path& dir)
{
    const std::string old_text = text("old"), new_text = text("new");
    const fs::path name = dir / (kind == "link" ? "real/target.txt" : document_of(kind));
    const std::string now = bytes_of(name);
    const char* held = now == old_text ? "old" : now == new_text ? "new" : now == "<none>" ? "missing" : "torn";
    std::string backup = "-";
    bool backed_up = true;
    if (kind != "bakdoc") {
        const std::string b = bytes_of(fs::exists(dir / "DOC.BAK") ? dir / "DOC.BAK" : dir / "doc.bak");
        backup = b == old_text ? "old" : b == new_text ? "new" : b == "an older backup\r\n" ? "older"
                 : b == "<none>"                                                            ? "missing"
                                                                                            : "torn";
        backed_up = now == old_text || b == old_text || (now == new_text && b == new_text);
    }
    int stray = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "DOC.TXT" && n != "DOC.BAK" && n != "doc.bak" && n != "MEMO.BAK" && n != "SECOND.TXT" &&
            n != "real" && n != "target.txt")
            ++stray;
    }
    const bool whole = now == old_text || now == new_text;
    std::printf("%s name=%s backup=%s stray=%d\n", whole && backed_up ? "ok" : "LOST", held, backup.c_str(), stray);
    return whole && backed_up ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_driver lay-out|save|check KIND DIR\n");
        return 2;
    }
    const std::string mode = argv[1], kind = argv[2];
    const fs::path dir = fs::absolute(argv[3]);
    if (mode == "lay-out")
        return lay_out(kind, dir);
    if (mode == "save")
        return save(kind, dir);
    if (mode == "check")
        return check(kind, dir);
    return 2;
}
