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
