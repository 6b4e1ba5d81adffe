/*
 * Encodes RGB or RGBA images into JPEG XL in memory through libjxl, optionally with Exif and XMP
 * boxes, and transcodes existing JPEG bytes; both paths write the result through
 * `writeFileOrFailure`. Each call builds its own encoder with an optional thread-pool runner. It
 * feeds basic info, colour encoding, one frame and the boxes in that order, closes input and
 * drains the output with `collectOutput`. Failures return `CodecError`s with negative codes,
 * carrying libjxl's reason where it gave one.
 */
#include "codecs/jxl/jxl_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/core/unpremultiply.h"
#include "codecs/core/written_file.h"
#include "codecs/jxl/jpeg_recompression_check.h"
#include "codecs/jxl/jxl_distance.h"
#include "codecs/jxl/libjxl.h"
#include "platform/atomic_file.h"
#include "platform/default_init_allocator.h"
#include "platform/thread_budget.h"

namespace ketro {

namespace {

using EncoderHandle = JxlEncoderHandle;
using RunnerHandle = JxlRunnerHandle;

// The buffer size for each `JxlEncoderProcessOutput` round; larger outputs take several rounds.
constexpr std::size_t kOutputChunk = 262'144;

CodecError jxlError(int code, const char* message) {
    return CodecError(std::string(JXLWriter::domain), code, message);
}

/// A step libjxl refused: the message keeps libjxl's reason.
CodecError jxlRefused(int code, const char* message, JxlEncoder* encoder) {
    return jxlEncoderFailure(JXLWriter::domain, code, message, encoder);
}

/// The encoder with a thread-pool runner attached when one can be made (else it runs on this thread).
struct EncoderWithRunner {
    EncoderHandle encoder;
    RunnerHandle runner;
};

EncoderWithRunner createEncoder() {
    EncoderWithRunner result;
    result.encoder.reset(JxlEncoderCreate(nullptr));
    if (!result.encoder) {
        return result;
    }
    // The runner's workers run while the calling thread waits: the calling thread's budget of them.
    const std::size_t threads =
        std::min<std::size_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(), threadBudget());
    result.runner.reset(JxlThreadParallelRunnerCreate(nullptr, threads));
    // If the runner cannot be made or attached, it is dropped and encoding stays on the calling
    // thread; only a missing encoder counts as failure.
    if (result.runner && JxlEncoderSetParallelRunner(result.encoder.get(), JxlThreadParallelRunner,
                                                     result.runner.get()) != JXL_ENC_SUCCESS) {
        result.runner.reset();
    }
    return result;
}

/// Drains the encoder through one reused 256 KiB buffer. False when the final status is not success.
bool collectOutput(JxlEncoder* encoder, std::vector<std::uint8_t>& out) {
    // Not zero-filled: libjxl writes what is used, and a small output touches a page of it, not all.
    std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> chunk(kOutputChunk);
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    // libjxl moves `next` past the bytes it wrote and signals NEED_MORE_OUTPUT when full. Each
    // round's bytes are appended before the buffer is reused from its start.
    while (status == JXL_ENC_NEED_MORE_OUTPUT) {
        std::uint8_t* next = chunk.data();
        std::size_t available = chunk.size();
        status = JxlEncoderProcessOutput(encoder, &next, &available);
        out.insert(out.end(), chunk.data(), next);
    }
    return status == JXL_ENC_SUCCESS;
}

/// The image as RGB, or RGBA with straight alpha: `image` itself when it already is, else a copy with
/// the alpha divided out held in `scratch`. Null for layouts this writer does not take (grey, float).
const Image* rgbOrStraightRGBA(const Image& image, Image& scratch) {
    // Float, grey and empty images give null, which the caller reports as error -1.
    const bool integer = image.sampleType() == SampleType::uint8 || image.sampleType() == SampleType::uint16;
    if (!integer || image.colorChannels() != 3 || image.empty()) {
        return nullptr;
    }
    // Three channels need no alpha work, and straight RGBA is already what the basic info
    // declares.
    if (image.channels() == 3 || image.alphaMode() == AlphaMode::straight) {
        return &image;
    }
    // `unpremultiply` works on `scratch`, not on `image`, so the returned pointer is valid only
    // while the caller's `scratch` lives.
    scratch = image.clone();
    unpremultiply(scratch);
    return &scratch;
}

// The first byte in memory of the value 1 is 1 only on a little-endian host; memcpy reads it
// without type punning.
bool isLittleEndianHost() {
    const std::uint16_t probe = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

std::optional<CodecError> JXLWriter::writeJXL(const Image& image, const std::filesystem::path& destination,
                                              float quality, bool lossless, int effort,
                                              std::span<const std::uint8_t> icc, bool keepOriginalProfile,
                                              std::span<const std::uint8_t> exif,
                                              std::span<const std::uint8_t> xmp) {
    std::vector<std::uint8_t> output;
    if (auto error =
            encodeJXL(image, quality, lossless, effort, icc, keepOriginalProfile, exif, xmp, output)) {
        return error;
    }
    // Error -8 covers only the file step, after the whole encode succeeded in memory.
    return writeFileOrFailure(destination, output, JXLWriter::domain, -8, "JXL: failed to write file");
}

std::optional<CodecError> JXLWriter::encodeJXL(const Image& image, float quality, bool lossless, int effort,
                                               std::span<const std::uint8_t> icc, bool keepOriginalProfile,
                                               std::span<const std::uint8_t> exif,
                                               std::span<const std::uint8_t> xmp,
                                               std::vector<std::uint8_t>& output) {
    // Cleared first so that every early failure leaves `output` empty.
    output.clear();
    if (image.width() == 0 || image.height() == 0) {
        return jxlError(-1, "JXL: failed to read image pixels");
    }
    Image scratch;
    const Image* pixels = rgbOrStraightRGBA(image, scratch);
    if (pixels == nullptr) {
        return jxlError(-1, "JXL: failed to read image pixels");
    }
    const bool sixteen = pixels->sampleType() == SampleType::uint16;
    // 16-bit samples are stored in host order and declared little-endian; this port targets
    // little-endian machines only.
    if (sixteen && !isLittleEndianHost()) {
        return jxlError(-1, "JXL: failed to read image pixels");
    }

    const EncoderWithRunner coder = createEncoder();
    if (!coder.encoder) {
        return jxlError(-2, "JXL: encoder create failed");
    }
    JxlEncoder* encoder = coder.encoder.get();
    // Boxes are turned on only when there is metadata. The status is not checked, so a refusal
    // would surface as error -9 or -10 when a box is added.
    const bool useBoxes = !exif.empty() || !xmp.empty();
    if (useBoxes) {
        static_cast<void>(JxlEncoderUseBoxes(encoder));
    }

    const std::uint32_t bits = sixteen ? 16 : 8;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = pixels->width();
    info.ysize = pixels->height();
    info.bits_per_sample = bits;
    info.exponent_bits_per_sample = 0;
    const bool alpha = pixels->channels() == 4;
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? bits : 0;
    info.alpha_exponent_bits = 0;
    // Straight alpha: libjxl 0.7 loses the premultiplied flag of the basic information (the file
    // would declare premultiplied samples straight) and aborts when the channel itself declares it.
    info.alpha_premultiplied = JXL_FALSE;
    // Lossless coding needs the original colour space, and `keepOriginalProfile` asks for the same
    // in lossy mode instead of libjxl's XYB.
    info.uses_original_profile = (keepOriginalProfile || lossless) ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) {
        return jxlRefused(-3, "JXL: set basic info failed", encoder);
    }
    if (!icc.empty()) {
        if (JxlEncoderSetICCProfile(encoder, icc.data(), icc.size()) != JXL_ENC_SUCCESS) {
            return jxlRefused(-4, "JXL: set ICC profile failed", encoder);
        }
    } else {
        // Without a profile the pixels are declared sRGB.
        JxlColorEncoding color;
        JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(encoder, &color) != JXL_ENC_SUCCESS) {
            return jxlRefused(-5, "JXL: set color encoding failed", encoder);
        }
    }

