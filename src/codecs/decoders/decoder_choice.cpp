/*
 * Routes a source path to one of three decoders by its lower-cased extension alone. decodeSource
 * builds the RAW library wrapper on each call and sends anything that is neither RAW nor TIFF to
 * decodeStandardImage, which then decides by content.
 */
#include <algorithm>

#include "codecs/decoders/decoders.h"
#include "codecs/raw/libraw_wrapper.h"
#include "platform/file_extension.h"

namespace ketro {

DecoderKind decoderKindFor(const std::filesystem::path& path, const ExtensionSet& rawExtensions) {
    const std::string extension = lowerCaseExtension(path);
    if (rawExtensions.contains(extension)) {
        return DecoderKind::raw;
    }
    // The extension is already lower-cased, so "TIF" matches too. The RAW set is checked first and
    // wins if it lists either extension.
    if (extension == "tif" || extension == "tiff") {
        return DecoderKind::tiff;
    }
    return DecoderKind::standard;
}

DecodedImage decodeSource(const std::filesystem::path& path, const ExtensionSet& rawExtensions,
                          bool matchCameraLook, const DecodeHint& hint) {
    switch (decoderKindFor(path, rawExtensions)) {
        case DecoderKind::raw: {
            LibRAWWrapper wrapper;
            return decodeRAW(path, matchCameraLook, wrapper);
        }
        case DecoderKind::tiff:
            return decodeTIFF(path);
        case DecoderKind::standard:
            break;
    }
    return decodeStandardImage(path, hint);
}

}  // namespace ketro
