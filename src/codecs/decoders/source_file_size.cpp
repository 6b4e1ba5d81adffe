/*
 * Rejects, before decoding, a file that an in-memory decoder would have to hold beyond
 * decoding::kMaxInMemoryFileBytes. RAW, TIFF and extra RAW sources return 0, since they are read
 * in parts. Every other file is sniffed and its size compared with the limit. A larger file throws
 * with both figures in megabytes and a format name.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/image_format.h"
#include "codecs/decoding/regular_file.h"
#include "model/number_format.h"
#include "platform/file_extension.h"

namespace ketro {

namespace {

// Enough for every signature the decoders sniff.
constexpr std::size_t kSniffBytes = 64;

// Decimal megabytes of 10^6 bytes, used only in the message.
constexpr std::uint64_t kMegabyte = 1'000'000;

std::string_view formatName(decoding::ImageFormat format) {
    switch (format) {
        case decoding::ImageFormat::jpeg:
            return "a JPEG file";
        case decoding::ImageFormat::png:
            return "a PNG file";
        case decoding::ImageFormat::webp:
            return "a WebP file";
        case decoding::ImageFormat::heif:
            return "a HEIF file";
        case decoding::ImageFormat::avif:
            return "an AVIF file";
        case decoding::ImageFormat::jxl:
            return "a JPEG XL file";
        case decoding::ImageFormat::gif:
            return "a GIF file";
        case decoding::ImageFormat::tiff:
        case decoding::ImageFormat::unknown:
            break;
    }
    // TIFF never reaches the message; unknown content gets the generic wording.
    return "a file of this kind";
}

}  // namespace

std::uint64_t checkSourceFileSize(const std::filesystem::path& path, const ExtensionSet& rawExtensions) {
    if (decoderKindFor(path, rawExtensions) != DecoderKind::standard ||
        extraRawExtensions().contains(lowerCaseExtension(path))) {
        return 0;
    }
    std::optional<decoding::RegularFile> source;
    decoding::ImageFormat format = decoding::ImageFormat::unknown;
    try {
        source.emplace(decoding::RegularFile::open(path));
        format = decoding::sniffImageFormat(source->readHead(kSniffBytes));
    } catch (const ConversionError&) {
        // If opening failed, 0 leaves the decoder to report the problem. If only sniffing failed,
        // the format stays unknown and the size is still checked.
        if (!source) {
            return 0;
        }
        // Unreadable: judged by its size all the same.
    }
    const std::uint64_t size = source->size();
    // A TIFF by content, whatever its extension, is streamed, so no limit applies.
    if (format == decoding::ImageFormat::tiff) {
        return 0;
    }
    if (size <= decoding::kMaxInMemoryFileBytes) {
        return size;
    }
    // Rounded so that the two figures never read as equal: the file's size up, the limit down.
    const auto fileMB = static_cast<std::int64_t>(size / kMegabyte + (size % kMegabyte != 0 ? 1 : 0));
    const auto limitMB = static_cast<std::int64_t>(decoding::kMaxInMemoryFileBytes / kMegabyte);
    throw ConversionError::writeFailed("Too large to convert: the file is " + formatInteger(fileMB) +
                                       " MB, more than the " + formatInteger(limitMB) + " MB that " +
                                       std::string(formatName(format)) +
                                       " may have (it is read into memory whole).");
}

}  // namespace ketro
