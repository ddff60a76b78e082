// The heap, the free-memory query and the end of the program.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/dos_internal.h"
#include "platform/file_services.h"

namespace {

// Each block carries its size in front of it, aligned for any type.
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

}  // namespace

void* dos_alloc(size_t size)
{
    if (!affordable(size)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    auto* h = static_cast<block_header*>(std::malloc(header_size + size));
    if (!h) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    h->size = size;
    return h + 1;
}

void* dos_realloc(void* block, size_t size)
{
    if (!block)
        return dos_alloc(size);
    if (size > dos_block_size(block) && !affordable(size)) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    auto* h = static_cast<block_header*>(std::realloc(header_of(block), header_size + size));
    if (!h) {
        dos_record_error(ENOMEM);
        return nullptr;
    }
    h->size = size;
    return h + 1;
}

void dos_free(void* block)
{
    if (block)
        std::free(header_of(block));
}

size_t dos_block_size(const void* block) { return block ? header_of(block)->size : 0; }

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

[[noreturn]] void dos_exit(int status)
{
    dos_close_all_files();
    if (display_backend* b = con_backend())
        b->end_program(status);
    std::fflush(nullptr);
    std::exit(status);
}
