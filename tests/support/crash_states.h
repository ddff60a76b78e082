// Every state a crash or a power cut could leave a folder in, rebuilt from
// the disk operations a program performed (dos_record_disk_operations), in
// the manner of ALICE and CrashMonkey.
//
// The model knows names (regular files, symbolic links) and file contents.
// The operations fall into three kinds:
//   - metadata: create, rename, link, link of an unnamed file, unlink,
//     make a directory: they change names;
//   - data: write, truncate: they change one file's bytes;
//   - syncs: of a file (its data so far is on disk) and of a folder (the
//     name changes in it so far are on disk).
// A crash of the program (a kill) after operation k leaves the first k
// applied whole: the kernel keeps what was done. A power cut after k keeps
// a prefix of the metadata operations in journal order, at least as long
// as the folder syncs demand, and for every file a prefix of its data
// written block by block (4096 bytes), at least what came before its last
// sync; everything else may be lost. (Blocks of one file reaching the disk
// out of order are not modelled: a prefix stands for them.)
//
//   crash_states states(snapshot(dir), ops);
//   auto counts = states.each([](const crash_state& s, const std::string& how) { ... });
//   EXPECT_EQ(states.final_state().files(), snapshot(dir).files());
//   materialize(some_state, dir, dir);  // to run the program again from it
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_services.h"

// Names and contents of a folder tree at one moment.
struct crash_state {
    std::map<std::string, int> names;             // host path of a regular file -> its file
    std::map<std::string, std::string> symlinks;  // host path -> the link's text
    std::vector<std::string> contents;            // by file

    // The bytes of the regular file a path leads to (links followed).
    std::optional<std::string> file(std::string path) const
    {
        for (int hops = 0; hops < 40; ++hops) {
            if (auto n = names.find(path); n != names.end())
                return contents[size_t(n->second)];
            auto l = symlinks.find(path);
            if (l == symlinks.end())
                return std::nullopt;
            path = l->second[0] == '/' ? l->second : path.substr(0, path.rfind('/') + 1) + l->second;
        }
        return std::nullopt;
    }
    // True when some named regular file holds exactly these bytes.
    bool named_file_holds(const std::string& bytes) const
    {
        for (const auto& [path, id] : names)
            if (contents[size_t(id)] == bytes)
                return true;
        return false;
    }
    // Every name with its bytes (a link as "-> text").
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> all;
        for (const auto& [path, id] : names)
            all[path] = contents[size_t(id)];
        for (const auto& [path, to] : symlinks)
            all[path] = "-> " + to;
        return all;
    }
    std::string describe() const
    {
        std::string s;
        for (const auto& [path, bytes] : files())
            s += "  " + path + ": " + std::to_string(bytes.size()) + " bytes \"" + bytes.substr(0, 40) + "\"\n";
        return s;
    }
};

// The state of a real folder tree.
inline crash_state snapshot(const std::filesystem::path& root)
{
    crash_state s;
    std::map<ino_t, int> seen;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = e.path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            s.symlinks[path] = std::filesystem::read_symlink(e.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            auto [it, fresh] = seen.emplace(st.st_ino, int(s.contents.size()));
            if (fresh) {
                std::ifstream in(path, std::ios::binary);
                s.contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            s.names[path] = it->second;
        }
    }
    return s;
}

// Lays a state out on disk again, for a program to go on from it: every
// path below from_root goes below to_root (which is emptied first), files
// that share one model file as hard links of each other.
inline void materialize(const crash_state& s, const std::filesystem::path& from_root,
                        const std::filesystem::path& to_root)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(to_root))
        fs::remove_all(e.path(), ignored);
    auto moved = [&](const std::string& path) {
        return to_root / fs::path(path).lexically_relative(from_root);
    };
    std::map<int, fs::path> made;
    for (const auto& [path, id] : s.names) {
        const fs::path to = moved(path);
        fs::create_directories(to.parent_path());
        if (auto first = made.find(id); first != made.end()) {
            fs::create_hard_link(first->second, to);
            continue;
        }
        std::ofstream(to, std::ios::binary) << s.contents[size_t(id)];
        made[id] = to;
    }
    for (const auto& [path, target] : s.symlinks) {
        const fs::path to = moved(path);
        fs::create_directories(to.parent_path());
        fs::create_symlink(target, to);
    }
}

class crash_states {
public:
    struct counts {
        long crash = 0;     // states after a kill at each operation
        long power = 0;     // states after a power cut, each way of losing what was not synced
        long distinct = 0;  // different states among all of them
    };

    crash_states(const crash_state& initial, const std::vector<dos_disk_operation>& ops)
        : initial_(initial), ops_(ops)
    {
        resolve();
    }

