// autoexec_driver: the installer's AUTOEXEC.BAT rewrite (option 1), headless,
// for scripts/kill-every-syscall.
//
//   autoexec_driver lay-out KIND DIR   DIR is drive C:
//   autoexec_driver save KIND DIR      extends the settings by C:\ZANTIR
//   autoexec_driver check KIND DIR     prints what the folder holds; exits 1
//                                      when AUTOEXEC.BAT lost its text or
//                                      AUTOEXEC.OLD is no exact copy
//
// Kinds: plain (AUTOEXEC.BAT alone), backup (and an earlier AUTOEXEC.OLD),
// inplace (AUTOEXEC.BAT with a second hard link).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

std::string old_text()
{
    std::string s = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
    for (int i = 0; i < 1500; ++i)
        s += "REM a remark to make the file longer than a write buffer " + std::to_string(i) + "\r\n";
    return s + "SET ACAD=C:\\ACAD\r\n";
}

std::string new_text()
{
    std::string s = old_text();
    s.replace(s.find("PATH C:\\DOS"), 11, "PATH C:\\DOS;C:\\ZANTIR");
    s.replace(s.find("SET ACAD=C:\\ACAD"), 16, "SET ACAD=C:\\ACAD;C:\\ZANTIR");
    return s;
}

std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return "<none>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: autoexec_driver lay-out|save|check KIND DIR\n");
        return 2;
    }
    const std::string mode = argv[1], kind = argv[2];
    const fs::path dir = fs::absolute(argv[3]);
    if (mode == "lay-out") {
        std::ofstream(dir / "autoexec.bat", std::ios::binary) << old_text();
        if (kind == "inplace")
            fs::create_hard_link(dir / "autoexec.bat", dir / "boot.bat");
        if (kind != "plain")
            std::ofstream(dir / "autoexec.old", std::ios::binary) << "REM an earlier backup\r\n";
        return 0;
    }
    if (mode == "save") {
        setenv("DOS_DRIVE_C", dir.c_str(), 1);
        dos_setup();
        static headless_backend backend;
        con_attach(&backend);
        return update_autoexec("C:\\ZANTIR") ? 0 : 1;
    }
    if (mode == "check") {
        const std::string bat = bytes_of(dir / "autoexec.bat"), old = bytes_of(dir / "autoexec.old");
        auto word = [](const std::string& b) {
            return b == old_text() ? "old" : b == new_text() ? "new" : b == "<none>" ? "missing"
                   : b == "REM an earlier backup\r\n"                               ? "earlier"
                                                                                    : "torn";
        };
        int stray = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            stray += n != "autoexec.bat" && n != "autoexec.old" && n != "boot.bat";
        }
        const bool ok = (bat == old_text() || bat == new_text()) && (bat == old_text() || old == old_text() ||
                                                                     (bat == new_text() && old == new_text()));
        std::printf("%s name=%s backup=%s stray=%d\n", ok ? "ok" : "LOST", word(bat), word(old), stray);
        return ok ? 0 : 1;
    }
    return 2;
}
