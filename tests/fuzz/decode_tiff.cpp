// The TIFF decoder on its own (the path a ".tif" source takes). ConversionError is the only
// accepted failure.
#include <cstddef>
#include <cstdint>

#include "codecs/core/conversion_error.h"
#include "codecs/tiff/tiff_decoder.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile input(".tif");
    if (!input.write(data, size)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    try {
        const auto image = ketro::decodeTIFF(input.path());
        static_cast<void>(image);
    } catch (const ketro::ConversionError&) {
    }
    return 0;
}
