// The frame encoder's bytes over seeded walks of screens (frame_walk.h),
// pinned by a hash: reworking the encoder for speed must not change a
// byte it writes. A change of the bytes on purpose comes with a new hash
// here, and with the byte figures of bench/render_bytes and bench/editors
// measured again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame_walk.h"
#include "platform/frame.h"

namespace {

uint64_t fnv1a(uint64_t h, const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

struct walk_result {
    uint64_t hash = 0xcbf29ce484222325ull;
    long long frames = 0, bytes = 0;
};

walk_result encode_walks(uint32_t first_seed, int seeds, int frames)
{
    walk_result r;
    std::string out;
    for (uint32_t seed = first_seed; seed < first_seed + static_cast<uint32_t>(seeds); ++seed) {
        frame_terminal t;
        frame_walk(seed, frames, [&](const frame_step& s) {
            if (s.reset) {
                frame_reset(t, s.kind, s.rows, s.cols);
                t.truecolor = s.truecolor;
            }
            out.clear();
            frame_encode(t, s.video, s.cursor, out);
            r.hash = fnv1a(r.hash, out.data(), out.size());
            const char end = 0;  // frames end distinctly: "ab","c" is not "a","bc"
            r.hash = fnv1a(r.hash, &end, 1);
            ++r.frames;
            r.bytes += static_cast<long long>(out.size());
        });
    }
    return r;
}

}  // namespace

TEST(frame_golden, bytes_of_seeded_walks_are_unchanged)
{
    // Every kind of terminal and most sizes come up in these seeds: xterm
    // and the Linux console, 24-bit colour, 80x25, smaller and larger
    // terminals, resizes on the way.
    const walk_result r = encode_walks(0, 24, 250);
    EXPECT_EQ(r.frames, 24 * 250);
    EXPECT_EQ(r.bytes, 5247880);
    EXPECT_EQ(r.hash, 0x68a6261bcb4904f1ull);
}

TEST(frame_golden, one_changed_row_can_still_be_scrolled_in)
{
    // 24 equal rows, the first of which loses stray cells in its blank
    // tail: the row estimates count a move and an erase for each stray
    // cell, so a scroll that brings in an equal row from below comes out
    // cheaper by them, and the encoder takes it. A frame with one changed
    // row must still go through the scroll search for that.
    uint8_t video[screen_cells * 2];
    auto row = [&](int y, const std::string& text) {
        for (int x = 0; x < screen_columns; ++x) {
            video[(y * screen_columns + x) * 2] = static_cast<uint8_t>(x < static_cast<int>(text.size()) ? text[x] : ' ');
            video[(y * screen_columns + x) * 2 + 1] = 0x07;
        }
    };
    for (int y = 0; y < 24; ++y)
        row(y, "abc");
    row(24, "STATUS");
    for (int x = 10; x < screen_columns; x += 10)
        video[x * 2] = '#';
    const con_cursor cursor{1, 1, 6, 7, true};
    frame_terminal t;
    frame_reset(t, term_kind::xterm, screen_rows, screen_columns);
    std::string out;
    frame_encode(t, video, cursor, out);
    row(0, "abc");
    out.clear();
    frame_encode(t, video, cursor, out);
    EXPECT_EQ(out, "\x1b[1;24r\x1b[S\x1b[r\x1b[24Habc\x1b[K\x1b[H");
}

TEST(frame_golden, the_first_cells_kept_beside_the_cells_match_them)
{
    // Where few rows change, the look for a row equal to another trusts
    // them: a stale one hides an equal row, and a scroll that pays is
    // missed. Every path of the encoder leaves them as the cells are.
    for (uint32_t seed = 0; seed < 60; ++seed) {
        frame_terminal t;
        std::string out;
        int stale = 0;
        frame_walk(seed, 250, [&](const frame_step& s) {
            if (s.reset) {
                frame_reset(t, s.kind, s.rows, s.cols);
                t.truecolor = s.truecolor;
            }
            out.clear();
            frame_encode(t, s.video, s.cursor, out);
            for (int y = 0; y < screen_rows; ++y)
                stale += t.first_cells[y] != t.cells[y][0];
        });
        EXPECT_EQ(stale, 0) << "seed " << seed;
    }
}
