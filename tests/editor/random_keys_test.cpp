// Long seeded key sequences typed into documents of many shapes. Whatever
// the keys, after every command: the view rules hold, every line has at
// most 255 characters and a block of exactly its length plus 2, no block is
// left above the last line, the screen shows the document, motion leaves
// the text alone, and a move inside the view or an edit inside a row
// repaints no more than it should. A failure names the seed and the command.
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_checks.h"

using namespace cmd;

namespace {

enum class kind {
    move,      // arrows, Home, End, PgUp, PgDn, Ins: repaint only when the view moves
    jump,      // Ctrl-PgUp, Ctrl-PgDn
    row_edit,  // a typed character, Del, F6: at most the cursor's row
    edit,      // Backspace, Tab, Enter, Ctrl-Y, Ctrl-Backspace
    block,     // Ctrl-K with B or K
    help,      // Alt-H and the key that closes the page
};

struct command {
    kind what;
    std::vector<int> codes;
};

std::string describe(const command& c)
{
    std::ostringstream out;
    for (size_t i = 0; i < c.codes.size(); ++i)
        out << (i ? " " : "") << c.codes[i];
    return out.str();
}

struct shape {
    const char* name;
    bool control_codes;  // typed characters may include the console's codes
    std::vector<std::string> (*make)(std::mt19937&);
};

std::string random_line(std::mt19937& rng, int length)
{
    std::string s;
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < length; ++i)
        s += static_cast<char>(i % 9 == 8 ? ' ' : letter(rng));
    return s;
}

std::vector<std::string> lines_with_lengths(std::mt19937& rng, const std::vector<int>& lengths)
{
    std::vector<std::string> lines;
    for (int n : lengths)
        lines.push_back(random_line(rng, n));
    return lines;
}

const shape shapes[] = {
    {"one empty line", false, [](std::mt19937&) { return std::vector<std::string>{""}; }},
    {"three short lines", false,
     [](std::mt19937& rng) { return lines_with_lengths(rng, {5, 0, 12}); }},
    {"thirty lines up to 100", false,
     [](std::mt19937& rng) {
         std::vector<int> lengths;
         std::uniform_int_distribution<int> len(0, 100);
         for (int i = 0; i < 30; ++i)
             lengths.push_back(len(rng));
         return lines_with_lengths(rng, lengths);
     }},
    {"the edge lengths", false,
     [](std::mt19937& rng) {
         return lines_with_lengths(rng, {79, 80, 253, 254, 255, 0, 81, 78, 255, 254, 1, 253, 160, 0, 79});
     }},
    {"a hundred lines of any length", true,
     [](std::mt19937& rng) {
         std::vector<int> lengths;
         std::uniform_int_distribution<int> len(0, 255);
         for (int i = 0; i < 100; ++i)
             lengths.push_back(len(rng));
         return lines_with_lengths(rng, lengths);
     }},
    {"sixty lines of 254", false,
     [](std::mt19937& rng) { return lines_with_lengths(rng, std::vector<int>(60, 254)); }},
    {"one line of 255", true, [](std::mt19937& rng) { return lines_with_lengths(rng, {255}); }},
    {"three hundred short lines", true,
     [](std::mt19937& rng) {
         std::vector<int> lengths;
         std::uniform_int_distribution<int> len(0, 20);
         for (int i = 0; i < 300; ++i)
             lengths.push_back(len(rng));
         return lines_with_lengths(rng, lengths);
     }},
};

