// Content-sniffed decoding of every ordinary format (JPEG incl. CMYK, PNG, TIFF, WebP, HEIF/HEIC,
// AVIF, JPEG XL, GIF). A decode may fail with ConversionError; anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile input(".img");
    if (!input.write(data, size)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    try {
        const auto image = ketro::decodeStandardImage(input.path());
        static_cast<void>(image);
    } catch (const ketro::ConversionError&) {
    }
    return 0;
}
