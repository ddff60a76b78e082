// Failure walks of the save: every file operation of a save made to fail in
// turn, for each kind of save. A save that reports success leaves the new
// document under its name with the file it replaced as the backup; any
// other outcome leaves every file exactly as it was, and the editor's name
// for the document too.
#include <map>

#include "editor/save.h"
#include "editor_fixture.h"

namespace {

using file_map = std::map<std::string, std::string>;

struct walk_case {
    const char* name;
    file_map before;
    std::string document;  // the file loaded, DOC.TXT unless given
    std::string typed;     // the name typed into the box; empty keeps the offered one
    bool overwrite;        // the overwrite question comes and is answered with Y
    file_map saved;        // the files after a save that succeeded
};

std::string many_lines(const std::string& word, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += word + " " + std::to_string(i) + "\r\n";
    return s;
}

// The document as loaded, with line 0 replaced by "changed".
const std::string old_doc = "first\r\nsecond\r\n", new_doc = "changed\r\nsecond\r\n";

const walk_case walk_cases[] = {
    {"same name, no backup yet", {{"DOC.TXT", old_doc}}, "", "", false, {{"DOC.TXT", new_doc}, {"DOC.BAK", old_doc}}},
    {"a .BAK document", {{"DOC.BAK", old_doc}}, "DOC.BAK", "", false, {{"DOC.BAK", new_doc}}},
    {"a new name beside a stale backup of it",
     {{"DOC.TXT", old_doc}, {"NEW.BAK", "stale\r\n"}},
     "",
     "NEW.TXT",
     false,
     {{"DOC.TXT", old_doc}, {"NEW.TXT", new_doc}}},
    {"a new name", {{"DOC.TXT", old_doc}}, "", "NEW.TXT", false, {{"DOC.TXT", old_doc}, {"NEW.TXT", new_doc}}},
    {"another existing name, overwritten",
     {{"DOC.TXT", old_doc}, {"OTHER.TXT", "other\r\n"}, {"OTHER.BAK", "older\r\n"}},
     "",
     "OTHER.TXT",
     true,
     {{"DOC.TXT", old_doc}, {"OTHER.TXT", new_doc}, {"OTHER.BAK", "other\r\n"}}},
    // Several write buffers full, so that writes in the middle fail too.
    {"same name, a long document",
     {{"DOC.TXT", many_lines("first", 4000)}, {"DOC.BAK", "older\r\n"}},
     "",
     "",
     false,
     {{"DOC.TXT", "changed\r\n" + many_lines("first", 4000).substr(9)}, {"DOC.BAK", many_lines("first", 4000)}}},
};

class save_walk : public editor_test {
protected:
    file_map files() const
    {
        file_map all;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::ifstream in(e.path(), std::ios::binary);
            all[name] = e.is_regular_file()
                            ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                            : "<not a file>";
        }
        return all;
    }

    // Lays the files out, loads the document, changes its first line and
    // saves it with operation n failing (0: none). Returns the result and
    // the number of operations the save counted.
    std::pair<save_result, long> save_once(const walk_case& c, long n)
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(e.path(), ec);
        for (const auto& [name, bytes] : c.before)
            write_file(name, bytes);
        reset_editor_state();
        con_reset();
        start_editor_with_name(c.document.empty() ? "DOC.TXT" : c.document);
        std::snprintf(line_buffer, sizeof line_buffer, "changed");
        store_line(0);

        backend.keys.clear();
        if (!c.typed.empty()) {
            for (size_t i = 0; i < std::strlen(file_name); ++i)
                backend.push_key(8);
            backend.push_text(c.typed);
        }
        backend.push_key(13);
        if (c.overwrite)
            backend.push_key('y');
        backend.push_key(' ');  // closes an error box

        save_screen();
        dos_fail_nth_operation(n);
        const save_result result = save_document();
        const long counted = dos_operations_counted();
        dos_fail_nth_operation(0);
        restore_screen();
        return {result, counted};
    }
};

TEST_F(save_walk, every_failing_operation_of_a_save_leaves_the_new_document_and_its_backup_or_nothing_changed)
{
    for (const walk_case& c : walk_cases) {
        SCOPED_TRACE(c.name);
        const std::string old_name = c.document.empty() ? "DOC.TXT" : c.document;
        const std::string new_name = c.typed.empty() ? old_name : c.typed;
        const auto [clean, total] = save_once(c, 0);
        ASSERT_EQ(clean, save_result::saved);
        ASSERT_EQ(files(), c.saved);
        ASSERT_GT(total, 3);

        int failed = 0;
        for (long n = 1; n <= total; ++n) {
            SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total));
            const auto [result, counted] = save_once(c, n);
            if (result == save_result::saved) {
                // Done. Only the removal of a temporary name after the new
                // file is in place may be what failed; it is retried, and
                // nothing stays behind.
                EXPECT_EQ(files(), c.saved);
                EXPECT_EQ(std::string(file_name), new_name);
                EXPECT_FALSE(document_changed);
            } else {
                ++failed;
                EXPECT_EQ(result, save_result::failed);
                EXPECT_EQ(files(), c.before);
                EXPECT_EQ(std::string(file_name), old_name);
                EXPECT_TRUE(document_changed);
            }
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