// A random command. Typed characters are mostly printable; with
// control_codes any code from 1 to 255 but Ctrl-K, which reads a key of its
// own and is sent as a command with its second key instead.
command random_command(std::mt19937& rng, bool control_codes)
{
    static const uint8_t moves[] = {up, down, left, right, home, end, pgup, pgdn, ins};
    static const int edits[] = {backspace, tab, enter, ctrl_y, ctrl_backspace};
    const int pick = std::uniform_int_distribution<int>(0, 999)(rng);
    auto any = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    if (pick < 380)  // arrows most of all, to reach every edge
        return {kind::move, {0, moves[any(pick < 300 ? 4 : 9)]}};
    if (pick < 400)
        return {kind::jump, {0, any(2) ? ctrl_pgup : ctrl_pgdn}};
    if (pick < 700) {
        int c;
        if (control_codes && any(4) == 0) {
            do
                c = 1 + any(255);
            while (c == 11);
        } else {
            c = 32 + any(95);
        }
        // A code with a row of its own runs that command instead.
        const bool own = c == backspace || c == tab || c == enter || c == ctrl_y || c == ctrl_backspace;
        return {own ? kind::edit : kind::row_edit, {c}};
    }
    if (pick < 760)
        return {kind::row_edit, {0, any(2) ? del : f6}};
    if (pick < 990)
        return {kind::edit, {edits[any(5)]}};
    if (pick < 996)
        return {kind::block, {11, any(2) ? 'b' : 'k'}};
    return {kind::help, {0, 0x23, 'q'}};
}

class random_keys : public command_test,
                    public ::testing::WithParamInterface<unsigned> {};

}  // namespace

TEST_P(random_keys, every_rule_holds_after_every_command)
{
    const unsigned seed = GetParam();
    std::mt19937 rng(seed);
    const shape& s = shapes[seed % (sizeof shapes / sizeof shapes[0])];
    SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + s.name);

    constexpr int command_count = 4000;
    std::vector<command> commands;
    std::vector<int> first_read;  // read index -> command index, or -1 for a later read of one
    for (int i = 0; i < command_count; ++i) {
        commands.push_back(random_command(rng, s.control_codes));
        for (size_t j = 0; j < commands.back().codes.size(); ++j)
            first_read.push_back(j == 0 ? i : -1);
    }
    first_read.push_back(command_count);  // the read that finds the script used up

    start(s.make(rng), {0, 0, 1, 1}, false);
    if (!s.control_codes)
        insert_mode = seed % 2 ? typing_mode::insert : typing_mode::overwrite;

    int reads = 0;
    std::vector<std::string> before;
    view_pos view_before{};
    bool reported = false;
    bool line_feed_painted = false;
    backend.before_key = [&] {
        const int at = first_read[static_cast<size_t>(reads++)];
        if (at < 0)
            return;  // inside a command that reads keys itself
        if (at > 0) {
            const command& done = commands[static_cast<size_t>(at - 1)];
            // A line feed once painted leaves rows that only the console
            // explains: from then on the screen is not compared.
            for (int i = 0; i <= last_line && !line_feed_painted; ++i)
                line_feed_painted = std::strchr(line_table[i], '\n') != nullptr;
            expect_document_rules();
            if (!line_feed_painted)
                expect_screen_shows_document();
            const bool same_view = view.top_line == view_before.top && view.left_column == view_before.left;
            if (done.what == kind::move || done.what == kind::jump || done.what == kind::block ||
                done.what == kind::help) {
                EXPECT_EQ(document(), before) << "the text changed";
            }
            if (!line_feed_painted && same_view) {
                const std::vector<int> painted = repainted_rows();
                if (done.what == kind::move) {
                    EXPECT_EQ(painted, std::vector<int>{}) << "a move inside the view repainted";
                }
                if (done.what == kind::row_edit) {
                    EXPECT_TRUE(painted.empty() || painted == std::vector<int>{view.cursor_y})
                        << "an edit inside a row repainted " << painted.size() << " rows";
                }
            }
            if (HasFailure() && !reported) {
                reported = true;
                std::ostringstream recent;
                for (int i = std::max(0, at - 8); i < at; ++i)
                    recent << "\n  #" << i << ": " << describe(commands[static_cast<size_t>(i)]);
                ADD_FAILURE() << "after command #" << at - 1 << "; the last commands:" << recent.str();
                backend.keys.clear();  // stop here
                return;
            }
        }
        before = document();
        view_before = current_view();
        poison_text_area();
    };

    for (const command& c : commands)
        for (int code : c.codes)
            backend.keys.push_back(code);
    EXPECT_EQ(run_keys(), std::nullopt);
    if (!reported) {
        EXPECT_EQ(reads, static_cast<int>(first_read.size())) << "every key was read by the editor";
    }
}

INSTANTIATE_TEST_SUITE_P(seeds, random_keys, ::testing::Range(1u, 25u));
