// The heap's blocks against a model: many blocks of line sizes and larger
// ones, resized across size classes and between small and large, freed and
// taken again, each keeping its size and its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/file_services.h"

namespace {

struct held {
    unsigned char* block;
    size_t size;
    unsigned char fill;
};

void check(const held& h)
{
    ASSERT_EQ(dos_block_size(h.block), h.size);
    for (size_t i = 0; i < h.size; ++i)
        ASSERT_EQ(h.block[i], static_cast<unsigned char>(h.fill + i)) << "byte " << i << " of " << h.size;
}

void fill(held& h, unsigned char seed)
{
    h.fill = seed;
    for (size_t i = 0; i < h.size; ++i)
        h.block[i] = static_cast<unsigned char>(seed + i);
}

}  // namespace

TEST(heap_blocks, sizes_and_contents_survive_every_change)
{
    std::mt19937 rng(14000);
    std::vector<held> blocks;
    auto any_size = [&] {
        // Mostly line sizes (2 .. 257), some larger blocks, some empty.
        const unsigned r = rng() % 20;
        return r == 0 ? size_t(0) : r == 1 ? size_t(513 + rng() % 5000) : size_t(2 + rng() % 256);
    };
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = rng() % 10;
        if (op < 5 || blocks.empty()) {
            held h{nullptr, any_size(), 0};
            h.block = static_cast<unsigned char*>(dos_alloc(h.size));
            ASSERT_NE(h.block, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(h.block) % alignof(std::max_align_t), 0u);
            fill(h, static_cast<unsigned char>(rng()));
            blocks.push_back(h);
        } else if (op < 8) {
            held& h = blocks[rng() % blocks.size()];
            const size_t size = any_size();
            auto* moved = static_cast<unsigned char*>(dos_realloc(h.block, size));
            ASSERT_NE(moved, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(moved) % alignof(std::max_align_t), 0u);
            ASSERT_EQ(dos_block_size(moved), size);
            // The bytes both sizes hold are kept.
            for (size_t i = 0; i < std::min(size, h.size); ++i)
                ASSERT_EQ(moved[i], static_cast<unsigned char>(h.fill + i));
            h.block = moved;
            h.size = size;
            fill(h, static_cast<unsigned char>(rng()));
        } else {
            const size_t i = rng() % blocks.size();
            check(blocks[i]);
            dos_free(blocks[i].block);
            blocks[i] = blocks.back();
            blocks.pop_back();
        }
    }
    // No block overlaps another: every one still holds what was written.
    for (const held& h : blocks) {
        check(h);
        dos_free(h.block);
    }
}

// Blocks laid in one arena and cut out of it: each is then a block of the
// heap of exactly its size, freed, resized (out of the arena) and checked
// like the others, in any order, with ordinary blocks among them. A second
// arena while the first still has blocks keeps both apart.
TEST(heap_blocks, blocks_cut_from_an_arena_behave_as_any_other)
{
    std::mt19937 rng(2);
    std::vector<held> blocks;
    for (int round = 0; round < 3; ++round) {
        const size_t count = 1 + rng() % 3000;
        std::vector<size_t> sizes(count);
        size_t total = dos_arena_gap;
        for (size_t& size : sizes) {
            size = rng() % 40 == 0 ? 0 : 2 + rng() % 256;
            total += size + dos_arena_gap;
        }
        // Laid into a small arena that grows, as a load does.
        char* arena = dos_arena_alloc(100);
        ASSERT_NE(arena, nullptr);
        arena = dos_arena_grow(arena, total);
        ASSERT_NE(arena, nullptr);
        std::vector<char*> cut(count);
        size_t at = dos_arena_gap;
        for (size_t i = 0; i < count; ++i) {
            cut[i] = arena + at;
            held h{reinterpret_cast<unsigned char*>(cut[i]), sizes[i], 0};
            fill(h, static_cast<unsigned char>(rng()));
            blocks.push_back(h);
            at += sizes[i] + dos_arena_gap;
        }
        const size_t first = blocks.size() - count;
        ASSERT_TRUE(dos_arena_cut(arena, cut.data(), count, at - dos_arena_gap));
        for (size_t i = 0; i < count; ++i) {
            blocks[first + i].block = reinterpret_cast<unsigned char*>(cut[i]);
            check(blocks[first + i]);
        }
        // Ordinary blocks among them.
        for (int i = 0; i < 100; ++i) {
            held h{nullptr, 2 + rng() % 300, 0};
            h.block = static_cast<unsigned char*>(dos_alloc(h.size));
            ASSERT_NE(h.block, nullptr);
            fill(h, static_cast<unsigned char>(rng()));
            blocks.push_back(h);
        }
        // Some freed, some resized, the rest still whole.
        for (int step = 0; step < 2000 && !blocks.empty(); ++step) {
            const size_t i = rng() % blocks.size();
            held& h = blocks[i];
            check(h);
            if (rng() % 2) {
                dos_free(h.block);
                blocks[i] = blocks.back();
                blocks.pop_back();
            } else {
                const size_t size = 2 + rng() % 300;
                auto* moved = static_cast<unsigned char*>(dos_realloc(h.block, size));
                ASSERT_NE(moved, nullptr);
                for (size_t k = 0; k < std::min(size, h.size); ++k)
                    ASSERT_EQ(moved[k], static_cast<unsigned char>(h.fill + k));
                ASSERT_EQ(dos_block_size(moved), size);
                h.block = moved;
                h.size = size;
                fill(h, static_cast<unsigned char>(rng()));
            }
        }
        for (const held& h : blocks)
            check(h);
    }
    for (const held& h : blocks)
        dos_free(h.block);
}

TEST(heap_blocks, an_arena_not_cut_or_cut_into_nothing_goes_whole)
{
    char* arena = dos_arena_alloc(5000);
    ASSERT_NE(arena, nullptr);
    std::memset(arena, 'x', 5000);
    dos_arena_free(arena);
    arena = dos_arena_alloc(10);
    ASSERT_NE(arena, nullptr);
    EXPECT_TRUE(dos_arena_cut(arena, nullptr, 0, 0));
    // A block too large for an arena is refused, and the arena goes.
    arena = dos_arena_alloc(70000);
    ASSERT_NE(arena, nullptr);
    char* block = arena + dos_arena_gap;
    EXPECT_FALSE(dos_arena_cut(arena, &block, 1, 70000));
}
