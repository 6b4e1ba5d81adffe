#include "codecs/tiff/tiff_layout.h"

#include <cmath>

#include "codecs/core/conversion_error.h"
#include "platform/memory_budget.h"

namespace ketro {

tmsize_t maxTiffAllocation() noexcept {
    const std::uint64_t budget = memoryBudget();
    return budget < static_cast<std::uint64_t>(kMaxChunkBytes) ? static_cast<tmsize_t>(budget)
                                                               : kMaxChunkBytes;
}

TiffLayout readLayout(TIFF* tif) {
    TiffLayout layout;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height) != 1) {
        throw ConversionError::readFailed();
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &layout.inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.orientation);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1) {
        layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t* extras = nullptr;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &layout.extraCount, &extras) == 1 &&
        layout.extraCount > 0 && extras != nullptr) {
        layout.firstExtra = extras[0];
    }
    layout.tiled = TIFFIsTiled(tif) != 0;
    std::uint32_t iccSize = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData) == 1 && iccData != nullptr && iccSize > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(iccData);
        layout.icc.assign(bytes, bytes + iccSize);
    }
    return layout;
}

decoding::Resolution readResolution(TIFF* tif) {
    float x = 72.0f;
    float y = 72.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const float factor = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    auto usable = [&](float value) {
        const float dpi = value * factor;
        return std::isfinite(dpi) && dpi > 0.0f ? dpi : 72.0f;
    };
    return {usable(x), usable(y)};
}

}  // namespace ketro
