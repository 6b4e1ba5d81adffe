#include "codecs/core/lab_to_srgb.h"

#include <lcms2.h>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/little_cms.h"

namespace ketro {

LabToSRGB::LabToSRGB(SampleType output) {
    silenceLittleCMS();
    if (output != SampleType::uint8 && output != SampleType::uint16) {
        throw ConversionError::readFailed();
    }
    const CmsProfile lab(cmsCreateLab4Profile(nullptr));  // D50
    const CmsProfile srgb = ColorSpace::sRGB()->openProfile();
    if (!lab || !srgb) {
        throw ConversionError::readFailed();
    }
    const cmsUInt32Number rgb =
        COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(output == SampleType::uint8 ? 1 : 2);
    // Without its one-pixel cache the transform may be used by several threads at once; the cache
    // never changes a result. The alpha sample of the second is skipped, not written.
    opaque_.reset(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), rgb, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE));
    withAlpha_.reset(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), rgb | EXTRA_SH(1),
                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    if (!opaque_ || !withAlpha_) {
        throw ConversionError::readFailed();
    }
}

void LabToSRGB::convert(const double* lab, std::uint8_t* rgb, std::size_t pixels,
                        int rgbChannels) const noexcept {
    cmsDoTransform(rgbChannels == 4 ? withAlpha_.get() : opaque_.get(), lab, rgb,
                   static_cast<cmsUInt32Number>(pixels));
}

}  // namespace ketro
