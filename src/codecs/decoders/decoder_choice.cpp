#include <algorithm>

#include "codecs/decoders/decoders.h"
#include "codecs/decoders/file_extension.h"
#include "codecs/decoders/libraw_wrapper.h"

namespace ketro {

namespace decoding {

std::string lowerCaseExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension;
}

}  // namespace decoding

DecoderKind decoderKindFor(const std::filesystem::path& path, const ExtensionSet& rawExtensions) {
    const std::string extension = decoding::lowerCaseExtension(path);
    if (rawExtensions.contains(extension)) {
        return DecoderKind::raw;
    }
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
