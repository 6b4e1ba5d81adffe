#include "codecs/png/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encoding/encode_limits.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_metadata.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/png/png_chunks.h"
#include "codecs/png/png_row_filter.h"
#include "platform/atomic_file.h"

namespace ketro {

namespace {

// Level 7 with adaptive row filters: photographs come out about as small as with zlib's level 7,
// and libdeflate gets there faster than zlib's default level 6 does.
constexpr int kCompressionLevel = 7;
// IDAT chunks must stay below 2^31 bytes; any split is valid.
constexpr std::size_t kMaxIDATBytes = std::size_t{1} << 30;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
                 std::size_t length) {
    appendBigEndian(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0) {
        out.insert(out.end(), data, data + length);
    }
    appendBigEndian(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + typeAt, length + 4)));
}

/// The filtered scanlines (filter byte + row, samples big-endian) of an 8- or 16-bit image.
std::unique_ptr<std::uint8_t[]> filteredRows(const Image& pixels, bool sixteenBit, std::size_t& size) {
    const std::size_t rowBytes = pixels.rowBytes();
    const std::uint32_t height = pixels.height();
    size = (rowBytes + 1) * height;
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    PNGRowFilter filter(rowBytes, pixels.bytesPerPixel());
    if (!sixteenBit) {
        for (std::uint32_t y = 0; y < height; ++y) {
            filter.filter(pixels.row(y), y > 0 ? pixels.row(y - 1) : nullptr,
                          filtered.get() + (rowBytes + 1) * y);
        }
        return filtered;
    }
    // PNG stores 16-bit samples big-endian; the image holds them in host (little-endian) order.
    std::vector<std::uint8_t> current(rowBytes);
    std::vector<std::uint8_t> previous(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.row(y);
        for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
            current[i] = row[i + 1];
            current[i + 1] = row[i];
        }
        filter.filter(current.data(), y > 0 ? previous.data() : nullptr, filtered.get() + (rowBytes + 1) * y);
        current.swap(previous);
    }
    return filtered;
}

/// The complete PNG file (signature, IHDR, IDAT, IEND) of RGB or RGBA pixels; none when the
/// compressor fails. Throws std::bad_alloc.
std::optional<std::vector<std::uint8_t>> writePNG(const Image& pixels, bool sixteenBit) {
    std::size_t rawSize = 0;
    std::unique_ptr<std::uint8_t[]> filtered = filteredRows(pixels, sixteenBit, rawSize);
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (compressor == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    const std::size_t compressedSize =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), rawSize, compressed.get(), bound);
    filtered.reset();
    if (compressedSize == 0) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> file;
    file.reserve(compressedSize + 1024);
    file.insert(file.end(), kSignature.begin(), kSignature.end());
    std::vector<std::uint8_t> header;
    appendBigEndian(header, pixels.width());
    appendBigEndian(header, pixels.height());
    header.push_back(sixteenBit ? 16 : 8);
    header.push_back(pixels.hasAlpha() ? 6 : 2);  // colour type: RGB with or without alpha
    header.push_back(0);                          // deflate
    header.push_back(0);                          // adaptive filtering
    header.push_back(0);                          // not interlaced
    appendChunk(file, "IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < compressedSize; at += kMaxIDATBytes) {
        appendChunk(file, "IDAT", compressed.get() + at, std::min(kMaxIDATBytes, compressedSize - at));
    }
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace

void PNGEncoder::encode(const Image& image, const std::filesystem::path& destination,
                        const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const bool deep = settings.sourceBitsPerComponent >= 9 && settings.pngHighBitDepth;
    const PreparedImage prepared = prepareForOutput(
        image, space, deep ? SampleType::uint16 : SampleType::uint8,
        deep ? AlphaOutput::keep : AlphaOutput::keepWhenTransparent, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();

    std::optional<std::vector<std::uint8_t>> written = writePNG(pixels, deep);
    if (!written) {
        throw ConversionError::writeFailed("PNG finalize failed");
    }
    std::vector<std::uint8_t> bytes = std::move(*written);

    const bool withDPI = hasDPI(settings.dpi);
    const OutputFacts facts{pixels.width(), pixels.height(), withDPI ? settings.dpi : 0.0f};
    (void)applyOutputMetadata(bytes, settings, facts);
    const auto& icc = space->iccData();
    if (withDPI || !icc.empty()) {
        if (auto rewritten =
                rewritePNGChunks(bytes, icc, withDPI ? std::optional<float>(settings.dpi) : std::nullopt)) {
            bytes = std::move(*rewritten);
        }
    }
    if (writeFileAtomically(destination, std::as_bytes(std::span(bytes)))) {
        throw ConversionError::writeFailed("Cannot create PNG destination");
    }
}

std::unique_ptr<FormatEncoder> makePNGEncoder() {
    return std::make_unique<PNGEncoder>();
}

}  // namespace ketro
