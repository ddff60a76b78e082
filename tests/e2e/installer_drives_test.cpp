// The installer in a pseudo-terminal, started the ways a user starts it,
// with drives mapped by hand: the drives it sees, the disk it reads from
// and the directory it makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path disk = ORV_BUILD_DIR "/disk";

class installer_drives : public scratch_folder {
protected:
    installer_drives() : scratch_folder("installer-drives") {}

    void SetUp() override
    {
        if (!fs::exists(disk / "installer"))
            GTEST_SKIP() << "no distribution disk in " << disk << " (target 'disk')";
    }

    // The program started with exactly these drive variables, in cwd.
    static pty_options started(const std::vector<std::string>& argv, const fs::path& cwd,
                               const std::vector<std::pair<std::string, std::string>>& drives)
    {
        pty_options o;
        o.argv = argv;
        o.cwd = cwd.string();
        o.env = drives;
        // The variables are removed after the given ones are set.
        for (char d = 'A'; d <= 'Z'; ++d) {
            const std::string var = std::string("DOS_DRIVE_") + d;
            bool given = false;
            for (const auto& [name, value] : drives)
                given = given || name == var;
            if (!given)
                o.unset_env.push_back(var);
        }
        return o;
    }
};

TEST_F(installer_drives, a_drive_a_alone_leaves_no_hard_drive)
{
    // The host root is no drive once any drive is named.
    pty_session s(started({(disk / "installer").string()}, dir, {{"DOS_DRIVE_A", disk.string()}}));
    ASSERT_TRUE(s.wait_for_screen());
    ASSERT_TRUE(s.wait_for_text("No hard drive was found")) << s.dump();
    EXPECT_EQ(s.text(15).find("C:"), std::string::npos) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(names().empty());
}

}  // namespace
