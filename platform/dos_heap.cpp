// The heap and the free-memory query.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// Blocks of up to small_limit bytes (every document line is one) come from
// slabs: runs of equal slots, one slab per size class of 16-byte steps,
// taken from the system a slab at a time. A slot carries no header; its
// slab keeps the size asked for in a table. So a line costs its bytes
// rounded up to 16, and loading a document is a bump of a pointer per line.
// Larger blocks come from malloc and carry their size in front of them.
// Every block is aligned for any type.
//
// Under AddressSanitizer and under valgrind every block comes from malloc,
// so that overruns and leaks of a line's block are caught.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_HEAP_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_HEAP_SLABS 0
#endif
#endif
#ifndef ORV_HEAP_SLABS
#define ORV_HEAP_SLABS 1
#endif

constexpr size_t granule = alignof(std::max_align_t);
constexpr bool use_slabs = ORV_HEAP_SLABS;
constexpr size_t small_limit = 512;
constexpr size_t class_count = small_limit / granule + 1;
constexpr size_t slab_bytes = size_t(256) << 10;

struct slab {
    char* data;      // the first slot
    size_t stride;   // bytes per slot
    size_t slots;    // slots in the slab
    size_t used;     // slots handed out so far (the rest were never touched)
    char* ready;     // the pages below this are mapped in
    uint16_t* sizes; // the size asked for, per slot
};

// Every slab, in address order, for finding a block's slab.
std::vector<slab*> slabs;
slab* filling[class_count];   // per class: the slab handed out from
void* free_slots[class_count]; // per class: freed slots, linked through their first bytes

size_t class_of(size_t size) { return size == 0 ? 1 : (size + granule - 1) / granule; }
// Valgrind's tools come in through LD_PRELOAD (vgpreload_<tool>.so).
[[gnu::hot]] bool slabs_on()
{
    static const bool on = [] {
        const char* preload = std::getenv("LD_PRELOAD");
        return use_slabs && !(preload && std::strstr(preload, "vgpreload"));
    }();
    return on;
}
bool is_small(size_t size) { return size <= small_limit && slabs_on(); }

[[gnu::hot]] slab* slab_of(const void* block)
{
    const char* p = static_cast<const char*>(block);
    auto it = std::upper_bound(slabs.begin(), slabs.end(), p,
                               [](const char* q, const slab* s) { return q < reinterpret_cast<const char*>(s); });
    if (it == slabs.begin())
        return nullptr;
    slab* s = *(it - 1);
    return p < reinterpret_cast<const char*>(s) + slab_bytes ? s : nullptr;
}

size_t slot_of(const slab* s, const void* block)
{
    return size_t(static_cast<const char*>(block) - s->data) / s->stride;
}

slab* new_slab(size_t cls)
{
    void* mem = mmap(nullptr, slab_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    // The slab's own record and size table at its start, the slots behind.
    auto* s = static_cast<slab*>(mem);
    s->stride = cls * granule;
    const size_t head = sizeof(slab);
    s->slots = (slab_bytes - head) / (s->stride + sizeof(uint16_t));
    s->sizes = reinterpret_cast<uint16_t*>(static_cast<char*>(mem) + head);
    size_t data = head + s->slots * sizeof(uint16_t);
    data = (data + granule - 1) / granule * granule;
    s->slots = (slab_bytes - data) / s->stride;
    s->data = static_cast<char*>(mem) + data;
    s->used = 0;
    s->ready = s->data;
    try {
        slabs.insert(std::upper_bound(slabs.begin(), slabs.end(), s), s);
    } catch (...) {
        munmap(mem, slab_bytes);
        return nullptr;
    }
    return s;
}

// A load fills a slab front to back: the next 32 KB are mapped in with one
// call rather than a fault per page.
void map_in_ahead(slab* s)
{
    char* const end = reinterpret_cast<char*>(s) + slab_bytes;
    char* from = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(s->ready) & ~uintptr_t(4095));
    const size_t n = std::min(size_t(32) << 10, size_t(end - from));
#ifdef MADV_POPULATE_WRITE
    madvise(from, n, MADV_POPULATE_WRITE);  // where it fails, the pages fault in as before
#endif
    s->ready = from + n;
}

void* small_alloc(size_t size)
{
    const size_t cls = class_of(size);
    if (void* block = free_slots[cls]) {
        std::memcpy(&free_slots[cls], block, sizeof(void*));
        slab* s = slab_of(block);
        s->sizes[slot_of(s, block)] = static_cast<uint16_t>(size);
        return block;
    }
    slab* s = filling[cls];
    if (!s || s->used == s->slots) {
        s = new_slab(cls);
        if (!s)
            return nullptr;
        filling[cls] = s;
    }
    s->sizes[s->used] = static_cast<uint16_t>(size);
    char* block = s->data + s->used++ * s->stride;
    if (block + s->stride > s->ready)
        map_in_ahead(s);
    return block;
}

void small_free(slab* s, void* block)
{
    const size_t cls = s->stride / granule;
    std::memcpy(block, &free_slots[cls], sizeof(void*));
    free_slots[cls] = block;
}

