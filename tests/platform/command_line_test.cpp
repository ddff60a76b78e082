/*
 * Feeds argument lists to handle_info_option and host_arguments_to_dos and checks what comes back.
 * For the first, run() points the descriptor of standard output at a file, makes the call, puts
 * the descriptor back and returns the status with the text that was written. A status without a
 * value means the arguments were left to the program. The last test needs no capture and looks at
 * the argument strings themselves.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "scratch_folder.h"

namespace {

struct outcome {
    std::optional<int> status;
    std::string out;
};

class command_line : public scratch_folder {
protected:
    command_line() : scratch_folder("orv-platform") {}

    outcome run(std::vector<std::string> args, const char* out_path = nullptr);
};

// Runs handle_info_option with standard output sent to a file (or to
// another path, such as /dev/full) and gives back what was written.
outcome command_line::run(std::vector<std::string> args, const char* out_path)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string name = (dir / "stdout").string();
    int capture = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(capture, 0);
    int target = out_path ? open(out_path, O_WRONLY) : capture;
    EXPECT_GE(target, 0);

    // Text already buffered must leave before the switch, or it would end up in the capture.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(target, STDOUT_FILENO);
    outcome result;
    result.status = handle_info_option(static_cast<int>(args.size()), argv.data(), "orv",
                                       "Usage: orv [FILE]\n");
    // The option's output may still be in the buffer; it has to go out while the descriptor points
    // at the target.
    std::fflush(stdout);
    // A failed write to /dev/full leaves the error flag set on stdout, which would carry over to
    // later calls.
    std::clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Without out_path, target is capture itself, which is closed further down.
    if (out_path)
        close(target);

    std::FILE* in = std::fopen(name.c_str(), "rb");
    char buf[256];
    size_t n;
    while (in && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        result.out.append(buf, n);
    if (in)
        std::fclose(in);
    close(capture);
    return result;
}

}  // namespace

TEST_F(command_line, help_and_version_print_and_end_with_status_0)
{
    auto help = run({"orv", "--help"});
    EXPECT_EQ(help.status, std::optional<int>(0));
    EXPECT_EQ(help.out, "Usage: orv [FILE]\n");

    auto version = run({"orv", "--version", "ignored"});
    EXPECT_EQ(version.status, std::optional<int>(0));
    EXPECT_EQ(version.out, "orv " + std::string(package_version()) + "\n");
    // An empty version would still pass the comparison above.
    EXPECT_FALSE(package_version().empty());
}

TEST_F(command_line, everything_else_is_left_to_the_program)
{
    const std::vector<std::vector<std::string>> cases = {
        {"orv"},
        {"orv", "notes.txt"},
        {"orv", "./--help"},
        {"orv", "--HELP"},
        {"orv", "--help=yes"},
        {"orv", "-h"},
        {"orv", "--"},
        {"orv", ""},
        {"orv", "notes.txt", "--help"},
    };
    for (const auto& args : cases) {
        auto r = run(args);
        EXPECT_FALSE(r.status.has_value()) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST_F(command_line, an_unwritable_standard_output_gives_status_1)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(run({"orv", "--help"}, "/dev/full").status, std::optional<int>(1));
    EXPECT_EQ(run({"orv", "--version"}, "/dev/full").status, std::optional<int>(1));
}

TEST(command_line_arguments, arguments_after_the_first_become_cp437_in_place)
{
    // ï is 8Bh in CP437; the two Japanese characters have no place there and give one ? each, not
    // one for each of their bytes.
    std::vector<std::string> args = {"/usr/bin/naïve", "naïve.txt", "日本.txt", "plain", ""};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    host_arguments_to_dos(int(args.size()), argv.data());
    EXPECT_STREQ(argv[0], "/usr/bin/naïve");  // the program's own path is not a DOS name yet
    EXPECT_STREQ(argv[1], "na\x8bve.txt");
    EXPECT_STREQ(argv[2], "??.txt");
    EXPECT_STREQ(argv[3], "plain");
    EXPECT_STREQ(argv[4], "");
}
