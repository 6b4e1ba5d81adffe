#include "codecs/png/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/written_file.h"
#include "codecs/encoding/banded_rows.h"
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
// Output layouts larger than this are widened, filtered and compressed a band of rows at a time
// (zlib's streaming deflate) instead of as whole frames (libdeflate, which needs all of its input
// at once): a one-bit 22000 x 22000 source would otherwise hold an RGB copy and its filtered rows,
// 2.9 GB, beside its 0.5 GB of grey.
constexpr std::size_t kWholeFrameLimit = std::size_t{256} << 20;
// The compressed bytes per IDAT chunk on the banded road.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr int kStreamingLevel = 6;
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

/// The filtered scanlines (filter byte + row, samples big-endian) of `height` rows of `rowBytes`
/// bytes, handed over top to bottom by `rowAt` in host byte order.
std::unique_ptr<std::uint8_t[]> filteredRows(std::uint32_t height, std::size_t rowBytes,
                                             std::size_t bytesPerPixel, bool sixteenBit,
                                             const PNGRowAt& rowAt, std::size_t& size) {
    size = (rowBytes + 1) * height;
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    PNGRowFilter filter(rowBytes, bytesPerPixel);
    // A handed-over row is valid only until the next is asked for, so the row above is kept.
    std::vector<std::uint8_t> current(rowBytes);
    std::vector<std::uint8_t> previous(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rowAt(y);
        if (sixteenBit) {
            // PNG stores 16-bit samples big-endian; the rows hold them in host (little-endian) order.
            for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
                current[i] = row[i + 1];
                current[i + 1] = row[i];
            }
        } else {
            std::memcpy(current.data(), row, rowBytes);
        }
        filter.filter(current.data(), y > 0 ? previous.data() : nullptr, filtered.get() + (rowBytes + 1) * y);
        current.swap(previous);
    }
    return filtered;
}

void appendHeader(std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height, bool sixteenBit,
                  bool alpha) {
    file.insert(file.end(), kSignature.begin(), kSignature.end());
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.push_back(sixteenBit ? 16 : 8);
    header.push_back(alpha ? 6 : 2);  // colour type: RGB with or without alpha
    header.push_back(0);              // deflate
    header.push_back(0);              // adaptive filtering
    header.push_back(0);              // not interlaced
    appendChunk(file, "IHDR", header.data(), header.size());
}

struct EndDeflate {
    void operator()(z_stream* stream) const noexcept { deflateEnd(stream); }
};

/// The complete PNG file of `height` rows of `rowBytes` bytes (RGB or RGBA as `alpha` says, 16- or
/// 8-bit samples in host order) handed over top to bottom by `rowAt`, filtered and compressed
/// `bandRows` rows at a time with zlib's streaming deflate. None when the compressor fails.
std::optional<std::vector<std::uint8_t>> pngFileOfBands(std::uint32_t width, std::uint32_t height,
                                                        bool sixteenBit, bool alpha, std::uint32_t bandRows,
                                                        const PNGRowAt& rowAt) {
    const std::size_t bytesPerPixel = (alpha ? 4 : 3) * (sixteenBit ? 2 : 1);
    const std::size_t rowBytes = bytesPerPixel * width;

    z_stream stream{};
    if (deflateInit(&stream, kStreamingLevel) != Z_OK) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<z_stream, EndDeflate> streamGuard(&stream);
    std::vector<std::uint8_t> file;
    appendHeader(file, width, height, sixteenBit, alpha);
    std::vector<std::uint8_t> chunk(kChunkBytes);
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    // Feeds `length` bytes (or finishes the stream), writing every full chunk as one IDAT.
    const auto deflateBytes = [&](std::uint8_t* data, std::size_t length, int flush) -> bool {
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(length);
        for (;;) {
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                return false;
            }
            if (stream.avail_out == 0 || (status == Z_STREAM_END && stream.avail_out < chunk.size())) {
                appendChunk(file, "IDAT", chunk.data(), chunk.size() - stream.avail_out);
                stream.next_out = chunk.data();
                stream.avail_out = static_cast<uInt>(chunk.size());
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0) {
                return true;
            }
        }
    };

    PNGRowFilter filter(rowBytes, bytesPerPixel);
    std::vector<std::uint8_t> filtered((rowBytes + 1) * bandRows);
    std::vector<std::uint8_t> current(rowBytes);
    std::vector<std::uint8_t> previous(rowBytes);
    for (std::uint32_t first = 0; first < height; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - first);
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint8_t* row = rowAt(first + y);
            if (sixteenBit) {
                // PNG stores 16-bit samples big-endian; the rows hold them in host order.
                for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
                    current[i] = row[i + 1];
                    current[i + 1] = row[i];
                }
            } else {
                std::memcpy(current.data(), row, rowBytes);
            }
            filter.filter(current.data(), first + y > 0 ? previous.data() : nullptr,
                          filtered.data() + (rowBytes + 1) * y);
            current.swap(previous);
        }
        if (!deflateBytes(filtered.data(), (rowBytes + 1) * rows, Z_NO_FLUSH)) {
            return std::nullopt;
        }
    }
    if (!deflateBytes(nullptr, 0, Z_FINISH)) {
        return std::nullopt;
    }
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

