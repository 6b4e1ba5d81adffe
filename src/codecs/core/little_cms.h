#pragma once

#include <cstdint>

namespace ketro {

class ColorSpace;

/// Installs a silent error handler in LittleCMS's global context, once per process, so that no
/// library message reaches stdout or stderr; failures are reported by return values instead.
/// Every function of the codecs that calls LittleCMS calls this first. Any thread.
void silenceLittleCMS() noexcept;

/// The LittleCMS flags a transform of pixels from `source` takes besides its own: none, except for
/// a grey source other than grey with the sRGB curve, whose transforms are not optimised. With one
/// input channel LittleCMS resamples the whole conversion into a table of 33 points, which misses
/// wherever the curves on the two sides differ steeply: the shadows of a linear grey come out up to
/// 2,500 of 65,535 (10 of 255) too dark in sRGB, and of a grey of gamma 1/2.2 up to 16,600. Unoptimised,
/// each pixel goes through the curves themselves, at about three times the cost. Grey with the sRGB
/// curve, every grey file without a profile, keeps the table: its conversions into sRGB-curved
/// spaces are within one step there, and its results stay as they were.
[[nodiscard]] std::uint32_t transformFlagsFor(const ColorSpace& source);

}  // namespace ketro
