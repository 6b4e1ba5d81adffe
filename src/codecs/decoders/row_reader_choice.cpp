/*
 * Chooses a reader that decodes a source a few rows at a time, or returns null to leave it to the
 * whole-image decoders. The extension route of decoderKindFor comes first, then extra RAW
 * extensions are turned away. The remaining files are sniffed by content for TIFF, PNG or JPEG.
 */
#include "codecs/decoders/row_reader_choice.h"

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/image_format.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/jpeg/jpeg_row_reader.h"
#include "codecs/png/png_row_reader.h"
#include "codecs/tiff/tiff_row_reader.h"
#include "platform/file_extension.h"

namespace ketro {

namespace {

// Enough for every signature the decoders sniff.
constexpr std::size_t kSniffBytes = 64;

}  // namespace

std::unique_ptr<RowReader> openRowReader(const std::filesystem::path& path, const ExtensionSet& rawExtensions,
                                         const std::optional<ImageProperties>& properties) {
    switch (decoderKindFor(path, rawExtensions)) {
        case DecoderKind::raw:
            // RAW sources never stream; null sends them down the whole-image path.
            return nullptr;
        case DecoderKind::tiff:
            return openTIFFRowReader(path);
        case DecoderKind::standard:
            break;
    }
    // These files may be RAW that LibRaw develops, as decodeStandardImage tries first, so they are
    // not sniffed here.
    if (extraRawExtensions().contains(lowerCaseExtension(path))) {
        return nullptr;
    }
    try {
        const decoding::RegularFile source = decoding::RegularFile::open(path);
        const decoding::ImageFormat format = decoding::sniffImageFormat(source.readHead(kSniffBytes));
        // The optional is passed on as a pointer, which is null when the file has no properties.
        const ImageProperties* known = properties ? &*properties : nullptr;
        switch (format) {
            case decoding::ImageFormat::tiff:
                return openTIFFRowReader(path);
            case decoding::ImageFormat::png:
                return openPNGRowReader(path, known);
            case decoding::ImageFormat::jpeg:
                return openJPEGRowReader(path, known);
            default:
                return nullptr;
        }
    } catch (const ConversionError&) {
        return nullptr;
    }
}

}  // namespace ketro