/// The rows of a band of `bandBytes` output bytes: at least one, at most the image.
std::uint32_t bandRowsOf(std::size_t bandBytes, std::size_t rowBytes, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(bandBytes / std::max<std::size_t>(rowBytes, 1),
                                                              1, std::max<std::uint32_t>(height, 1)));
}

/// The complete PNG file (signature, IHDR, IDAT, IEND) of the rows `rowAt` hands over, compressed
/// at once with libdeflate; none when the compressor fails. Throws std::bad_alloc.
std::optional<std::vector<std::uint8_t>> pngFileOfWholeFrame(std::uint32_t width, std::uint32_t height,
                                                             bool sixteenBit, bool alpha,
                                                             const PNGRowAt& rowAt) {
    const std::size_t bytesPerPixel = (alpha ? 4 : 3) * (sixteenBit ? 2 : 1);
    std::size_t rawSize = 0;
    std::unique_ptr<std::uint8_t[]> filtered =
        filteredRows(height, bytesPerPixel * width, bytesPerPixel, sixteenBit, rowAt, rawSize);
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
    appendHeader(file, width, height, sixteenBit, alpha);
    for (std::size_t at = 0; at < compressedSize; at += kMaxIDATBytes) {
        appendChunk(file, "IDAT", compressed.get() + at, std::min(kMaxIDATBytes, compressedSize - at));
    }
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

/// Whether an output of this layout is filtered and compressed a band of rows at a time.
bool writtenInBands(std::uint32_t width, std::uint32_t height, bool sixteenBit, bool alpha) {
    return std::size_t{width} * height * (alpha ? 4u : 3u) * (sixteenBit ? 2u : 1u) > kWholeFrameLimit;
}

/// The output metadata, the profile and the resolution go into the compressed file, which is then
/// written in one go.
void finishPNG(std::optional<std::vector<std::uint8_t>> written, const std::filesystem::path& destination,
               const EncodeSettings& settings, const ColorSpace& space, std::uint32_t width,
               std::uint32_t height) {
    if (!written) {
        throw ConversionError::writeFailed("PNG finalize failed");
    }
    std::vector<std::uint8_t> bytes = std::move(*written);

    const bool withDPI = hasDPI(settings.dpi);
    const OutputFacts facts{width, height, withDPI ? settings.dpi : 0.0f};
    (void)applyOutputMetadata(bytes, settings, facts);
    const auto& icc = space.iccData();
    if (withDPI || !icc.empty()) {
        if (auto rewritten =
                rewritePNGChunks(bytes, icc, withDPI ? std::optional<float>(settings.dpi) : std::nullopt)) {
            bytes = std::move(*rewritten);
        }
    }
    // A destination that cannot be made fails as such; a file made but not written, flushed or
    // named fails as the finalising step. Either line ends with the system's reason.
    std::error_code error;
    std::optional<AtomicFile> file = AtomicFile::create(destination, error);
    if (!file) {
        throw ConversionError::writeFailed(withSystemReason("Cannot create PNG destination", error));
    }
    error = file->write(std::as_bytes(std::span(bytes)));
    if (!error) {
        error = file->commitReplacing();
    }
    if (error) {
        throw ConversionError::writeFailed(withSystemReason("PNG finalize failed", error));
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pngFileInBands(const Image& image,
                                                        const std::shared_ptr<const ColorSpace>& space,
                                                        bool sixteenBit, bool alpha, std::size_t bandBytes) {
    const SampleType sampleType = sixteenBit ? SampleType::uint16 : SampleType::uint8;
    BandedRows bands(image, space, sampleType, alpha, bandBytes);
    return pngFileOfBands(image.width(), image.height(), sixteenBit, alpha,
                          bandRowsOf(bandBytes, bands.rowBytes(), image.height()),
                          [&](std::uint32_t y) { return bands.row(y); });
}

bool pngWritesSixteenBit(const EncodeSettings& settings) noexcept {
    return settings.sourceBitsPerComponent >= 9 && settings.pngHighBitDepth;
}

void PNGEncoder::encode(const Image& image, const std::filesystem::path& destination,
                        const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const bool deep = pngWritesSixteenBit(settings);
    const bool alpha = deep || hasTransparency(image);
    std::optional<std::vector<std::uint8_t>> written;
    if (writtenInBands(image.width(), image.height(), deep, alpha) && !image.empty()) {
        written = pngFileInBands(image, space, deep, alpha);
    } else {
        const PreparedImage prepared =
            prepareForOutput(image, space, deep ? SampleType::uint16 : SampleType::uint8,
                             alpha ? AlphaOutput::keep : AlphaOutput::flatten, settings.useWideWorkingSpace);
        const Image& pixels = prepared.image();
        written = pngFileOfWholeFrame(pixels.width(), pixels.height(), deep, pixels.hasAlpha(),
                                      [&](std::uint32_t y) { return pixels.row(y); });
    }
    finishPNG(std::move(written), destination, settings, *space, image.width(), image.height());
}

void encodePNGRows(std::uint32_t width, std::uint32_t height, const PNGRowAt& row,
                   const std::filesystem::path& destination, const EncodeSettings& settings) {
    if (width == 0 || height == 0) {
        throw ConversionError::writeFailed("Rendering the image for output failed");
    }
    const auto space = settings.outputColorSpace();
    // An opaque image is written with alpha exactly when it is written with 16-bit samples; its
    // alpha is then full.
    const bool deep = pngWritesSixteenBit(settings);
    std::vector<std::uint16_t> rgba(deep ? std::size_t{width} * 4 : 0);
    const PNGRowAt rowAt = !deep ? row : PNGRowAt([&](std::uint32_t y) {
        const std::uint8_t* rgb = row(y);
        for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(&rgba[4 * x], rgb + 6 * x, 6);
            rgba[4 * x + 3] = 0xFFFF;
        }
        return reinterpret_cast<const std::uint8_t*>(rgba.data());
    });
    std::optional<std::vector<std::uint8_t>> written;
    if (writtenInBands(width, height, deep, deep)) {
        const std::size_t rowBytes = std::size_t{width} * (deep ? 8u : 3u);
        written =
            pngFileOfBands(width, height, deep, deep, bandRowsOf(kPNGBandBytes, rowBytes, height), rowAt);
    } else {
        written = pngFileOfWholeFrame(width, height, deep, deep, rowAt);
    }
    finishPNG(std::move(written), destination, settings, *space, width, height);
}

std::unique_ptr<FormatEncoder> makePNGEncoder() {
    return std::make_unique<PNGEncoder>();
}

}  // namespace ketro
