// Arbitrary AUTOEXEC.BAT contents through the automatic edit. The backup
// holds the old file byte for byte; the new file's lines are the old ones
// (as text mode reads them) with exactly the settings that lack the path
// extended, or one SET ACAD= line put first when the file has no setting;
// its line ends are CR LF and it holds no Ctrl-Z. With one file operation
// made to fail, an edit that reports failure leaves the file as it was.
// No temporary file is ever left on the drive.
//
// Input: the first byte picks the target path (bits 0-1) and the file
// operation that fails (bits 2-7, 0 for none); the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"
#include "scratch_drive.h"

namespace {

namespace fs = std::filesystem;

headless_backend backend;
fs::path drive_c;

const char* const targets[] = {"C:\\ZANTIR", "C:\\ZANTIR2", "D:\\CAD\\PATH", "C:Z"};

std::string read_host(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct line {
    std::string text;
    bool newline;
};

// The lines of bytes as text mode reads them: CR dropped, LF ends a line,
// Ctrl-Z ends the data.
std::vector<line> text_lines(const std::string& bytes)
{
    std::vector<line> lines;
    std::string text;
    for (char c : bytes) {
        if (c == '\x1a')
            break;
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back({text, true});
            text.clear();
        } else {
            text += c;
        }
    }
    if (!text.empty())
        lines.push_back({text, false});
    return lines;
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The expected new file, written plainly from the rule.
std::string expected_after(const std::string& before, const std::string& target)
{
    const std::vector<line> lines = text_lines(before);
    std::string out;
    bool any_setting = false;
    for (const line& l : lines) {
        const std::string u = upper(l.text);
        const bool setting = has(u, "SET ACAD=") || has(u, "PATH");
        any_setting = any_setting || setting;
        if (setting && !has(u, upper(target)))
            out += l.text + ";" + target + "\r\n";
        else
            out += l.text + (l.newline ? "\r\n" : "");
    }
    if (!any_setting)
        out = "SET ACAD=" + target + "\r\n" + out;
    return out;
}

void check_new_file_shape(const std::string& now)
{
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == '\x1a')
            std::abort();
        if (now[i] == '\n' && (i == 0 || now[i - 1] != '\r'))
            std::abort();
        if (now[i] == '\r' && (i + 1 == now.size() || now[i + 1] != '\n'))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Each edit syncs its files: a memory file system keeps that cheap.
    drive_c = fuzz_scratch_folder("orv-fuzz-autoexec", true);
    setenv("DOS_DRIVE_C", drive_c.c_str(), 1);
    // The working directory stays, so that a finding is written where the
    // fuzzer was started.
    dos_setup();
    con_attach(&backend);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string target = targets[data[0] & 3];
    const long fail_at = data[0] >> 2;
    const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive_c))
        fs::remove_all(e.path(), ec);
    {
        std::ofstream out(drive_c / "autoexec.bat", std::ios::binary | std::ios::trunc);
        out << before;
    }

    dos_fail_nth_operation(fail_at);
    const bool updated = update_autoexec(target);
    dos_fail_nth_operation(0);

    const std::string now = read_host(drive_c / "autoexec.bat");
    if (updated) {
        if (read_host(drive_c / "autoexec.old") != before)
            std::abort();
        check_new_file_shape(now);
        if (now != expected_after(before, target))
            std::abort();
    } else {
        if (fail_at == 0 || now != before)
            std::abort();
    }
    for (const auto& e : fs::directory_iterator(drive_c)) {
        const std::string name = e.path().filename().string();
        if (name != "autoexec.bat" && name != "autoexec.old")
            std::abort();
    }
    return 0;
}
