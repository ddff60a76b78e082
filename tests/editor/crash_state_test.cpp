// Crash states of a save: every state a kill or a power cut at any point of
// a real save could leave (tests/support/crash_states.h rebuilds them from
// the recorded disk operations), for each kind of save. In each the
// document's name holds the whole old text or the whole new one, and the
// old text is never only in a file nothing names. From each such state the
// next save of the name completes and leaves no temporary name behind.
//
// A file rewritten in place (one with a second hard link) cannot change
// its bytes in one step: there a power cut may leave the name holding part
// of each text, and what holds then is that the backup, a synced copy made
// before the first byte changed, holds the whole old text. Where no backup
// can be kept beside such a file (a .BAK document, or a folder the user
// cannot write), a kill still finds the old or the new text, but a power
// cut during the write can tear it: those states are counted and shown.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "crash_states.h"
#include "platform/ascii_case.h"
#include "editor/save.h"
#include "editor_fixture.h"

namespace {

struct save_kind {
    const char* name;
    const char* document;  // the file loaded and saved under its own name unless typed is given
    const char* typed;     // a name typed into the box, or nullptr
    bool backup;           // the save keeps the replaced file as the backup
    bool in_place;
    bool may_tear;   // in place without a backup: a power cut may tear the text
    unsigned lacks;  // file system features pretended missing
    // Lays out the folder beside the document (the document itself is written first).
    std::function<void(const std::filesystem::path&)> lay_out;
};

std::string text_of(const std::string& word, int lines)
{
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += word + " line " + std::to_string(i) + " of the text, long enough to fill the buffers\r\n";
    return s;
}

const std::string old_text = text_of("old", 1400);  // over 64 KiB: more than one write

const save_kind kinds[] = {
    {"plain", "DOC.TXT", nullptr, true, false, false, 0, [](const std::filesystem::path&) {}},
    {"with an old backup", "DOC.TXT", nullptr, true, false, false, 0,
     [](const std::filesystem::path& d) { write_bytes(d / "DOC.BAK", "an older backup\r\n"); }},
    {"through a link", "DOC.TXT", nullptr, true, false, false, 0,
     [](const std::filesystem::path& d) {
         std::filesystem::create_directory(d / "real");
         std::filesystem::rename(d / "DOC.TXT", d / "real" / "target.txt");
         std::filesystem::create_symlink("real/target.txt", d / "DOC.TXT");
         write_bytes(d / "DOC.BAK", "an older backup\r\n");
     }},
    {"in place", "DOC.TXT", nullptr, true, true, false, 0,
     [](const std::filesystem::path& d) {
         std::filesystem::create_hard_link(d / "DOC.TXT", d / "SECOND.TXT");
         write_bytes(d / "DOC.BAK", "an older backup\r\n");
     }},
    {"named temporaries and a copied backup", "DOC.TXT", nullptr, true, false, false,
     dos_lacks_unnamed_files | dos_lacks_hard_links,
     [](const std::filesystem::path& d) { write_bytes(d / "DOC.BAK", "an older backup\r\n"); }},
    {"a .BAK document, no backup", "MEMO.BAK", nullptr, false, false, false, 0,
     [](const std::filesystem::path&) {}},
    {"a new name", "DOC.TXT", "NEW.TXT", false, false, false, 0,
     [](const std::filesystem::path& d) { write_bytes(d / "NEW.BAK", "a stale backup\r\n"); }},
    {"in place, no backup possible", "MEMO.BAK", nullptr, false, true, true, 0,
     [](const std::filesystem::path& d) { std::filesystem::create_hard_link(d / "MEMO.BAK", d / "SECOND.BAK"); }},
};

class save_crash_states : public editor_test {
protected:
    void TearDown() override
    {
        dos_record_disk_operations(nullptr);
        dos_pretend_file_system_lacks(0);
        editor_test::TearDown();
    }

    // The names, in upper case as DOS compares them.
    static std::set<std::string> upper_names(const std::map<std::string, std::string>& files)
    {
        std::set<std::string> all;
        for (const auto& [path, bytes] : files)
            all.insert(ascii_upper(path));
        return all;
    }