    // Calls check with every state (and how it came about); stops early
    // when check returns false.
    counts each(const std::function<bool(const crash_state&, const std::string&)>& check) const
    {
        counts c;
        std::set<std::string> distinct;
        auto visit = [&](const crash_state& s, const std::string& how) {
            distinct.insert(canonical(s));
            return check(s, how);
        };
        for (size_t k = 0; k <= steps_.size(); ++k) {
            // Cuts fall between operations, never inside one.
            if (k < steps_.size() && k > 0 && steps_[k].index == steps_[k - 1].index)
                continue;
            const size_t number = k < steps_.size() ? steps_[k].index + 1 : ops_.size() + 1;
            // What was issued by then.
            std::vector<size_t> meta;
            std::map<int, std::vector<size_t>> data;
            for (size_t i = 0; i < k; ++i) {
                if (steps_[i].kind == step::meta)
                    meta.push_back(i);
                else if (steps_[i].kind == step::data)
                    data[steps_[i].file].push_back(i);
            }
            std::map<int, size_t> all_data;
            for (const auto& [file, list] : data)
                all_data[file] = list.size();
            ++c.crash;
            if (!visit(build(meta, meta.size(), data, all_data), "a kill before operation " + std::to_string(number)))
                return finish(c, distinct);

            // What the syncs issued by then made last.
            size_t least_meta = 0;
            std::map<int, size_t> least_data;
            for (size_t i = 0; i < k; ++i) {
                const step& s = steps_[i];
                if (s.kind == step::sync_dir) {
                    for (size_t r = 0; r < meta.size() && meta[r] < i; ++r)
                        if (steps_[meta[r]].dirs.count(s.dir))
                            least_meta = std::max(least_meta, r + 1);
                } else if (s.kind == step::sync_file) {
                    size_t n = 0;
                    for (size_t j : data[s.file])
                        n += j < i;
                    least_data[s.file] = std::max(least_data[s.file], n);
                }
            }
            // Every prefix of the metadata, with every prefix of each file's data.
            std::vector<int> files;
            for (const auto& [file, list] : data)
                files.push_back(file);
            for (size_t m = least_meta; m <= meta.size(); ++m) {
                std::map<int, size_t> kept;
                for (int f : files)
                    kept[f] = least_data[f];
                for (;;) {
                    const bool everything = m == meta.size() && kept == all_data;
                    if (!everything) {
                        ++c.power;
                        std::string how = "a power cut before operation " + std::to_string(number) + " keeping " +
                                          std::to_string(m) + " of " + std::to_string(meta.size()) +
                                          " name changes";
                        for (int f : files)
                            how += ", " + std::to_string(kept[f]) + " of " + std::to_string(data[f].size()) +
                                   " blocks and truncations of file " + std::to_string(f);
                        if (!visit(build(meta, m, data, kept), how))
                            return finish(c, distinct);
                    }
                    // The next combination of data prefixes.
                    size_t i = 0;
                    for (; i < files.size(); ++i) {
                        if (kept[files[i]] < data[files[i]].size()) {
                            ++kept[files[i]];
                            break;
                        }
                        kept[files[i]] = least_data[files[i]];
                    }
                    if (i == files.size())
                        break;
                }
            }
        }
        return finish(c, distinct);
    }

    // Everything applied: what the folder must look like afterwards.
    crash_state final_state() const
    {
        std::vector<size_t> meta;
        std::map<int, std::vector<size_t>> data;
        std::map<int, size_t> all;
        for (size_t i = 0; i < steps_.size(); ++i) {
            if (steps_[i].kind == step::meta)
                meta.push_back(i);
            else if (steps_[i].kind == step::data)
                data[steps_[i].file].push_back(i);
        }
        for (const auto& [file, list] : data)
            all[file] = list.size();
        return build(meta, meta.size(), data, all);
    }

    size_t operations() const { return ops_.size(); }

private:
    struct step {
        enum kind_t { meta, data, sync_file, sync_dir, other } kind = other;
        const dos_disk_operation* op = nullptr;
        size_t index = 0;                   // of the operation
        size_t from = 0, length = 0;        // data: the part of a write's bytes
        int file = -1;               // data, file syncs, and the file a create or link names
        std::set<std::string> dirs;  // metadata: the folders whose entries change
        std::string dir;             // folder syncs
    };

    crash_state initial_;
    std::vector<dos_disk_operation> ops_;
    std::vector<step> steps_;
    int files_ = 0;
    static constexpr size_t block = 4096;

    static std::string parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

