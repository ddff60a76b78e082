// Names: CP437 bytes on the DOS side, UTF-8 on the host.
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/file_services.h"

namespace {

bool is_control_code(unsigned char c) { return (c >= 0x01 && c <= 0x1f) || c == 0x7f; }

// The code point of the UTF-8 sequence at text[i], advancing i past it; -1
// (and i past one byte) for a byte that starts no valid sequence: a stray
// continuation byte, an overlong form, a surrogate or a value above U+10FFFF.
long next_code_point(std::string_view text, size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int length;
    char32_t value;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++i;
        return -1;
    }
    if (i + length > text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xc0) != 0x80) {
            ++i;
            return -1;
        }
        value = (value << 6) | (c & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        ++i;
        return -1;
    }
    i += length;
    return static_cast<long>(value);
}

}  // namespace

std::string dos_name_to_host(std::string_view dos)
{
    std::string host;
    host.reserve(dos.size());
    for (const char c : dos) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            host += c;
            continue;
        }
        char utf8[3];
        host.append(utf8, size_t(cp437_utf8(byte, utf8)));
    }
    return host;
}

std::string dos_name_from_host(std::string_view host)
{
    std::string dos;
    dos.reserve(host.size());
    for (size_t i = 0; i < host.size();) {
        const long code_point = next_code_point(host, i);
        // Only a printable CP437 character stands for itself: the glyphs of
        // the control codes (U+263A for 01h) would make a name hold one.
        const int byte = code_point < 0 ? -1 : cp437_from_unicode(char32_t(code_point));
        dos += byte < 0x20 || byte == 0x7f ? '?' : static_cast<char>(byte);
    }
    return dos;
}

bool dos_name_has_control_code(std::string_view dos)
{
    for (const char c : dos)
        if (is_control_code(static_cast<unsigned char>(c)))
            return true;
    return false;
}