    // The bytes under a name of the folder, the case of the name ignored.
    static std::optional<std::string> under(const crash_state& s, const std::filesystem::path& dir,
                                            const std::string& name)
    {
        for (const auto& [path, bytes] : s.files()) {
            const std::filesystem::path p(path);
            if (p.parent_path() == dir && ascii_upper(p.filename().string()) == name)
                return s.file(path);
        }
        return std::nullopt;
    }
};

TEST_F(save_crash_states, every_state_a_kill_or_a_power_cut_leaves_holds_the_old_or_the_new_text)
{
    std::printf("%-36s %10s %6s %10s %9s %6s\n", "kind of save", "operations", "kills", "power cuts", "distinct",
                "torn");
    for (const save_kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(e.path(), ignored);
        write_file(k.document, old_text);
        k.lay_out(dir);
        reset_editor_state();
        con_reset();
        start_editor_with_name(k.document);
        for (int i = 0; i <= last_line; i += 3) {  // a new text of the same length
            std::snprintf(line_buffer, sizeof line_buffer, "new %s", line_table[i] + 4);
            store_line(int16_t(i));
        }
        backend.keys.clear();
        if (k.typed) {
            for (size_t i = 0; i < std::strlen(file_name); ++i)
                backend.push_key(8);
            backend.push_text(k.typed);
        }
        backend.push_key(13);

        const crash_state before = snapshot(dir);
        std::vector<dos_disk_operation> ops;
        dos_pretend_file_system_lacks(k.lacks);
        dos_record_disk_operations(&ops);
        save_screen();
        const save_result result = save_document();
        restore_screen();
        dos_record_disk_operations(nullptr);
        dos_pretend_file_system_lacks(0);
        ASSERT_EQ(result, save_result::saved);

        const std::string name = k.typed ? k.typed : k.document;
        const std::string backup = name.substr(0, name.rfind('.')) + ".BAK";
        const std::string new_text = read_file(k.typed ? "new.txt" : k.document);
        ASSERT_NE(new_text, old_text);
        ASSERT_EQ(new_text.size(), old_text.size());
        const std::string before_name = k.typed ? "" : old_text;  // a new name had no text

        crash_states states(before, ops);
        // The record is complete: the model, all applied, is the folder.
        EXPECT_EQ(states.final_state().files(), snapshot(dir).files());

        int bad = 0;
        long torn = 0;
        std::map<std::string, crash_state> whole_states;  // by what the name holds and the names there are
        const auto counts = states.each([&](const crash_state& s, const std::string& how) {
            const auto now = under(s, dir, name);
            const bool whole = k.typed ? (!now || *now == new_text) : (now && (*now == old_text || *now == new_text));
            const auto kept = under(s, dir, backup);
            // Where the name does not hold the old text, the backup does.
            const bool backed_up = !k.backup || (now && *now == old_text) || (kept && *kept == old_text);
            const bool not_lost = before_name.empty() || s.named_file_holds(old_text) || (now && *now == new_text);
            bool ok = (whole || (k.in_place && backed_up)) && backed_up && not_lost;
            if (!ok && k.may_tear && how.rfind("a power cut", 0) == 0) {
                ++torn;
                ok = true;
            }
            if (!ok) {
                ADD_FAILURE() << how << ":\n" << s.describe();
                ++bad;
            }
            if (whole) {
                std::string key = now ? *now : "";
                for (const auto& [path, bytes] : s.files())
                    key += "\n" + path + " " + std::to_string(std::hash<std::string>{}(bytes));
                whole_states.emplace(key, s);
            }
            return bad < 5;
        });

        // The next save of the same name goes on from each of them: it
        // completes, keeps what the name held as the backup, and leaves no
        // other name behind.
        const auto names_after = states.final_state().files();
        for (const auto& [key, s] : whole_states) {
            if (k.typed)
                break;  // a save under its own name only
            const auto held = under(s, dir, name);
            materialize(s, dir, dir);
            reset_editor_state();
            con_reset();
            start_editor_with_name(name);
            for (int i = 0; i <= last_line; i += 3) {
                std::snprintf(line_buffer, sizeof line_buffer, "new %s", line_table[i] + 4);
                store_line(int16_t(i));
            }
            backend.keys.clear();
            backend.push_key(13);
            dos_pretend_file_system_lacks(k.lacks);
            save_screen();
            const save_result again = save_document();
            restore_screen();
            dos_pretend_file_system_lacks(0);
            const crash_state after = snapshot(dir);
            const bool same_names = upper_names(after.files()) == upper_names(names_after);
            const auto backup_now = under(after, dir, backup);
            if (again != save_result::saved || under(after, dir, name) != new_text || !same_names ||
                (k.backup && held && backup_now != held)) {
                ADD_FAILURE() << "the next save from this state:\n" << s.describe() << "left:\n" << after.describe();
                if (++bad >= 5)
                    break;
            }
        }
        std::printf("%-36s %10zu %6ld %10ld %9ld %6ld\n", k.name, states.operations(), counts.crash, counts.power,
                    counts.distinct, torn);
        EXPECT_GT(counts.power, 0);
    }
}

}  // namespace