    // Option failures are ignored, so an effort libjxl rejects leaves its default in place.
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    static_cast<void>(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, effort));
    if (lossless) {
        static_cast<void>(JxlEncoderSetFrameLossless(frame, JXL_TRUE));
    } else {
        // For example, quality 90 becomes distance 1.0.
        static_cast<void>(JxlEncoderSetFrameDistance(frame, jxlDistanceFromQuality(quality)));
    }

    // Declared little-endian; the host check above makes this match the buffer's native order.
    const JxlPixelFormat format{alpha ? 4U : 3U, sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_LITTLE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(frame, &format, pixels->data(), pixels->byteSize()) != JXL_ENC_SUCCESS) {
        return jxlRefused(-6, "JXL: add image frame failed", encoder);
    }

    if (!exif.empty()) {
        // With offset 0, `exif` must itself begin with the TIFF header.
        std::vector<std::uint8_t> box(4, 0);  // big-endian offset of the TIFF header: 0
        box.insert(box.end(), exif.begin(), exif.end());
        if (JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
            return jxlRefused(-9, "JXL: add Exif box failed", encoder);
        }
    }
    if (!xmp.empty()) {
        // "xml " with its trailing space is the four-character box type for XMP.
        if (JxlEncoderAddBox(encoder, "xml ", xmp.data(), xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
            return jxlRefused(-10, "JXL: add XMP box failed", encoder);
        }
    }
    if (useBoxes) {
        // Closing boxes and then input tells libjxl that nothing more follows, so `collectOutput`
        // can run to completion.
        JxlEncoderCloseBoxes(encoder);
    }
    JxlEncoderCloseInput(encoder);

    if (!collectOutput(encoder, output)) {
        // Bytes from a failed drain are discarded so the caller never receives a partial file.
        output.clear();
        return jxlRefused(-7, "JXL: encoding failed", encoder);
    }
    return std::nullopt;
}