// Larger blocks carry their size in front of them.
struct alignas(std::max_align_t) block_header {
    size_t size;
};
constexpr size_t header_size = sizeof(block_header);

// Requests at least this big are first checked against dos_free_memory, so
// they fail cleanly even where the host would overcommit.
constexpr size_t checked_size = size_t(1) << 20;

block_header* header_of(const void* block)
{
    return static_cast<block_header*>(const_cast<void*>(block)) - 1;
}

bool affordable(size_t size)
{
    if (size > size_t(-1) - header_size) {
        return false;
    }
    if (size < checked_size)
        return true;
    long long free = dos_free_memory();
    return free >= 0 && (unsigned long long)(size + header_size) <= (unsigned long long)free;
}

void* large_alloc(size_t size)
{
    auto* h = static_cast<block_header*>(std::malloc(header_size + size));
    if (!h)
        return nullptr;
    h->size = size;
    return h + 1;
}

// Fields "Name:   1234 kB" of a /proc file, in bytes; -1 for those missing.
template <size_t N>
void proc_fields(const char* file, const char* const (&names)[N], long long (&values)[N])
{
    for (auto& v : values)
        v = -1;
    std::FILE* f = std::fopen(file, "re");
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        for (size_t i = 0; i < N; ++i) {
            size_t len = std::strlen(names[i]);
            if (std::strncmp(line, names[i], len) == 0 && line[len] == ':')
                values[i] = std::strtoll(line + len + 1, nullptr, 10) * 1024;
        }
    }
    std::fclose(f);
}

// The current soft limit of a resource; -1 when it does not bind.
long long soft_limit(int resource)
{
    rlimit lim;
    if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return -1;
    return lim.rlim_cur > rlim_t(LLONG_MAX) ? LLONG_MAX : (long long)lim.rlim_cur;
}

// --- arenas ----------------------------------------------------------------------------
// A load's lines in one mapping: each block exactly its size, right behind
// the one before it but for the two bytes in front of it that hold its size.
// A freed block is only counted out; the mapping goes with its last block.

struct arena {
    char* base;
    size_t mapped;
    size_t end;   // the blocks end here
    size_t live;  // blocks not freed
};
std::vector<arena*> arenas;  // in address order

size_t page_size()
{
    static const size_t size = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? size_t(n) : size_t(4096);
    }();
    return size;
}

size_t whole_pages(size_t size) { return (size + page_size() - 1) / page_size() * page_size(); }

// Each arena not yet cut: where it is mapped, and how much.
struct uncut_arena {
    char* base;
    size_t mapped;
};
std::vector<uncut_arena> uncut;

uncut_arena* uncut_of(const char* base)
{
    for (auto& u : uncut)
        if (u.base == base)
            return &u;
    return nullptr;
}

void forget_uncut(const char* base)
{
    std::erase_if(uncut, [base](const uncut_arena& u) { return u.base == base; });
}

static_assert(dos_arena_gap == sizeof(uint16_t));

size_t arena_block_size(const void* block)
{
    uint16_t size;
    std::memcpy(&size, static_cast<const char*>(block) - sizeof size, sizeof size);
    return size;
}

[[gnu::hot]] arena* arena_of(const void* block)
{
    if (arenas.empty())
        return nullptr;
    const char* p = static_cast<const char*>(block);
    auto it = std::upper_bound(arenas.begin(), arenas.end(), p, [](const char* q, const arena* a) { return q < a->base; });
    if (it == arenas.begin())
        return nullptr;
    arena* a = *(it - 1);
    return p < a->base + a->end ? a : nullptr;
}

void arena_free(arena* a)
{
    if (--a->live > 0)
        return;
    munmap(a->base, a->mapped);
    arenas.erase(std::find(arenas.begin(), arenas.end(), a));
    delete a;
}

}  // namespace

char* dos_arena_alloc(size_t size)
{
    if (!affordable(size)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    // Filled from the front at once: the pages are mapped in with the call
    // rather than a fault at a time.
    const size_t mapped = whole_pages(std::max<size_t>(size, 1));
    void* mem = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mem == MAP_FAILED) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    try {
        uncut.push_back({static_cast<char*>(mem), mapped});
    } catch (...) {
        munmap(mem, mapped);
        dos_record_error(ENOMEM);
        return nullptr;
    }
    return static_cast<char*>(mem);
}

