/*
 * Decodes ordinary image files chosen by their content. decodeStandardImage first offers files
 * with the extra RAW extensions to LibRaw, then sniffs the first bytes and hands TIFF to
 * decodeTIFF by path. Otherwise it reads the file whole and dispatches to a per-format decoder.
 * Resolution and orientation are then filled in from the file's image properties. headerPixelSize
 * uses the same sniffing to read only the declared size of JPEG XL, AVIF and HEIF files.
 */
#include <algorithm>

#include "codecs/avif/avif_decoder.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/image_format.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/gif/gif_decoder.h"
#include "codecs/heic/heif_decoder.h"
#include "codecs/jpeg/jpeg_decoder.h"
#include "codecs/jxl/jxl_decoder.h"
#include "codecs/metadata/metadata_library.h"
#include "codecs/png/png_decoder.h"
#include "codecs/raw/libraw_wrapper.h"
#include "codecs/raw/raw_development.h"
#include "codecs/webp/webp_decoder.h"
#include "platform/file_extension.h"

namespace ketro {

namespace {

// Enough for every signature, including the brand list of an ISO base media 'ftyp' box.
constexpr std::size_t kSniffBytes = 64;

decoding::DecodedPixels decodePixels(decoding::ImageFormat format, std::span<const std::uint8_t> file,
                                     const DecodeHint& hint) {
    using decoding::ImageFormat;
    // TIFF and unknown never reach this switch from decodeStandardImage; here they break out to
    // readFailed.
    switch (format) {
        case ImageFormat::jpeg:
            // Only JPEG takes the hint, for its reduced-scale decode.
            return decoding::decodeJPEG(file, hint.longEdge, hint.shortEdge);
        case ImageFormat::png:
            return decoding::decodePNG(file);
        case ImageFormat::webp:
            return decoding::decodeWebP(file);
        case ImageFormat::heif:
            return decoding::decodeHEIF(file);
        case ImageFormat::avif:
            return decoding::decodeAVIF(file);
        case ImageFormat::jxl:
            return decoding::decodeJXL(file);
        case ImageFormat::gif:
            return decoding::decodeGIF(file);
        case ImageFormat::tiff:
        case ImageFormat::unknown:
            break;
    }
    throw ConversionError::readFailed();
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> headerPixelSize(
    const std::filesystem::path& path) noexcept {
    // The basic information of a JPEG XL file comes within its first few hundred bytes, in a
    // container or not.
    constexpr std::size_t kJXLHeadBytes = std::size_t{64} << 10;
    try {
        const decoding::RegularFile source = decoding::RegularFile::open(path);
        switch (decoding::sniffImageFormat(source.readHead(kSniffBytes))) {
            case decoding::ImageFormat::jxl:
                // kJXLHeadBytes is 64 KiB (64 << 10), so only that head is read, while the two ISO
                // media formats below need the whole file.
                return decoding::jxlPixelSize(source.readHead(kJXLHeadBytes));
            case decoding::ImageFormat::avif:
                return decoding::avifPixelSize(source.readAll());
            case decoding::ImageFormat::heif:
                return decoding::heifPixelSize(source.readAll());
            default:
                return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

DecodedImage decodeStandardImage(const std::filesystem::path& path, const DecodeHint& hint) {
    // This check comes before any sniffing. A RAW file that LibRaw develops returns at once; an
    // empty result falls through to content sniffing.
    if (extraRawExtensions().contains(lowerCaseExtension(path))) {
        const LibRAWWrapper wrapper;
        if (auto developed = decoding::decodeDevelopedRAW(path, wrapper, false)) {
            return std::move(*developed);
        }
    }

    // The content decides; only files in a format read here are read whole into memory.
    const decoding::RegularFile source = decoding::RegularFile::open(path);
    const auto format = decoding::sniffImageFormat(source.readHead(kSniffBytes));
    // TIFF is decoded from the path, not from bytes read here, so it is never loaded whole at this
    // point.
    if (format == decoding::ImageFormat::tiff) {
        return decodeTIFF(path);
    }
    if (format == decoding::ImageFormat::unknown) {
        throw ConversionError::readFailed();
    }
    // readAll runs only once the format is known to be one of the in-memory decoders.
    decoding::DecodedPixels pixels = decodePixels(format, source.readAll(), hint);

    DecodedImage decoded;
    // The colour space is read before the image is moved into decoded.
    decoded.colorSpace = pixels.image.colorSpace();
    decoded.image = std::move(pixels.image);
    decoded.bitsPerComponent = pixels.bitsPerComponent;
    // Properties are read separately from the path. When there are none, the DecodedImage keeps
    // its own defaults for resolution and orientation.
    const auto properties = metadata::readSourceImageProperties(path);
    if (properties) {
        const decoding::Resolution resolution = decoding::resolutionFromProperties(*properties);
        decoded.dpiX = resolution.dpiX;
        decoded.dpiY = resolution.dpiY;
    }
    // An orientation from the container wins over the one in the image properties.
    if (pixels.orientation) {
        decoded.orientation = *pixels.orientation;
    } else if (properties) {
        decoded.orientation = decoding::orientationFromProperties(*properties);
    }
    return decoded;
}

}  // namespace ketro
