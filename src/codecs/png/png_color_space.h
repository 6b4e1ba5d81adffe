#pragma once

// The colour space a PNG's colour chunks describe, as the PNG decoder and the PNG row reader both
// take it.

#include <png.h>

#include <memory>

#include "codecs/core/color_space.h"

namespace ketro::decoding {

/// The colour space of the decoded samples with `colorChannels` colour channels (1 grey, 3 RGB),
/// from the chunks in the order of weight the PNG format gives them:
/// - an embedded profile (iCCP) that opens and describes that many channels;
/// - else an sRGB chunk: sRGB (grey with the sRGB curve);
/// - else a gAMA chunk: its curve with the white point and primaries of a cHRM chunk, or sRGB's
///   without one. A gAMA of 45455 (1/2.2) stands for the sRGB curve, as encoders write it beside or
///   in place of an sRGB chunk, so a gAMA of 45455 without cHRM reads as sRGB itself; any other
///   gAMA g makes the curve value^(100000/g). A grey file takes the curve alone;
/// - else (no colour chunk) sRGB, or grey with the sRGB curve.
/// Chunks that make no sense are ignored, never refused: libpng drops a gAMA of 0 (the file then
/// reads as untagged) and chromaticities it cannot invert or that lie outside the xy plane's
/// triangle (the gAMA then goes with sRGB's primaries); chromaticities whose white lies outside
/// their primaries are ignored here the same way, and a space LittleCMS cannot build reads as
/// untagged. Never fails.
[[nodiscard]] std::shared_ptr<const ColorSpace> pngColorSpace(png_structp png, png_infop info,
                                                              int colorChannels);

}  // namespace ketro::decoding
