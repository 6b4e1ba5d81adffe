// Metadata reading of an arbitrary file. It reports failure as none and must never throw.
#include <cstddef>
#include <cstdint>

#include "codecs/exiv2/read_image_properties.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile input(".img");
    if (!input.write(data, size)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    const auto properties = ketro::readImageProperties(input.path());
    static_cast<void>(properties);
    return 0;
}
