// The crash-state model itself: it must find the states that unsafe ways
// of replacing a file leave, and find none for the safe way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash_states.h"

namespace {

const std::string doc = "/d/DOC.TXT", bak = "/d/DOC.BAK", temp = "/d/.DOC.TXT.orv-abcdef";
const std::string old_text(10000, 'o'), new_text(9000, 'n');

using op = dos_disk_operation;

op make(op::kind_t kind, int fd, std::string path = {}, std::string to = {}, long long offset = 0,
        std::string bytes = {})
{
    return {kind, fd, std::move(path), std::move(to), offset, std::move(bytes)};
}

crash_state one_file()
{
    crash_state s;
    s.names[doc] = 0;
    s.contents = {old_text};
    return s;
}

// How many states leave the name without the whole old or new text, or the
// old text only in a file nothing names.
long bad_states(const std::vector<op>& ops)
{
    long bad = 0;
    crash_states(one_file(), ops).each([&](const crash_state& s, const std::string&) {
        const auto now = s.file(doc);
        const bool whole = now && (*now == old_text || *now == new_text);
        const bool kept = s.named_file_holds(old_text);
        bad += !whole || !kept;
        return true;
    });
    return bad;
}

TEST(crash_model, a_save_that_moves_the_old_file_away_first_is_caught)
{
    const std::vector<op> ops = {
        make(op::create, 3, temp),         make(op::write, 3, {}, {}, 0, new_text),
        make(op::sync, 3),                 make(op::close, 3),
        make(op::rename, -1, doc, bak),    make(op::rename, -1, temp, doc),
        make(op::sync_dir, -1, "/d"),
    };
    EXPECT_GT(bad_states(ops), 0);
}

TEST(crash_model, a_rename_before_the_data_is_synced_is_caught)
{
    const std::vector<op> ops = {
        make(op::create_unnamed, 3, "/d"), make(op::write, 3, {}, {}, 0, new_text),
        make(op::link, -1, doc, bak),      make(op::link_unnamed, 3, {}, temp),
        make(op::rename, -1, temp, doc),   make(op::sync_dir, -1, "/d"),
        make(op::sync, 3),                 make(op::close, 3),
    };
    EXPECT_GT(bad_states(ops), 0);
}

TEST(crash_model, writing_over_the_old_bytes_without_a_synced_copy_is_caught)
{
    const std::vector<op> ops = {
        make(op::open, 3, doc), make(op::write, 3, {}, {}, 0, new_text),
        make(op::truncate, 3, {}, {}, long(new_text.size())), make(op::sync, 3), make(op::close, 3),
    };
    EXPECT_GT(bad_states(ops), 0);
}

TEST(crash_model, name_changes_reach_the_disk_in_journal_order)
{
    // The old file's last other name goes before the folder is synced: a
    // power cut that keeps that removal keeps the rename before it too.
    const std::vector<op> ops = {
        make(op::create_unnamed, 3, "/d"), make(op::write, 3, {}, {}, 0, new_text),
        make(op::sync, 3),                 make(op::link_unnamed, 3, {}, temp),
        make(op::close, 3),                make(op::rename, -1, temp, doc),
        make(op::unlink, -1, bak),         make(op::sync_dir, -1, "/d"),
    };
    crash_state s = one_file();
    s.names[bak] = 0;  // the backup was a second name of the old file
    long lost = 0;
    crash_states(s, ops).each([&](const crash_state& state, const std::string&) {
        lost += !state.named_file_holds(old_text) && state.file(doc) != new_text;
        return true;
    });
    EXPECT_EQ(lost, 0) << "the old text is lost only together with a new text in place";
}

TEST(crash_model, the_safe_way_leaves_no_bad_state_and_every_state_is_counted)
{
    const std::vector<op> ops = {
        make(op::create_unnamed, 3, "/d"), make(op::write, 3, {}, {}, 0, new_text),
        make(op::sync, 3),                 make(op::link, -1, doc, bak),
        make(op::link_unnamed, 3, {}, temp), make(op::close, 3),
        make(op::rename, -1, temp, doc),   make(op::sync_dir, -1, "/d"),
    };
    EXPECT_EQ(bad_states(ops), 0);
    const auto counts = crash_states(one_file(), ops).each([](const crash_state&, const std::string&) { return true; });
    EXPECT_EQ(counts.crash, long(ops.size()) + 1);
    // Before the data sync the 9000 bytes may be kept in 0 to 3 blocks; after
    // it, the three name changes may be cut after any of them until the
    // folder is synced.
    EXPECT_GT(counts.power, 10);
    const crash_state end = crash_states(one_file(), ops).final_state();
    EXPECT_EQ(end.file(doc), new_text);
    EXPECT_EQ(end.file(bak), old_text);
    EXPECT_EQ(end.names.size(), 2u);
}

TEST(crash_model, links_are_followed_to_the_file_they_name)
{
    crash_state s;
    s.names["/d/real/target.txt"] = 0;
    s.contents = {"text"};
    s.symlinks["/d/DOC.TXT"] = "real/target.txt";
    s.symlinks["/d/ABS.TXT"] = "/d/real/target.txt";
    s.symlinks["/d/LOOP"] = "LOOP";
    EXPECT_EQ(s.file("/d/DOC.TXT"), "text");
    EXPECT_EQ(s.file("/d/ABS.TXT"), "text");
    EXPECT_EQ(s.file("/d/LOOP"), std::nullopt);
    EXPECT_EQ(s.file("/d/MISSING"), std::nullopt);
}

}  // namespace