char* dos_arena_grow(char* base, size_t size)
{
    uncut_arena* u = uncut_of(base);
    if (!u) {
        dos_record_error(EINVAL);
        return nullptr;
    }
    // Offsets in the side table are 32 bits.
    if (size > size_t(UINT32_MAX)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    const size_t wanted = whole_pages(size);
    if (wanted <= u->mapped)
        return base;
    if (!affordable(wanted - u->mapped)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    void* mem = mremap(base, u->mapped, wanted, MREMAP_MAYMOVE);
    if (mem == MAP_FAILED) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    u->base = static_cast<char*>(mem);
    u->mapped = wanted;
    return u->base;
}

void dos_arena_free(char* base)
{
    if (const uncut_arena* u = uncut_of(base)) {
        munmap(u->base, u->mapped);
        forget_uncut(base);
    }
}

bool dos_arena_cut(char* base, char** blocks, size_t count, size_t end)
{
    const uncut_arena* u = uncut_of(base);
    if (!u || end > u->mapped) {
        dos_record_error(EINVAL);
        return false;
    }
    const size_t mapped = u->mapped;
    auto size_of = [&](size_t i) { return size_t((i + 1 < count ? blocks[i + 1] - dos_arena_gap : base + end) - blocks[i]); };
    for (size_t i = 0; i < count; ++i)
        if (size_of(i) > UINT16_MAX) {
            dos_arena_free(base);
            dos_record_error(EINVAL);
            return false;
        }
    if (count == 0) {
        dos_arena_free(base);
        return true;
    }
    if (!slabs_on()) {
        // Every block a malloc block of its own, for the checkers.
        size_t i = 0;
        for (size_t next_size = size_of(0); i < count; ++i) {
            const size_t size = next_size;
            if (i + 1 < count)
                next_size = size_of(i + 1);
            char* own = static_cast<char*>(dos_alloc(size));
            if (!own)
                break;
            std::memcpy(own, blocks[i], size);
            blocks[i] = own;
        }
        if (i < count) {
            for (size_t j = 0; j < i; ++j)
                dos_free(blocks[j]);
            dos_arena_free(base);
            dos_record_error(ENOMEM);
            return false;
        }
        dos_arena_free(base);
        return true;
    }
    auto* a = new (std::nothrow) arena{base, whole_pages(end), end, count};
    if (!a) {
        dos_arena_free(base);
        dos_record_error(ENOMEM);
        return false;
    }
    try {
        arenas.insert(std::upper_bound(arenas.begin(), arenas.end(), a,
                                       [](const arena* x, const arena* y) { return x->base < y->base; }),
                      a);
    } catch (...) {
        delete a;
        dos_arena_free(base);
        dos_record_error(ENOMEM);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const auto size = static_cast<uint16_t>(size_of(i));
        std::memcpy(blocks[i] - sizeof size, &size, sizeof size);
    }
    // The pages past the last block go back.
    if (a->mapped < mapped)
        munmap(base + a->mapped, mapped - a->mapped);
    forget_uncut(base);
    return true;
}

[[gnu::hot]] void* dos_alloc(size_t size)
{
    if (!affordable(size)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    void* block = is_small(size) ? small_alloc(size) : large_alloc(size);
    if (!block)
        dos_record_error(ENOMEM);
    return block;
}

[[gnu::hot]] void* dos_realloc(void* block, size_t size)
{
    if (!block)
        return dos_alloc(size);
    const size_t old_size = dos_block_size(block);
    if (size > old_size && !affordable(size)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    if (arena* a = arena_of(block)) {
        // Out of the arena into a block of its own.
        void* moved = dos_alloc(size);
        if (!moved)
            return nullptr;
        std::memcpy(moved, block, std::min(size, old_size));
        arena_free(a);
        return moved;
    }
    slab* s = slab_of(block);
    if (s && is_small(size) && class_of(size) * granule == s->stride) {
        // The slot fits the new size as well.
        s->sizes[slot_of(s, block)] = static_cast<uint16_t>(size);
        return block;
    }
    if (!s && !is_small(size)) {
        auto* h = static_cast<block_header*>(std::realloc(header_of(block), header_size + size));
        if (!h) {
            dos_record_error(ENOMEM);
            return nullptr;
        }
        h->size = size;
        return h + 1;
    }
    // From a slab to another size class, or between a slab and malloc.
    void* moved = dos_alloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(size, old_size));
    dos_free(block);
    return moved;
}

[[gnu::hot]] void dos_free(void* block)
{
    if (!block)
        return;
    if (arena* a = arena_of(block))
        arena_free(a);
    else if (slab* s = slab_of(block))
        small_free(s, block);
    else
        std::free(header_of(block));
}

[[gnu::hot]] size_t dos_block_size(const void* block)
{
    if (!block)
        return 0;
    if (arena_of(block))
        return arena_block_size(block);
    if (const slab* s = slab_of(block))
        return s->sizes[slot_of(s, block)];
    return header_of(block)->size;
}

long long dos_free_memory()
{
    long long meminfo[1];
    proc_fields("/proc/meminfo", {"MemAvailable"}, meminfo);
    long long free = meminfo[0];
    if (free < 0) {
        // No /proc or an old kernel: the free physical pages.
        long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0)
            free = (long long)pages * page;
    }

    // What the address-space and data limits still allow beyond what is in use.
    long long limits[2] = {soft_limit(RLIMIT_AS), soft_limit(RLIMIT_DATA)};
    if (limits[0] >= 0 || limits[1] >= 0) {
        long long in_use[2];
        proc_fields("/proc/self/status", {"VmSize", "VmData"}, in_use);
        for (int i = 0; i < 2; ++i) {
            if (limits[i] < 0 || in_use[i] < 0)
                continue;
            long long left = limits[i] > in_use[i] ? limits[i] - in_use[i] : 0;
            if (free < 0 || left < free)
                free = left;
        }
    }
    return free < 0 ? 0 : free;
}
