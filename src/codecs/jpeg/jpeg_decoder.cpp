#include "codecs/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/jpeg/libjpeg.h"

namespace ketro::decoding {

namespace {

// Progressive files with more scans than this are refused: each scan costs a full pass over
// the coefficients, so a small file with thousands of scans would take minutes.
constexpr int kMaxProgressiveScans = 500;

// Messages are never printed. Warnings that mean lost or made-up pixels (premature end, bad
// Huffman codes, lost restart sync ...) are counted in num_warnings and fail the decode. Stray
// bytes between markers, which many cameras write before the end marker, lose no pixel data by
// themselves and are let through.
extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) {
        cinfo->err->num_warnings++;
    }
}

extern "C" void jpegProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor != 0 && dinfo->input_scan_number > kMaxProgressiveScans) {
        cinfo->err->error_exit(cinfo);
    }
}

// The state the guarded steps share. Plain data only: a longjmp may leave any step.
struct JpegJob {
    const std::uint8_t* file;
    unsigned long fileSize;
    JOCTET* icc;
    unsigned int iccSize;
    std::uint8_t* pixels;
    std::size_t rowBytes;
};

void readHeaderStep(j_decompress_ptr cinfo, JpegJob* job) {
    jpeg_mem_src(cinfo, job->file, job->fileSize);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    if (jpeg_read_icc_profile(cinfo, &job->icc, &job->iccSize) == FALSE) {
        job->icc = nullptr;
        job->iccSize = 0;
    }
    // Header warnings (an unknown JFIF revision, a damaged profile, which is then dropped) leave
    // the pixels intact; only warnings while the pixels are read mean lost or made-up data.
    cinfo->err->num_warnings = 0;
}

void outputDimensionsStep(j_decompress_ptr cinfo, JpegJob* /*job*/) {
    jpeg_calc_output_dimensions(cinfo);
}

void readPixelsStep(j_decompress_ptr cinfo, JpegJob* job) {
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = job->pixels + job->rowBytes * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
        }
    }
    jpeg_finish_decompress(cinfo);
}

// The one function that calls setjmp. It owns no C++ objects, so the longjmp from libjpeg's
// error handler skips no destructor.
bool runGuarded(j_decompress_ptr cinfo, JpegJumpErrors* errors, void (*step)(j_decompress_ptr, JpegJob*),
                JpegJob* job) {
    if (setjmp(errors->jump) != 0) {
        return false;
    }
    step(cinfo, job);
    return true;
}

// Owns the decompressor and the profile bytes libjpeg allocated.
class JpegDecompressor final {
  public:
    JpegDecompressor() {
        cinfo_.err = installJumpingErrors(errors_);
        errors_.manager.emit_message = jpegEmitMessage;
        progress_.progress_monitor = jpegProgress;
        if (!runGuarded(&cinfo_, &errors_, &createStep, nullptr)) {
            throw ConversionError::readFailed();
        }
        created_ = true;
        cinfo_.progress = &progress_;
    }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    ~JpegDecompressor() {
        if (created_) {
            jpeg_destroy_decompress(&cinfo_);
        }
        std::free(job_.icc);
    }

    void run(void (*step)(j_decompress_ptr, JpegJob*)) {
        if (!runGuarded(&cinfo_, &errors_, step, &job_) || cinfo_.err->num_warnings > 0) {
            throw ConversionError::readFailed();
        }
    }

    jpeg_decompress_struct& info() noexcept { return cinfo_; }
    JpegJob& job() noexcept { return job_; }

  private:
    static void createStep(j_decompress_ptr cinfo, JpegJob* /*job*/) { jpeg_create_decompress(cinfo); }

    jpeg_decompress_struct cinfo_{};
    JpegJumpErrors errors_{};
    jpeg_progress_mgr progress_{};
    JpegJob job_{};
    bool created_ = false;
};

}  // namespace

DecodedPixels decodeJPEG(std::span<const std::uint8_t> file, std::uint32_t longEdge,
                         std::uint32_t shortEdge) {
    JpegDecompressor decompressor;
    auto& cinfo = decompressor.info();
    auto& job = decompressor.job();
    job.file = file.data();
    job.fileSize = static_cast<unsigned long>(file.size());
    decompressor.run(&readHeaderStep);

    if (!isAllowedImageSize(cinfo.image_width, cinfo.image_height)) {
        throw ConversionError::readFailed();
    }
    int channels = 3;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            channels = 4;
            cmyk = true;
            break;
        default:
            cinfo.out_color_space = JCS_RGB;
            break;
    }
    // The largest DCT scale-down that keeps at least twice the box: the resampler then starts
    // from at least twice the target size.
    if (longEdge > 0 && shortEdge > 0) {
        const std::uint64_t longer = std::max(cinfo.image_width, cinfo.image_height);
        const std::uint64_t shorter = std::min(cinfo.image_width, cinfo.image_height);
        for (const unsigned denominator : {8u, 4u, 2u}) {
            const std::uint64_t scaledLonger = (longer + denominator - 1) / denominator;
            const std::uint64_t scaledShorter = (shorter + denominator - 1) / denominator;
            if (scaledLonger >= 2ULL * longEdge && scaledShorter >= 2ULL * shortEdge) {
                cinfo.scale_num = 1;
                cinfo.scale_denom = denominator;
                break;
            }
        }
    }
    decompressor.run(&outputDimensionsStep);
    // A progressive file keeps every DCT coefficient (two bytes each, per component at full size
    // at most) until its last scan; the pixels, at the scaled size, come on top.
    const std::uint64_t coefficientBytes =
        cinfo.progressive_mode ? 2ULL * static_cast<std::uint64_t>(std::max(cinfo.num_components, 1)) : 0;
    checkImageMemory(cinfo.output_width, cinfo.output_height,
                     static_cast<std::uint64_t>(channels) + (cmyk ? 3 : 0),
                     imageBytes(cinfo.image_width, cinfo.image_height, coefficientBytes));
    // Every scanline is read below, or the decode fails and the image is dropped.
    Image image(cinfo.output_width, cinfo.output_height, channels, SampleType::uint8, AlphaMode::none,
                nullptr, ImageFill::uninitialised);
    job.pixels = image.data();
    job.rowBytes = image.rowBytes();
    decompressor.run(&readPixelsStep);
    if (cinfo.output_width != image.width() || cinfo.output_height != image.height() ||
        cinfo.output_components != channels) {
        throw ConversionError::readFailed();
    }

    const std::span<const std::uint8_t> icc(job.icc, job.iccSize);
    DecodedPixels result;
    if (cmyk) {
        // Adobe applications store CMYK inverted (0 = full ink) and say so with their APP14 marker.
        result.image =
            convertCMYKToRGB(std::move(image), sourceColorSpace(icc, 4), cinfo.saw_Adobe_marker != 0);
    } else {
        image.setColorSpace(sourceColorSpace(icc, channels));
        result.image = std::move(image);
    }
    return result;
}

}  // namespace ketro::decoding
