// The check that decides whether a JPEG goes to libjxl for lossless recompression. It must never
// read outside the bytes it is given, and accepts only what starts as a JPEG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/jxl/jpeg_recompression_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ketro::isRecompressibleJPEG(std::span<const std::uint8_t>(data, size)) &&
        (size < 4 || data[0] != 0xFF || data[1] != 0xD8)) {
        std::abort();
    }
    return 0;
}