    // Which file each descriptor stands for, as the program saw it.
    void resolve()
    {
        crash_state now = initial_;
        files_ = int(initial_.contents.size());
        std::map<int, int> fd_file;
        size_t ops_index = 0;
        for (const dos_disk_operation& op : ops_) {
            step s;
            s.op = &op;
            s.index = ops_index;
            using k = dos_disk_operation;
            switch (op.kind) {
            case k::create_unnamed:
                fd_file[op.fd] = files_++;
                break;
            case k::create:
                s.kind = step::meta;
                s.file = fd_file[op.fd] = files_++;
                s.dirs = {parent(op.path)};
                break;
            case k::open:
                fd_file[op.fd] = now.names.count(op.path) ? now.names.at(op.path) : -1;
                break;
            case k::write:
                // A write reaches the disk a block at a time: a power cut
                // may keep any number of its blocks.
                s.kind = step::data;
                s.file = fd_file.at(op.fd);
                s.index = ops_index;
                for (size_t at = 0; at < op.bytes.size(); at += block) {
                    s.from = at;
                    s.length = std::min(block, op.bytes.size() - at);
                    steps_.push_back(s);
                }
                ++ops_index;
                continue;
            case k::truncate:
                s.kind = step::data;
                s.file = fd_file.at(op.fd);
                break;
            case k::sync:
                s.kind = step::sync_file;
                s.file = fd_file.at(op.fd);
                break;
            case k::sync_dir:
                s.kind = step::sync_dir;
                s.dir = op.path;
                break;
            case k::close:
                fd_file.erase(op.fd);
                break;
            case k::rename:
            case k::link:
                s.kind = step::meta;
                s.dirs = {parent(op.path), parent(op.to)};
                break;
            case k::link_unnamed:
                s.kind = step::meta;
                s.file = fd_file.at(op.fd);
                s.dirs = {parent(op.to)};
                break;
            case k::unlink:
            case k::make_dir:
                s.kind = step::meta;
                s.dirs = {parent(op.path)};
                break;
            default:
                break;
            }
            if (s.kind == step::meta)
                apply_names(now, s);
            steps_.push_back(s);
            ++ops_index;
        }
    }

    static void apply_names(crash_state& s, const step& st)
    {
        const dos_disk_operation& op = *st.op;
        using k = dos_disk_operation;
        switch (op.kind) {
        case k::create:
            s.names[op.path] = st.file;
            break;
        case k::link_unnamed:
            s.names[op.to] = st.file;
            break;
        case k::rename:
            if (auto n = s.names.find(op.path); n != s.names.end()) {
                const int id = n->second;
                s.names.erase(n);
                s.symlinks.erase(op.to);
                s.names[op.to] = id;
            } else if (auto l = s.symlinks.find(op.path); l != s.symlinks.end()) {
                const std::string to = l->second;
                s.symlinks.erase(l);
                s.names.erase(op.to);
                s.symlinks[op.to] = to;
            }
            break;
        case k::link:
            if (auto n = s.names.find(op.path); n != s.names.end())
                s.names[op.to] = n->second;
            break;
        case k::unlink:
            s.names.erase(op.path);
            s.symlinks.erase(op.path);
            break;
        default:
            break;
        }
    }

    static void apply_data(std::string& bytes, const step& st)
    {
        const dos_disk_operation& op = *st.op;
        if (op.kind == dos_disk_operation::truncate) {
            bytes.resize(size_t(op.offset));
            return;
        }
        const size_t at = size_t(op.offset) + st.from;
        if (bytes.size() < at + st.length)
            bytes.resize(at + st.length);
        std::copy(op.bytes.begin() + long(st.from), op.bytes.begin() + long(st.from + st.length),
                  bytes.begin() + long(at));
    }

    crash_state build(const std::vector<size_t>& meta, size_t m, const std::map<int, std::vector<size_t>>& data,
                      const std::map<int, size_t>& kept) const
    {
        crash_state s = initial_;
        s.contents.resize(size_t(files_));
        for (size_t r = 0; r < m; ++r)
            apply_names(s, steps_[meta[r]]);
        for (const auto& [file, list] : data)
            for (size_t j = 0; j < kept.at(file); ++j)
                apply_data(s.contents[size_t(file)], steps_[list[j]]);
        return s;
    }

    static std::string canonical(const crash_state& s)
    {
        std::string c;
        for (const auto& [path, bytes] : s.files())
            c += path + '\0' + std::to_string(std::hash<std::string>{}(bytes)) + '\0';
        return c;
    }

    static counts finish(counts c, const std::set<std::string>& distinct)
    {
        c.distinct = long(distinct.size());
        return c;
    }
};
