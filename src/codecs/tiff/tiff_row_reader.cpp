#include "codecs/tiff/tiff_row_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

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
            if (libtiff().TIFFScanlineSize(tif_.get()) != expected || expected > kMaxChunkBytes) {
                return false;
            }
            planDirectReads(layout);
            return true;
        } catch (const ConversionError&) {
            return false;
        }
    }

    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        if (!stripOffsets_.empty()) {
            readDirect(rows, stride, count);
            return;
        }
        for (std::uint32_t i = 0; i < count && next_ < layout_.height; ++i, ++next_) {
            if (libtiff().TIFFReadScanline(tif_.get(), rows + stride * i, next_, 0) != 1 || messages_.error) {
                throw ConversionError::readFailed();
            }
        }
    }

  private:
    /// Uncompressed strips in the machine's byte order hold the rows exactly as libtiff hands them
    /// out: they are then read from the file straight into the caller's rows, without libtiff's
    /// strip buffer and its copy of every row. Every strip must hold all its rows; a file where one
    /// falls short (or whose offsets cannot be read) is read through libtiff, which reports it.
    void planDirectReads(const TiffLayout& layout) {
        TIFF* tif = tif_.get();
        const LibTiff& tiff = libtiff();
        if (layout.compression != COMPRESSION_NONE ||
            (layout.bitsPerSample == 16 && tiff.TIFFIsByteSwapped(tif) != 0)) {
            return;
        }
        std::uint16_t fillOrder = FILLORDER_MSB2LSB;
        std::uint32_t rowsPerStrip = 0;
        tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (fillOrder != FILLORDER_MSB2LSB || rowsPerStrip == 0) {
            return;
        }
        rowsPerStrip = std::min(rowsPerStrip, layout_.height);
        const std::uint32_t strips = (layout_.height + rowsPerStrip - 1) / rowsPerStrip;
        if (tiff.TIFFNumberOfStrips(tif) != strips) {
            return;
        }
        const std::uint64_t rowBytes = layout_.rowBytes();
        std::vector<std::uint64_t> offsets(strips);
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            const std::uint32_t rows = std::min(rowsPerStrip, layout_.height - strip * rowsPerStrip);
            const std::uint64_t offset = tiff.TIFFGetStrileOffset(tif, strip);
            if (offset == 0 || tiff.TIFFGetStrileByteCount(tif, strip) < rows * rowBytes ||
                offset > static_cast<std::uint64_t>(INT64_MAX) - rows * rowBytes || messages_.error) {
                return;
            }
            offsets[strip] = offset;
        }
        rowsPerStrip_ = rowsPerStrip;
        stripOffsets_ = std::move(offsets);
    }

    /// Reads whole rows from the file, each run of rows that lie one after another in the file with
    /// one call.
    void readDirect(std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
        const std::size_t rowBytes = layout_.rowBytes();
        const int fd = libtiff().TIFFFileno(tif_.get());
        count = std::min(count, layout_.height - next_);
        std::uint32_t done = 0;
        while (done < count) {
            const std::uint32_t strip = next_ / rowsPerStrip_;
            const std::uint32_t inStrip = next_ % rowsPerStrip_;
            // Rows of this strip, in the caller's rows one after another only when the stride is the
            // row's size.
            std::uint32_t run = stride == rowBytes ? std::min(count - done, rowsPerStrip_ - inStrip) : 1;
            readFully(fd, rows + stride * done, rowBytes * run,
                      stripOffsets_[strip] + std::uint64_t{inStrip} * rowBytes);
            done += run;
            next_ += run;
        }
    }

    static void readFully(int fd, std::uint8_t* target, std::size_t bytes, std::uint64_t offset) {
        while (bytes > 0) {
            const ssize_t got = ::pread(fd, target, bytes, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw ConversionError::readFailed();
            }
            target += got;
            bytes -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
    }

    TiffMessages messages_;
    TiffOptions options_;
    TiffHandle tif_;
    std::uint32_t next_ = 0;
    /// The file offset of every strip when rows are read directly (`planDirectReads`), else empty.
    std::vector<std::uint64_t> stripOffsets_;
    std::uint32_t rowsPerStrip_ = 0;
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