std::optional<CodecError> JXLWriter::transcodeJPEG(std::span<const std::uint8_t> jpeg,
                                                   const std::filesystem::path& destination, int effort) {
    if (jpeg.empty()) {
        return jxlError(-20, "JXL transcode: empty JPEG input");
    }
    // When the check fails, `||` short-circuits past `JxlEncoderAddJPEGFrame`, so libjxl never
    // sees the bytes and prints nothing.
    const bool recompressible = isRecompressibleJPEG(jpeg);
    const EncoderWithRunner coder = createEncoder();
    if (!coder.encoder) {
        return jxlError(-21, "JXL transcode: encoder create failed");
    }
    JxlEncoder* encoder = coder.encoder.get();
    // The container is needed to hold the JPEG reconstruction data that
    // `JxlEncoderStoreJPEGMetadata` asks for.
    if (JxlEncoderUseContainer(encoder, JXL_TRUE) != JXL_ENC_SUCCESS) {
        return jxlRefused(-22, "JXL transcode: use container failed", encoder);
    }
    if (JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE) != JXL_ENC_SUCCESS) {
        return jxlRefused(-23, "JXL transcode: store JPEG metadata failed", encoder);
    }
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    static_cast<void>(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, effort));
    // A JPEG libjxl would refuse is refused here, before libjxl prints its own complaint.
    if (!recompressible || JxlEncoderAddJPEGFrame(frame, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) {
        // A failed check and a libjxl refusal both give -24, without libjxl's reason.
        return jxlError(-24, "JXL transcode: add JPEG frame failed (unsupported JPEG?)");
    }
    JxlEncoderCloseInput(encoder);

    std::vector<std::uint8_t> output;
    if (!collectOutput(encoder, output)) {
        return jxlRefused(-25, "JXL transcode: encoding failed", encoder);
    }
    // Nothing is written unless the whole output was drained successfully.
    return writeFileOrFailure(destination, output, JXLWriter::domain, -26,
                              "JXL transcode: failed to write file");
}

}  // namespace ketro
