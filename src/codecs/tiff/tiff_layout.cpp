/*
 * Reads the fields of the current TIFF directory that the decoder chooses its reader by, and its
 * resolution in dots per inch, through libtiff. It also caps any single allocation libtiff makes
 * at the process memory budget.
 */
#include "codecs/tiff/tiff_layout.h"

#include <cmath>

#include "codecs/core/conversion_error.h"
#include "codecs/tiff/libtiff.h"
#include "platform/memory_budget.h"

namespace ketro {

// The smaller of the memory budget and kMaxChunkBytes, so a small budget also bounds each libtiff
// allocation.
tmsize_t maxTiffAllocation() noexcept {
    const std::uint64_t budget = memoryBudget();
    return budget < static_cast<std::uint64_t>(kMaxChunkBytes) ? static_cast<tmsize_t>(budget)
                                                               : kMaxChunkBytes;
}

TiffLayout readLayout(TIFF* tif) {
    const LibTiff& tiff = libtiff();
    TiffLayout layout;
    // Width and height have no defaults: a directory lacking either is refused.
    if (tiff.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        tiff.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height) != 1) {
        throw ConversionError::readFailed();
    }
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &layout.inkSet);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.orientation);
    // Photometric has no default either: three or more samples are taken as RGB, fewer as grey.
    if (tiff.TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1) {
        layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t* extras = nullptr;
    // Only the first extra sample's kind is kept, for alpha detection; firstExtra stays at its
    // default when there is none.
    if (tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &layout.extraCount, &extras) == 1 &&
        layout.extraCount > 0 && extras != nullptr) {
        layout.firstExtra = extras[0];
    }
    layout.tiled = tiff.TIFFIsTiled(tif) != 0;
    std::uint32_t iccSize = 0;
    void* iccData = nullptr;
    if (tiff.TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData) == 1 && iccData != nullptr &&
        iccSize > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(iccData);
        // The profile is copied, so layout.icc holds its own bytes.
        layout.icc.assign(bytes, bytes + iccSize);
    }
    return layout;
}

decoding::Resolution readResolution(TIFF* tif) {
    const LibTiff& tiff = libtiff();
    // Both start at 72, the value used when a tag is absent.
    float x = 72.0f;
    float y = 72.0f;
    std::uint16_t unit = RESUNIT_INCH;
    tiff.TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    tiff.TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Per-centimetre values become per inch: 100 per cm gives 254 dpi.
    const float factor = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    auto usable = [&](float value) {
        const float dpi = value * factor;
        // A zero, negative, infinite or NaN result falls back to 72.
        return std::isfinite(dpi) && dpi > 0.0f ? dpi : 72.0f;
    };
    return {usable(x), usable(y)};
}

}  // namespace ketro
