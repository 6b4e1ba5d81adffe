/*
 * Renders a source image into an encoder's output layout a band of rows at a time. rowsPerBand
 * sizes each band from a byte budget, and row() re-renders a band only when the requested row
 * falls outside the cached one. outputLayoutBytes gives the whole-frame size that encoders compare
 * against the banding threshold.
 */
#include "codecs/encoding/banded_rows.h"

#include <algorithm>

#include "codecs/encoding/output_rendering.h"

namespace ketro {

std::uint32_t rowsPerBand(std::size_t bandBytes, std::size_t rowBytes, std::uint32_t height) noexcept {
    // A row width of 0 is treated as 1 to avoid dividing by zero.
    const std::size_t rowBytesOut = std::max<std::size_t>(1, rowBytes);
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(bandBytes / rowBytesOut, 1, std::max<std::uint32_t>(1, height)));
}

BandedRows::BandedRows(const Image& source, std::shared_ptr<const ColorSpace> target, SampleType sampleType,
                       bool keepAlpha, std::size_t bandBytes)
    : source_(source), target_(std::move(target)), sampleType_(sampleType), keepAlpha_(keepAlpha) {
    bandRows_ = rowsPerBand(bandBytes, rowBytes(), source.height());
}

const std::uint8_t* BandedRows::row(std::uint32_t y) {
    if (band_.empty() || y < first_ || y >= first_ + band_.height()) {
        // Bands start at multiples of bandRows_, so each row always falls in the same band.
        first_ = y - y % bandRows_;
        // Freeing the old band first keeps at most one band in memory during the render.
        band_ = Image();  // the old band goes before the new one is made
        // The last band holds only the rows that remain.
        band_ = renderRowsForOutput(source_, first_, std::min(bandRows_, source_.height() - first_), target_,
                                    sampleType_, keepAlpha_);
    }
    return band_.row(y - first_);
}

std::uint64_t outputLayoutBytes(const Image& source, SampleType sampleType, bool keepAlpha) noexcept {
    // The product is formed in 64 bits, so large dimensions do not overflow.
    return std::uint64_t{source.width()} * source.height() * (keepAlpha ? 4u : 3u) *
           bytesPerSample(sampleType);
}

}  // namespace ketro
