// The WebP ICC splice with an arbitrary file, profile and canvas size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "codecs/webp/webp_icc_splice.h"

// Bytes 0 to 7 give width and height in host byte order, and byte 8 splits the rest in 256ths. The
// part after the split goes first, the leading part second.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    const std::span<const std::uint8_t> rest(data + 9, size - 9);
    // E.g. byte 128 with 100 bytes left: split 50.
    const std::size_t split = rest.size() * data[8] / 256;
    const auto spliced = ketro::spliceICCIntoWebP(rest.subspan(split), rest.first(split), width, height);
    static_cast<void>(spliced);
    return 0;
}
