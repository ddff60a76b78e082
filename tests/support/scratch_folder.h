// The fixture of every test that works on host files: a fresh temporary
// folder for each test, removed with all it holds afterwards, and small
// readers and writers of the files in it. Fixtures with more to set up (a
// drive map, a working directory, a PC of their own) derive from it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// The bytes of a host file ("" when it cannot be read).
inline std::string read_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a host file with exactly these bytes, making the folders above it.
inline void write_bytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::error_code ignored;
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ignored);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    EXPECT_FALSE(out.fail()) << "could not write " << p;
}

// The names in a host folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir)
{
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

// Gives the owner every right on dir and on each folder below it again, so
// that folders a test made unwritable or unsearchable can be removed.
inline void make_removable(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    chmod(dir.c_str(), 0700);
    // A folder is opened after its entry was seen, so it is searchable by then.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0700);
}

// Where a scratch folder is made: in the temporary directory, or in memory
// (/dev/shm) where there is one, for tests that sync a great many files.
enum class scratch_place { temp, memory };

class scratch_folder : public ::testing::Test {
protected:
    // The folder is there from the start, so that members of a derived
    // fixture can already use it; prefix names it after the tests' area.
    explicit scratch_folder(const std::string& prefix = "orv-test", scratch_place place = scratch_place::temp)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const bool in_memory = place == scratch_place::memory && fs::is_directory("/dev/shm", ec);
        const fs::path base = in_memory ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the scratch folder " + pattern + ": " + std::strerror(errno));
        dir = fs::canonical(pattern);
    }
    ~scratch_folder() override
    {
        std::error_code ignored;
        make_removable(dir);
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;  // the folder, as its canonical path

    void write_file(const std::string& name, const std::string& bytes) { write_bytes(dir / name, bytes); }
    std::string read_file(const std::string& name) { return read_bytes(dir / name); }
    // The names in the folder, sorted.
    std::vector<std::string> names() { return names_in(dir); }
};
