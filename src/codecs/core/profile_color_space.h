#pragma once

#include <memory>

#include "model/output_color_profile.h"

namespace ketro {

class ColorSpace;

/// The named RGB space that realises an output colour profile choice: sRGB for `sRGB` and for
/// `cmyk` (the image is prepared in sRGB before its CMYK conversion), Display P3, Adobe RGB (1998),
/// DCI-P3 and ProPhoto RGB for theirs. `original` and `customRGB` give null: their space is
/// resolved per file from the source or from the chosen custom profile. Any thread.
[[nodiscard]] std::shared_ptr<const ColorSpace> colorSpaceFor(OutputColorProfile profile);

}  // namespace ketro
