#include "codecs/tiff/tiff_row_reader.h"

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/tiff/libtiff.h"
#include "codecs/tiff/tiff_layout.h"

namespace ketro {

namespace {

// The colour channels of a layout whose scanlines are the decoded rows as they stand: 1 or 3;
// 0 for every other layout.
int plainColorChannels(const TiffLayout& layout) {
    if ((layout.bitsPerSample != 8 && layout.bitsPerSample != 16) ||
        (layout.sampleFormat != SAMPLEFORMAT_UINT && layout.sampleFormat != SAMPLEFORMAT_VOID) ||
        layout.compression == COMPRESSION_OJPEG || libtiff().TIFFIsCODECConfigured(layout.compression) == 0 ||
        layout.tiled || layout.extraCount > 0) {
        return 0;
    }
    const int colors = layout.photometric == PHOTOMETRIC_MINISBLACK ? 1
                       : layout.photometric == PHOTOMETRIC_RGB      ? 3
                                                                    : 0;
    if (colors == 0 || layout.samplesPerPixel != colors ||
        (colors > 1 && layout.planar != PLANARCONFIG_CONTIG)) {
        return 0;
    }
    return colors;
}

class TIFFRowReader final : public RowReader {
  public:
    /// Opens the file; false when it is not one read here.
    bool open(const std::filesystem::path& path) {
        try {
            decoding::RegularFile file = decoding::RegularFile::open(path);
            options_ = silentTiffOptions(messages_);
            if (options_ == nullptr) {
                return false;
            }
            libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options_.get(), maxTiffAllocation());
            // "rm": no memory mapping, so a file truncated by someone else cannot raise SIGBUS.
            tif_.reset(libtiff().TIFFFdOpenExt(file.fd(), path.c_str(), "rm", options_.get()));
            if (tif_ == nullptr) {
                return false;
            }
            (void)file.release();  // TIFFClose closes the descriptor now
            const TiffLayout layout = readLayout(tif_.get());
            const int colors = plainColorChannels(layout);
            if (colors == 0 || !isAllowedImageSize(layout.width, layout.height) || messages_.error) {
                return false;
            }
            layout_.width = layout.width;
            layout_.height = layout.height;
            layout_.channels = colors;
            layout_.sampleType = layout.bitsPerSample == 16 ? SampleType::uint16 : SampleType::uint8;
            layout_.bitsPerComponent = layout.bitsPerSample;
            layout_.colorSpace = decoding::sourceColorSpace(layout.icc, colors);
            layout_.orientation = decoding::validOrientation(layout.orientation);
            const decoding::Resolution resolution = readResolution(tif_.get());
            layout_.dpiX = resolution.dpiX;
            layout_.dpiY = resolution.dpiY;
            const tmsize_t expected = static_cast<tmsize_t>(layout_.rowBytes());
            return libtiff().TIFFScanlineSize(tif_.get()) == expected && expected <= kMaxChunkBytes;
        } catch (const ConversionError&) {
            return false;
        }
    }

    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count && next_ < layout_.height; ++i, ++next_) {
            if (libtiff().TIFFReadScanline(tif_.get(), rows + stride * i, next_, 0) != 1 || messages_.error) {
                throw ConversionError::readFailed();
            }
        }
    }

  private:
    TiffMessages messages_;
    TiffOptions options_;
    TiffHandle tif_;
    std::uint32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> openTIFFRowReader(const std::filesystem::path& path) {
    auto reader = std::make_unique<TIFFRowReader>();
    if (!reader->open(path)) {
        return nullptr;
    }
    return reader;
}

}  // namespace ketro
