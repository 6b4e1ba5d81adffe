// The camera RAW path (a ".dng", ".nef" ... source): the embedded preview the camera look and the
// thumbnails read, then the full development. ConversionError is the only accepted failure; the
// preview reader reports a failure as nothing.
#include <cstddef>
#include <cstdint>

#include "codecs/core/conversion_error.h"
#include "codecs/raw/libraw_wrapper.h"
#include "codecs/raw/raw_decoder.h"
#include "codecs/raw/raw_preview.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile input(".dng");
    if (!input.write(data, size)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    const auto preview = ketro::readRawPreview(input.path());
    static_cast<void>(preview);
    try {
        ketro::LibRAWWrapper wrapper;
        const auto image = ketro::decodeRAW(input.path(), false, wrapper);
        static_cast<void>(image);
    } catch (const ketro::ConversionError&) {
    }
    return 0;
}
