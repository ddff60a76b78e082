// The Linux console's shift state for the key decoder.
#include "platform/vt_console.h"

#include <sys/ioctl.h>

#include <cstring>

#if defined(__linux__)
#include <linux/kd.h>
#include <linux/tiocl.h>
#endif

bool vt_console_detect(int fd, const char* term)
{
    if (!term || std::strncmp(term, "linux", 5) != 0)
        return false;
#if defined(__linux__)
    char type = 0;
    return ioctl(fd, KDGKBTYPE, &type) == 0;
#else
    (void)fd;
    return false;
#endif
}

int vt_shift_state(int fd)
{
#if defined(__linux__)
    char arg = TIOCL_GETSHIFTSTATE;
    if (ioctl(fd, TIOCLINUX, &arg) != 0)
        return -1;
    return static_cast<unsigned char>(arg);
#else
    (void)fd;
    return -1;
#endif
}

[[gnu::hot]]
void decode_console_keys(key_decoder& d, shift_state_query query, int fd, const uint8_t* bytes, size_t n,
                         long long now_ms, std::vector<uint8_t>& codes)
{
    const int state = query ? query(fd) : -1;
    // Shift, AltGr, Ctrl and Alt; the bits above tell left and right apart.
    d.held_mods = state > 0 ? static_cast<uint8_t>(state & 0x0f) : 0;
    decode_keys(d, bytes, n, now_ms, codes);
    d.held_mods = 0;
}
