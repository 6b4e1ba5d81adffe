#pragma once

// libjpeg's decompressor as the JPEG decoder and the JPEG row reader share it: the guarded steps
// (libjpeg reports fatal errors by longjmp), the message policy and the scan limit.

#include <cstddef>
#include <cstdint>

#include "codecs/jpeg/libjpeg.h"

namespace ketro::decoding {

/// The state the guarded steps share. Plain data only: a longjmp may leave any step.
struct JpegJob {
    const std::uint8_t* file;
    unsigned long fileSize;
    JOCTET* icc;
    unsigned int iccSize;
    /// Where rows go: `rowCount` rows (all of them for a whole image), `rowBytes` apart.
    std::uint8_t* pixels;
    std::size_t rowBytes;
    std::uint32_t rowCount;
};

/// A step run under the guard.
using JpegStep = void (*)(j_decompress_ptr cinfo, JpegJob* job);

/// Reads the header and the embedded ICC profile of the file in memory. Header warnings are
/// forgotten: they leave the pixels intact.
void readJPEGHeaderStep(j_decompress_ptr cinfo, JpegJob* job);

/// Computes the output size for the output colour space and scale set in `cinfo`.
void calcJPEGOutputDimensionsStep(j_decompress_ptr cinfo, JpegJob* job);

/// Decodes every row of the image into `job->pixels` (`job->rowBytes` apart); a row libjpeg
/// cannot give fails the step.
void readJPEGPixelsStep(j_decompress_ptr cinfo, JpegJob* job);

/// Owns the decompressor and the profile bytes libjpeg allocated. Messages are never printed;
/// warnings that mean lost or made-up pixels count in `num_warnings` (stray bytes between markers
/// do not); progressive files of more than 500 scans are refused. One thread.
class JpegDecompressor final {
  public:
    /// Throws `ConversionError::readFailed` when libjpeg cannot set up.
    JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    ~JpegDecompressor();

    /// Runs `step`; false when libjpeg failed or counted a warning (the decompressor is then of no
    /// further use).
    [[nodiscard]] bool tryRun(JpegStep step) noexcept;
    /// Runs `step`; throws `ConversionError::readFailed` where `tryRun` gives false.
    void run(JpegStep step);

    [[nodiscard]] jpeg_decompress_struct& info() noexcept { return cinfo_; }
    [[nodiscard]] JpegJob& job() noexcept { return job_; }

  private:
    jpeg_decompress_struct cinfo_{};
    JpegJumpErrors errors_{};
    jpeg_progress_mgr progress_{};
    JpegJob job_{};
    bool created_ = false;
};

}  // namespace ketro::decoding
