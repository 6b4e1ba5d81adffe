/*
 * Streams the rows of a narrow set of PNG files through a `PngReader` that reads the descriptor
 * 256 KiB at a time. `open` reads the chunks before the image data and rejects every other layout.
 * It then sets the 16-bit byte swap and starts row reading; a libpng error returns false, so the
 * caller gets null. `readRows` hands each span of rows to a guarded step. `next_` counts the rows
 * already delivered, so requests past the last row shrink or do nothing.
 */
#include "codecs/png/png_row_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/png/png_color_space.h"
#include "codecs/png/png_reader.h"

namespace ketro {

namespace {

// Bytes read from the file at a time.
constexpr std::size_t kReadBlockBytes = std::size_t{256} << 10;

// Interlacing is refused in `open`, so there is a single pass. `png_read_update_info` must follow
// the transforms set in `open`, such as the swap, and precede the first row.
void startRowsStep(png_structp png, png_infop info, decoding::PngJob* /*job*/) {
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// This runs under the guard: a libpng error jumps out mid-loop, leaving earlier rows written and
// `next_` unchanged.
void readRowsStep(png_structp png, png_infop /*info*/, decoding::PngJob* job) {
    for (std::uint32_t i = 0; i < job->rowCount; ++i) {
        png_read_row(png, job->rows + job->stride * i, nullptr);
    }
}

class PNGRowReader final : public RowReader {
  public:
    bool open(const std::filesystem::path& path, const ImageProperties* properties) {
        try {
            file_.emplace(decoding::RegularFile::open(path));
        } catch (const ConversionError&) {
            return false;
        }
        if (file_->size() > decoding::kMaxInMemoryFileBytes) {
            return false;  // the whole-image decoder refuses it
        }
        // The job reads from the descriptor; its memory fields stay zero.
        buffer_.resize(kReadBlockBytes);
        decoding::PngJob& job = reader_.job();
        job.fd = file_->fd();
        job.fdSize = file_->size();
        job.buffer = buffer_.data();
        job.bufferSize = buffer_.size();
        if (!reader_.tryRun(&decoding::readPNGInfoFromFile)) {
            return false;
        }
        png_structp png = reader_.png();
        png_infop info = reader_.info();
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const int colorType = png_get_color_type(png, info);
        const int bitDepth = png_get_bit_depth(png, info);
        // Every other layout returns false, which leaves the file to the whole-image decoder.
        if (!isAllowedImageSize(width, height) || (bitDepth != 8 && bitDepth != 16) ||
            (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_RGB) ||
            png_get_valid(png, info, PNG_INFO_tRNS) != 0 ||
            png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
            return false;
        }
        if (bitDepth == 16) {
            png_set_swap(png);  // host (little-endian) order, as the whole-image decoder keeps them
        }
        if (!reader_.tryRun(&startRowsStep)) {
            return false;
        }
        layout_.width = width;
        layout_.height = height;
        layout_.channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
        layout_.sampleType = bitDepth == 16 ? SampleType::uint16 : SampleType::uint8;
        layout_.bitsPerComponent = bitDepth;
        layout_.colorSpace = decoding::pngColorSpace(png, info, layout_.channels);
        if (properties != nullptr) {
            const decoding::Resolution resolution = decoding::resolutionFromProperties(*properties);
            layout_.dpiX = resolution.dpiX;
            layout_.dpiY = resolution.dpiY;
            layout_.orientation = decoding::orientationFromProperties(*properties);
        }
        // After the update, libpng's own channel count and row size must match `layout_`.
        // Otherwise the reader is refused rather than handing out rows of another shape.
        return png_get_channels(png, info) == layout_.channels &&
               png_get_rowbytes(png, info) == layout_.rowBytes();
    }

    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        decoding::PngJob& job = reader_.job();
        job.rows = rows;
        job.stride = stride;
        // Clamps the request to the rows left. With height 100, next_ 96 and count 10, four rows
        // are read. After the last row this is 0, and libpng is not called.
        job.rowCount = std::min(count, layout_.height - next_);
        if (job.rowCount == 0) {
            return;
        }
        // Throws `ConversionError` when libpng reports an error, so `next_` is not advanced.
        reader_.run(&readRowsStep);
        next_ += job.rowCount;
    }

  private:
    std::optional<decoding::RegularFile> file_;
    std::vector<std::uint8_t> buffer_;
    decoding::PngReader reader_;
    std::uint32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> openPNGRowReader(const std::filesystem::path& path,
                                            const ImageProperties* properties) {
    try {
        auto reader = std::make_unique<PNGRowReader>();
        if (!reader->open(path, properties)) {
            return nullptr;
        }
        return reader;
    } catch (const ConversionError&) {
        return nullptr;  // libpng could not set up
    }
}

}  // namespace ketro
