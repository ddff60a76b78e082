// The heap, the free-memory query and the end of the program.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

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

// A "Name:   1234 kB" field of a /proc file, in bytes; -1 when missing.
long long proc_field(const char* file, const char* name)
{
    std::FILE* f = std::fopen(file, "re");
    if (!f)
        return -1;
    char line[256];
    size_t name_len = std::strlen(name);
    long long value = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, name_len) == 0 && line[name_len] == ':') {
            value = std::strtoll(line + name_len + 1, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(f);
    return value;
}

// What a resource limit still allows beyond the amount in use; -1 when
// the limit does not bind.
long long limit_left(int resource, long long in_use)
{
    rlimit lim;
    if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY || in_use < 0)
        return -1;
    long long left = (long long)lim.rlim_cur - in_use;
    return left > 0 ? left : 0;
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
    long long free = proc_field("/proc/meminfo", "MemAvailable");
    long long as_left = limit_left(RLIMIT_AS, proc_field("/proc/self/status", "VmSize"));
    long long data_left = limit_left(RLIMIT_DATA, proc_field("/proc/self/status", "VmData"));
    for (long long left : {as_left, data_left})
        if (left >= 0 && (free < 0 || left < free))
            free = left;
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
