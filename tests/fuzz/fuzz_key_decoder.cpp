// Arbitrary terminal input: the decoder never crashes, hands out well-formed
// codes (every 0 is followed by a scan code), never waits beyond its limits,
// and gives the same codes however the bytes are split. The same bytes
// pasted run no command: only Enter and Tab among the control codes, and no
// extended key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

namespace {

// Runs the bytes through a decoder in pieces cut at the given lengths, with
// time passing between them; flushes pending input at the end.
std::vector<uint8_t> decode_in_pieces(const uint8_t* data, size_t size, uint8_t erase, const uint8_t* cuts,
                                      size_t ncuts)
{
    key_decoder d;
    d.erase = erase;
    std::vector<uint8_t> codes;
    long long now = 0;
    size_t pos = 0;
    for (size_t i = 0; pos < size; ++i) {
        size_t piece = ncuts ? 1 + cuts[i % ncuts] % 16 : size;
        if (piece > size - pos)
            piece = size - pos;
        decode_keys(d, data + pos, piece, now, codes);
        pos += piece;
        const int wait = decode_wait_ms(d, now);
        if (wait < -1 || wait > d.sequence_timeout_ms)
            std::abort();
        now += 1;  // bytes of one burst arrive close together
    }
    for (int guard = 0; decode_wait_ms(d, now) >= 0; ++guard) {
        if (guard > 64)
            std::abort();  // pending input must resolve
        now += decode_wait_ms(d, now) + 1;
        decode_timeout(d, now, codes);
    }
    return codes;
}

void check_pairs(const std::vector<uint8_t>& codes)
{
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == 0 && ++i == codes.size())
            std::abort();  // an extended prefix without its scan code
}

// The bytes as the text of one bracketed paste: any end marker inside them
// taken out (again, where taking one out makes another).
std::string as_paste(const uint8_t* data, size_t size)
{
    static constexpr std::string_view end_marker = "\x1b[201~";
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at; (at = text.find(end_marker)) != std::string::npos;)
        text.erase(at, end_marker.size());
    return "\x1b[200~" + text + std::string(end_marker);
}

void check_paste(const std::vector<uint8_t>& codes)
{
    for (uint8_t c : codes)
        if ((c < 0x20 && c != 0x0d && c != 0x09) || c == 0x7f)
            std::abort();  // a pasted byte became a command key
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t erase = (data[0] & 1) ? 0x08 : 0x7f;
    const size_t ncuts = data[1] % 8;
    data += 2;
    size -= 2;
    const uint8_t* cuts = data;
    const size_t cut_bytes = ncuts < size ? ncuts : size;

    const std::vector<uint8_t> whole = decode_in_pieces(data, size, erase, nullptr, 0);
    check_pairs(whole);
    const std::vector<uint8_t> split = decode_in_pieces(data, size, erase, cuts, cut_bytes);
    check_pairs(split);
    if (whole != split)
        std::abort();  // a burst decodes the same however read() cut it

    const std::string paste = as_paste(data, size);
    const auto* p = reinterpret_cast<const uint8_t*>(paste.data());
    check_paste(decode_in_pieces(p, paste.size(), erase, nullptr, 0));
    check_paste(decode_in_pieces(p, paste.size(), erase, cuts, cut_bytes));
    return 0;
}
