// The PNG chunk rewriter with an arbitrary file, profile and resolution.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "codecs/png/png_chunks.h"

// The first byte steers each run: its low seven bits split the rest in 128ths, and its high bit
// adds a resolution of those bits times 7.5.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    // E.g. byte 0x84 with 100 bytes left: split 3, dpi 30.
    const std::size_t split = rest.size() * (data[0] & 0x7fu) / 128;
    std::optional<float> dpi;
    if ((data[0] & 0x80u) != 0) {
        dpi = static_cast<float>(data[0] & 0x7fu) * 7.5f;
    }
    const auto rewritten = ketro::rewritePNGChunks(rest.first(split), rest.subspan(split), dpi);
    static_cast<void>(rewritten);
    return 0;
}
