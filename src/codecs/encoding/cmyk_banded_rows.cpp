#include "codecs/encoding/cmyk_banded_rows.h"

#include <algorithm>
#include <cstring>

#include "codecs/encoding/banded_rows.h"
#include "codecs/encoding/cmyk_output.h"

namespace ketro {

namespace {

/// Rows first to first + count - 1 of `source`, as an image of their own with the same layout and
/// colour space.
Image copyRows(const Image& source, std::uint32_t first, std::uint32_t count) {
    Image rows(source.width(), count, source.channels(), source.sampleType(), source.alphaMode(),
               source.colorSpace(), ImageFill::uninitialised);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(rows.row(i), source.row(first + i), source.rowBytes());
    }
    return rows;
}

}  // namespace

CMYKBandedRows::CMYKBandedRows(const Image& source, const EncodeSettings& settings,
                               std::shared_ptr<const ColorSpace> cmykSpace, std::size_t bandBytes)
    : source_(source), settings_(settings), cmykSpace_(std::move(cmykSpace)) {
    bandRows_ = rowsPerBand(bandBytes, rowBytes(), source.height());
}

const std::uint8_t* CMYKBandedRows::row(std::uint32_t y) {
    if (band_.empty() || y < first_ || y >= first_ + band_.height()) {
        first_ = y - y % bandRows_;
        band_ = Image();  // the old band goes before the new one is made
        const Image rows = copyRows(source_, first_, std::min(bandRows_, source_.height() - first_));
        band_ = renderCMYKForOutput(rows, settings_, cmykSpace_);
    }
    return band_.row(y - first_);
}

std::uint64_t cmykOutputLayoutBytes(const Image& source) noexcept {
    return std::uint64_t{source.width()} * source.height() * 4u;
}

}  // namespace ketro
