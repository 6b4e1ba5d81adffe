/*
 * Reads a grey or colour JPEG file a few rows at a time through libjpeg. Opening loads the whole
 * file into memory, reads the header, picks grey or RGB output, checks the image size and, for
 * progressive files, the coefficient memory, then starts decompression and records the layout; any
 * failure there makes openJPEGRowReader return null. Every libjpeg call is a step function handed
 * to the decompressor's run or tryRun, and steps read their inputs from the shared job. readRows
 * needs a successful open first; it points the job at the caller's buffer and advances `next_`.
 */
#include "codecs/jpeg/jpeg_row_reader.h"

#include <algorithm>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/jpeg/jpeg_decompressor.h"

namespace ketro {

namespace {

using decoding::JpegJob;

void startStep(j_decompress_ptr cinfo, JpegJob* /*job*/) {
    // Computes the output size and component count for the out_color_space that open has just
    // chosen.
    jpeg_calc_output_dimensions(cinfo);
}

void startDecompressStep(j_decompress_ptr cinfo, JpegJob* /*job*/) {
    // For a progressive file libjpeg reads every scan here, which is why open checks the
    // coefficient memory before this step.
    jpeg_start_decompress(cinfo);
}

// Reads the next `rowCount` rows; after the last row of the image, the end of the file.
void readRowsStep(j_decompress_ptr cinfo, JpegJob* job) {
    // Rows are written `rowBytes` apart, so the caller's stride may be wider than a row; a short
    // read goes through error_exit, the same way out as libjpeg's own fatal errors.
    for (std::uint32_t i = 0; i < job->rowCount; ++i) {
        JSAMPROW row = job->pixels + job->rowBytes * i;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
        }
    }
    // Finishing with the last row lets later calls return early in readRows without touching
    // libjpeg.
    if (cinfo->output_scanline >= cinfo->output_height) {
        jpeg_finish_decompress(cinfo);
    }
}

class JPEGRowReader final : public RowReader {
  public:
    bool open(const std::filesystem::path& path, const ImageProperties* properties) {
        try {
            // The file stays in `file_` for the reader's lifetime because `job.file` points into
            // it while libjpeg reads.
            file_ = decoding::RegularFile::open(path).readAll();
        } catch (const ConversionError&) {
            return false;
        }
        auto& cinfo = decompressor_.info();
        JpegJob& job = decompressor_.job();
        job.file = file_.data();
        job.fileSize = static_cast<unsigned long>(file_.size());
        // tryRun turns a damaged header into false; the size limit is checked before any pixel
        // memory is set up.
        if (!decompressor_.tryRun(&decoding::readJPEGHeaderStep) ||
            !isAllowedImageSize(cinfo.image_width, cinfo.image_height)) {
            return false;
        }
        // Grey stays one channel, CMYK and YCCK are refused, and any other colour space is
        // converted to three-channel RGB.
        switch (cinfo.jpeg_color_space) {
            case JCS_GRAYSCALE:
                cinfo.out_color_space = JCS_GRAYSCALE;
                layout_.channels = 1;
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                return false;
            default:
                cinfo.out_color_space = JCS_RGB;
                layout_.channels = 3;
                break;
        }
        if (!decompressor_.tryRun(&startStep)) {
            return false;
        }
        if (cinfo.progressive_mode) {
            // Every DCT coefficient (two bytes each, per component at full size at most) is kept
            // until the last scan.
            try {
                // Example: a 4000 x 3000 file with three components is checked as 4000 x 3000
                // pixels of 6 bytes; num_components counts as at least 1.
                checkImageMemory(cinfo.image_width, cinfo.image_height,
                                 2ULL * static_cast<std::uint64_t>(std::max(cinfo.num_components, 1)));
            } catch (const ConversionError&) {
                return false;
            }
        }
        // Refuses output that differs from the chosen channel count or from the full image size.
        if (!decompressor_.tryRun(&startDecompressStep) || cinfo.output_components != layout_.channels ||
            cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height) {
            return false;
        }
        layout_.width = cinfo.output_width;
        layout_.height = cinfo.output_height;
        layout_.sampleType = SampleType::uint8;
        layout_.bitsPerComponent = 8;
        layout_.colorSpace =
            decoding::sourceColorSpace(std::span<const std::uint8_t>(job.icc, job.iccSize), layout_.channels);
        // Without properties, resolution and orientation keep the layout's defaults.
        if (properties != nullptr) {
            const decoding::Resolution resolution = decoding::resolutionFromProperties(*properties);
            layout_.dpiX = resolution.dpiX;
            layout_.dpiY = resolution.dpiY;
            layout_.orientation = decoding::orientationFromProperties(*properties);
        }
        return true;
    }

    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        JpegJob& job = decompressor_.job();
        job.pixels = rows;
        job.rowBytes = stride;
        // Clamped to the rows left: with height 10, `next_` 8 and count 16, two rows are read, and
        // every later call reads none.
        job.rowCount = std::min(count, layout_.height - next_);
        if (job.rowCount == 0) {
            return;  // the end of the file was read with the last row
        }
        decompressor_.run(&readRowsStep);
        next_ += job.rowCount;
    }

  private:
    std::vector<std::uint8_t> file_;
    decoding::JpegDecompressor decompressor_;
    // Rows already handed out; never exceeds the layout's height.
    std::uint32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> openJPEGRowReader(const std::filesystem::path& path,
                                             const ImageProperties* properties) {
    // open reports its own failures as false; a ConversionError from building the decompressor
    // also becomes null.
    try {
        auto reader = std::make_unique<JPEGRowReader>();
        if (!reader->open(path, properties)) {
            return nullptr;
        }
        return reader;
    } catch (const ConversionError&) {
        return nullptr;  // libjpeg could not set up
    }
}

}  // namespace ketro
