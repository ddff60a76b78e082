// The path the running program was started by: argument 0 made absolute, or
// found on PATH as a shell finds it, never followed through a link.
#include <filesystem>
#include <string>

#include "file_fixture.h"
#include "platform/dos_internal.h"

class program_path : public dos_files_test {
protected:
    std::string make_program(const std::string& path, bool executable)
    {
        const std::string host = dir.string() + "/" + path;
        write_bytes(host, "#!/bin/sh\n");
        chmod(host.c_str(), executable ? 0755 : 0644);
        return host;
    }
};

TEST_F(program_path, argument_0_made_absolute_or_found_on_path)
{
    const std::string d = dir.string();
    make_program("bin1/tool", false);  // not executable: a shell passes it by
    const std::string tool2 = make_program("bin2/tool", true);
    const std::string tool3 = make_program("bin3/tool", true);
    std::filesystem::create_directories(d + "/bin1/folder/");
    std::filesystem::create_directories(d + "/links");
    std::filesystem::create_symlink(tool3, d + "/links/tool");

    struct {
        std::string argv0, cwd, path;
        std::string expected;
    } cases[] = {
        {"/opt/disk/installer", "/home/me", "/usr/bin", "/opt/disk/installer"},  // as given
        {"disk/installer", "/home/me", "/usr/bin", "/home/me/disk/installer"},
        {"./installer", "/media/disk", "", "/media/disk/./installer"},
        {"../disk/installer", "/media/x", "", "/media/x/../disk/installer"},
        {"tool", d, "bin1:bin2:bin3", tool2},                    // relative entries, from the working directory
        {"tool", d + "/bin3", "/no/such/dir::bin2", tool3},       // an empty entry is the working directory
        {"tool", d + "/bin3", "", tool3},
        {"tool", "/", d + "/links:" + d + "/bin2", d + "/links/tool"},  // the link, not its target
        {"folder", d, "bin1", ""},                                // a directory is no program
        {"missing", d, "bin1:bin2", ""},
        {"", d, "bin2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_started_path(c.argv0, c.cwd, c.path), c.expected) << c.argv0 << " on " << c.path;
}
