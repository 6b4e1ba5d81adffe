#include "codecs/png/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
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
#include "platform/atomic_file.h"

namespace ketro {

namespace {

/// A growing output buffer that libpng appends to through `appendToBuffer`.
struct OutputBuffer {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

void appendToBuffer(png_structp png, png_bytep bytes, png_size_t length) {
    auto* buffer = static_cast<OutputBuffer*>(png_get_io_ptr(png));
    if (buffer->size + length > buffer->capacity) {
        std::size_t capacity = buffer->capacity == 0 ? 65536 : buffer->capacity;
        while (capacity < buffer->size + length) {
            capacity *= 2;
        }
        auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer->data, capacity));
        if (grown == nullptr) {
            png_error(png, "out of memory");
        }
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    std::memcpy(buffer->data + buffer->size, bytes, length);
    buffer->size += length;
}

void flushNothing(png_structp /*png*/) {}

[[noreturn]] void pngErrorExit(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void pngSilentWarning(png_structp /*png*/, png_const_charp /*message*/) {}

/// What `compressPNG` needs, as plain data.
struct PNGJob {
    const std::uint8_t* pixels = nullptr;
    std::size_t rowBytes = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 8;
    bool alpha = false;
    OutputBuffer output;
};

/// Runs libpng. Its errors come back here through longjmp; nothing in this function has a
/// destructor. On failure `job->output.data` may hold a buffer that the caller frees.
bool compressPNG(PNGJob* job) noexcept {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngErrorExit, &pngSilentWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &job->output, &appendToBuffer, &flushNothing);
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth,
                 job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (job->bitDepth == 16) {
        png_set_swap(png);  // samples are in host (little-endian) order
    }
    for (png_uint_32 y = 0; y < job->height; ++y) {
        png_write_row(png, job->pixels + job->rowBytes * y);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct FreeBuffer {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

}  // namespace

void PNGEncoder::encode(const Image& image, const std::filesystem::path& destination,
                        const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const bool deep = settings.sourceBitsPerComponent >= 9 && settings.pngHighBitDepth;
    const PreparedImage prepared = prepareForOutput(
        image, space, deep ? SampleType::uint16 : SampleType::uint8,
        deep ? AlphaOutput::keep : AlphaOutput::keepWhenTransparent, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();

    PNGJob job;
    job.pixels = pixels.data();
    job.rowBytes = pixels.rowBytes();
    job.width = pixels.width();
    job.height = pixels.height();
    job.bitDepth = deep ? 16 : 8;
    job.alpha = pixels.hasAlpha();
    const bool compressed = compressPNG(&job);
    const std::unique_ptr<std::uint8_t, FreeBuffer> owned(job.output.data);
    if (!compressed || owned == nullptr) {
        throw ConversionError::writeFailed("PNG finalize failed");
    }
    std::vector<std::uint8_t> bytes(owned.get(), owned.get() + job.output.size);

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
