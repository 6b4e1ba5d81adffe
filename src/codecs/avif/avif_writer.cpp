/*
 * Turns 8-bit or 16-bit RGB(A) pixels into AVIF bytes with libavif, then writes them to a file or
 * copies them into a vector. Each public writer checks the layout, fills an AvifJob and passes it
 * with a sink to runJob. runJob sets colour and metadata, converts RGB to YUV in bands, encodes at
 * a fixed quantizer and hands the bytes to the sink. Error codes follow the step: -1 for layout
 * and colour conversion, -2 for the encoder, -3 for the file write.
 */
#include "codecs/avif/avif_writer.h"

#include <algorithm>
#include <functional>
#include <string>

#include "codecs/avif/avif_quantizer.h"
#include "codecs/avif/avif_yuv_bands.h"
#include "codecs/avif/libavif.h"
#include "codecs/core/image.h"
#include "codecs/core/written_file.h"
#include "platform/thread_budget.h"

namespace ketro {

namespace {

constexpr int kEncoderSpeed = 10;

/// The failures of libavif's steps, in this program's words followed by libavif's own.
CodecError avifError(int code, avifResult result) {
    // Code -1 is worded as a colour-conversion failure and any other code as an encoding failure;
    // libavif's text for `result` is appended.
    return avifFailure(AVIFWriter::domain, code,
                       code == -1 ? "AVIF colour conversion failed" : "AVIF encoding failed", result);
}

/// What one writer hands to libavif.
struct AvifJob {
    const Image& pixels;
    int depth;  // bits per sample of the AV1 stream
    avifPixelFormat chroma;
    bool lossless;
    bool encodeAlpha;  // false: the samples' alpha (if any) is not encoded
    std::span<const std::uint8_t> exif;
    std::span<const std::uint8_t> xmp;
    std::span<const std::uint8_t> icc;
    float quality;
};

// Only 3 or 4 channels of exactly the writer's sample type pass; anything else fails as code -1
// before an image is created.
bool validLayout(const Image& pixels, SampleType type) {
    return pixels.sampleType() == type && (pixels.channels() == 3 || pixels.channels() == 4);
}

/// What becomes of the encoded bytes: written to a file, or copied out; an error ends the job.
using AvifSink = std::function<std::optional<CodecError>(std::span<const std::uint8_t> bytes)>;

std::optional<CodecError> runJob(const AvifJob& job, const AvifSink& sink) {
    const Image& pixels = job.pixels;
    const AvifImageHandle image(libavif().avifImageCreate(pixels.width(), pixels.height(),
                                                          static_cast<std::uint32_t>(job.depth), job.chroma));
    if (!image) {
        return avifError(-1, AVIF_RESULT_OUT_OF_MEMORY);
    }
    if (!job.icc.empty()) {
        libavif().avifImageSetProfileICC(image.get(), job.icc.data(), job.icc.size());
    } else {
        // Without a profile, the image is tagged CICP 1/13/1 (BT.709 primaries, sRGB transfer,
        // BT.709 matrix).
        image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
        image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT709;
    }
    if (job.lossless) {
        // Set after the colour tags so it overrides the BT.709 matrix; with the identity matrix,
        // lossless 4:4:4 stores the RGB samples without a colour matrix.
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    }
    if (!job.exif.empty()) {
        libavif().avifImageSetMetadataExif(image.get(), job.exif.data(), job.exif.size());
    }
    if (!job.xmp.empty()) {
        libavif().avifImageSetMetadataXMP(image.get(), job.xmp.data(), job.xmp.size());
    }

    avifRGBImage rgb;
    libavif().avifRGBImageSetDefaults(&rgb, image.get());
    const bool sixteen = pixels.sampleType() == SampleType::uint16;
    // The RGB depth follows the samples, not the stream depth, so libavif rescales 16-bit samples
    // into the 10- or 12-bit stream.
    rgb.depth = sixteen ? 16 : 8;
    rgb.format = pixels.channels() == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    // With ignoreAlpha set, the alpha channel of RGBA pixels is skipped during conversion and no
    // alpha plane is filled.
    rgb.ignoreAlpha = job.encodeAlpha ? AVIF_FALSE : AVIF_TRUE;
    // libavif only reads the samples; its struct is not const-correct.
    rgb.pixels = const_cast<std::uint8_t*>(pixels.data());
    rgb.rowBytes = static_cast<std::uint32_t>(pixels.rowBytes());
    // Conversion runs in horizontal bands over the thread budget and yields the same planes as one
    // whole-image call.
    if (const avifResult result = convertRGBToYUVInBands(*image, rgb, threadBudget());
        result != AVIF_RESULT_OK) {
        return avifError(-1, result);
    }

    const AvifEncoderHandle encoder(libavif().avifEncoderCreate());
    if (!encoder) {
        return avifError(-2, AVIF_RESULT_OUT_OF_MEMORY);
    }
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    // Minimum and maximum get the same quantizer, pinning the colour planes to it; alpha is always
    // lossless, whatever the quality.
    const int quantizer = job.lossless ? AVIF_QUANTIZER_LOSSLESS : avifQuantizerForQuality(job.quality);
    encoder->minQuantizer = quantizer;
    encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->speed = kEncoderSpeed;
    // libavif's thread count follows the program's budget, capped at 64.
    encoder->maxThreads = static_cast<int>(std::min(threadBudget(), 64u));

    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = libavif().avifEncoderWrite(encoder.get(), image.get(), &output);
    // Made after the write, on output that started as AVIF_DATA_EMPTY, so the bytes are freed on
    // both the error return and the success return.
    const AvifDataHandle outputOwner(&output);
    if (result != AVIF_RESULT_OK) {
        return avifError(-2, result);
    }
    return sink({output.data, output.size});
}

AvifSink fileSink(const std::filesystem::path& destination) {
    // Captures the path by reference; the sink runs inside runJob while the caller's `destination`
    // is still alive.
    return [&destination](std::span<const std::uint8_t> bytes) -> std::optional<CodecError> {
        return writeFileOrFailure(destination, bytes, AVIFWriter::domain, -3, "Failed to write AVIF file");
    };
}

}  // namespace

std::optional<CodecError> AVIFWriter::writeAVIF8(const Image& pixels, bool lossless,
                                                 std::span<const std::uint8_t> exif,
                                                 std::span<const std::uint8_t> xmp,
                                                 const std::filesystem::path& destination, float quality,
                                                 std::span<const std::uint8_t> icc) {
    if (!validLayout(pixels, SampleType::uint8)) {
        return avifError(-1, AVIF_RESULT_INVALID_ARGUMENT);
    }
    // Lossless uses 4:4:4 because 4:2:0 would discard chroma detail.
    return runJob({pixels, 8, lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420, lossless, true,
                   exif, xmp, icc, quality},
                  fileSink(destination));
}

std::optional<CodecError> AVIFWriter::writeAVIF16(const Image& pixels, int depth,
                                                  std::span<const std::uint8_t> exif,
                                                  std::span<const std::uint8_t> xmp,
                                                  const std::filesystem::path& destination, float quality,
                                                  std::span<const std::uint8_t> icc) {
    if (!validLayout(pixels, SampleType::uint16)) {
        return avifError(-1, AVIF_RESULT_INVALID_ARGUMENT);
    }
    return runJob(
        {pixels, depth == 12 ? 12 : 10, AVIF_PIXEL_FORMAT_YUV444, false, true, exif, xmp, icc, quality},
        fileSink(destination));
}

std::optional<CodecError> AVIFWriter::writeAVIF(const Image& pixels, const std::filesystem::path& destination,
                                                float quality, std::span<const std::uint8_t> icc) {
    if (!validLayout(pixels, SampleType::uint8)) {
        return avifError(-1, AVIF_RESULT_INVALID_ARGUMENT);
    }
    // encodeAlpha is false: only the colour samples are encoded, with no Exif or XMP.
    return runJob({pixels, 8, AVIF_PIXEL_FORMAT_YUV420, false, false, {}, {}, icc, quality},
                  fileSink(destination));
}

std::optional<CodecError> AVIFWriter::encodeAVIF(const Image& pixels, float quality,
                                                 std::span<const std::uint8_t> icc,
                                                 std::vector<std::uint8_t>& output) {
    // Cleared first so that on any failure `output` is left empty.
    output.clear();
    if (!validLayout(pixels, SampleType::uint8)) {
        return avifError(-1, AVIF_RESULT_INVALID_ARGUMENT);
    }
    return runJob({pixels, 8, AVIF_PIXEL_FORMAT_YUV420, false, false, {}, {}, icc, quality},
                  [&output](std::span<const std::uint8_t> bytes) -> std::optional<CodecError> {
                      // Copied out because the encoder's buffer is freed when runJob returns.
                      output.assign(bytes.begin(), bytes.end());
                      return std::nullopt;
                  });
}

}  // namespace ketro
