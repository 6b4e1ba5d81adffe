#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/core/c_handles.h"
#include "codecs/core/image.h"

namespace ketro {

/// Converts CIE L*a*b* colours relative to the D50 white (as ICC profiles and TIFF files state
/// them: L* from 0 to 100, a* and b* signed) to sRGB samples through LittleCMS's Lab profile,
/// relative colorimetric: the white maps to the sRGB white, colours sRGB cannot show are clipped.
///
/// Holds a LittleCMS transform built for one sample type; `convert` may run on several threads at
/// once. Move-only.
class LabToSRGB final {
  public:
    /// sRGB samples of `output` (uint8 or uint16). Throws `ConversionError::readFailed` for another
    /// type or when LittleCMS cannot build the transform.
    explicit LabToSRGB(SampleType output);

    /// Converts `pixels` colours of three doubles each (L*, a*, b*) from `lab` into the first three
    /// samples of each pixel of `rgb`, whose pixels have `rgbChannels` samples (3, or 4 with an
    /// alpha sample left untouched).
    void convert(const double* lab, std::uint8_t* rgb, std::size_t pixels, int rgbChannels) const noexcept;

  private:
    CmsTransform opaque_;
    CmsTransform withAlpha_;
};

}  // namespace ketro
