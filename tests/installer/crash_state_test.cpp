// Crash states of the AUTOEXEC.BAT rewrite (see tests/support/crash_states.h):
// after a kill or a power cut at any point, C:\AUTOEXEC.BAT holds its whole
// old or its whole new text, and whenever it does not hold the old one,
// C:\AUTOEXEC.OLD does, byte for byte. For a file rewritten in place (it
// has a second hard link) the name may hold part of each after a power cut;
// AUTOEXEC.OLD holds the whole old text then.
#include <cstdio>
#include <functional>

#include "crash_states.h"
#include "sandbox.h"

namespace {

struct rewrite_kind {
    const char* name;
    bool in_place;
    unsigned lacks;
    std::function<void(const fs::path& c)> lay_out;
};

std::string old_autoexec()
{
    std::string s = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
    for (int i = 0; i < 1500; ++i)
        s += "REM a remark to make the file longer than a write buffer " + std::to_string(i) + "\r\n";
    return s + "SET ACAD=C:\\ACAD\r\n";
}

const rewrite_kind kinds[] = {
    {"no earlier AUTOEXEC.OLD", false, 0, [](const fs::path&) {}},
    {"an earlier AUTOEXEC.OLD", false, 0,
     [](const fs::path& c) { write_bytes(c / "autoexec.old", "REM an earlier backup\r\n"); }},
    {"in place (a second hard link)", true, 0,
     [](const fs::path& c) {
         fs::create_hard_link(c / "autoexec.bat", c / "boot.bat");
         write_bytes(c / "autoexec.old", "REM an earlier backup\r\n");
     }},
    {"named temporaries and a copied backup", false, dos_lacks_unnamed_files | dos_lacks_hard_links,
     [](const fs::path& c) { write_bytes(c / "autoexec.old", "REM an earlier backup\r\n"); }},
};

class autoexec_crash_states : public installer_test {
protected:
    sandbox pc{dir, "AC"};

    void TearDown() override
    {
        dos_record_disk_operations(nullptr);
        dos_pretend_file_system_lacks(0);
    }
};

TEST_F(autoexec_crash_states, every_state_holds_the_old_file_or_the_new_one_with_its_exact_backup)
{
    const fs::path c = pc.drive('C');
    const std::string old_text = old_autoexec();
    std::printf("%-40s %10s %6s %10s %9s\n", "AUTOEXEC.BAT rewrite", "operations", "kills", "power cuts",
                "distinct");
    for (const rewrite_kind& k : kinds) {
        SCOPED_TRACE(k.name);
        for (const auto& e : fs::directory_iterator(c))
            fs::remove_all(e.path());
        write_bytes(c / "autoexec.bat", old_text);
        k.lay_out(c);

        const crash_state before = snapshot(c);
        std::vector<dos_disk_operation> ops;
        dos_pretend_file_system_lacks(k.lacks);
        dos_record_disk_operations(&ops);
        const bool updated = update_autoexec("C:\\ZANTIR");
        dos_record_disk_operations(nullptr);
        dos_pretend_file_system_lacks(0);
        ASSERT_TRUE(updated);
        const std::string new_text = read_bytes(c / "autoexec.bat");
        ASSERT_NE(new_text, old_text);
        ASSERT_EQ(read_bytes(c / "autoexec.old"), old_text);

        crash_states states(before, ops);
        EXPECT_EQ(states.final_state().files(), snapshot(c).files());
        int bad = 0;
        const auto counts = states.each([&](const crash_state& s, const std::string& how) {
            const auto bat = s.file((c / "autoexec.bat").string());
            const auto old = s.file((c / "autoexec.old").string());
            const bool whole = bat && (*bat == old_text || *bat == new_text);
            const bool backed_up = (bat && *bat == old_text) || (old && *old == old_text);
            if (!(whole || k.in_place) || !backed_up) {
                ADD_FAILURE() << how << ":\n" << s.describe();
                ++bad;
            }
            return bad < 5;
        });
        std::printf("%-40s %10zu %6ld %10ld %9ld\n", k.name, states.operations(), counts.crash, counts.power,
                    counts.distinct);
    }
}

}  // namespace
