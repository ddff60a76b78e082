// Arbitrary terminal input: the decoder never crashes, hands out well-formed
// codes (every 0 is followed by a scan code), never waits beyond its limits,
// and gives the same codes however the bytes are split.
#include <cstdint>
#include <cstdlib>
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
    return 0;
}
