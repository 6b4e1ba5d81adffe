/*
 * Develops a RAW file with LibRaw on a thread with a larger stack. It packs the result as a 16-bit
 * `DecodedImage`, taking the orientation from LibRaw's flip code and the resolution from the
 * file's metadata when present.
 */
#include <optional>

#include "codecs/core/conversion_error.h"
#include "codecs/decoding/large_stack_thread.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/metadata/metadata_library.h"
#include "codecs/raw/libraw_wrapper.h"
#include "codecs/raw/raw_decoder.h"
#include "codecs/raw/raw_development.h"

namespace ketro {

namespace decoding {

std::optional<DecodedImage> decodeDevelopedRAW(const std::filesystem::path& path,
                                               const LibRAWWrapper& wrapper, bool mustBeRAW) {
    std::optional<DevelopedRAW> developed;
    runOnThreadWithStack(kLibRawStackBytes, [&] { developed = wrapper.developIfRecognised(path); });
    if (!developed) {
        if (mustBeRAW) {
            throw ConversionError::readFailed();
        }
        return std::nullopt;
    }
    DecodedImage decoded;
    // The colour space is read before the image is moved out.
    decoded.colorSpace = developed->image.colorSpace();
    decoded.image = std::move(developed->image);
    decoded.orientation = orientationFromFlip(developed->flip);
    decoded.bitsPerComponent = 16;
    if (const auto properties = metadata::readSourceImageProperties(path)) {
        const Resolution resolution = resolutionFromProperties(*properties);
        decoded.dpiX = resolution.dpiX;
        decoded.dpiY = resolution.dpiY;
    }
    return decoded;
}

}  // namespace decoding

DecodedImage decodeRAW(const std::filesystem::path& path, bool /*matchCameraLook*/, LibRAWWrapper& wrapper) {
    // With mustBeRAW true, an unrecognised file throws readFailed instead of returning empty, so
    // the optional holds a value here.
    return *decoding::decodeDevelopedRAW(path, wrapper, true);
}

}  // namespace ketro
