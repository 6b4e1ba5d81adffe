#pragma once

#include <cstdint>

namespace ketro {

class ColorSpace;

/// Installs a silent error handler in LittleCMS's global context, once per process, so that no
/// library message reaches stdout or stderr; failures are reported by return values instead.
/// Every function of the codecs that calls LittleCMS calls this first. Any thread.
void silenceLittleCMS() noexcept;

/// The LittleCMS flags a transform of pixels from `source` takes besides its own: none, except for
/// a space whose curves are kept apart (`ColorSpace::curvesApart`, the grey spaces built here with
/// a power curve, as a PNG's gamma gives). With one input channel LittleCMS resamples the whole
/// conversion into a table of 33 points, which misses wherever the curves of the two sides differ
/// steeply: the shadows of a linear grey came out up to 2,500 of 65,535 (10 of 255) too dark in
/// sRGB, and of a grey of gamma 1/2.2 up to 16,600. With the curves applied apart, 8-bit samples
/// are exact and 16-bit ones within 14 (within a few thousand only in the lowest 64 codes of a
/// grey of gamma 1/2.2, whose curve starts vertically), at about one and a half times the cost.
/// Embedded grey profiles keep the table as before (within about one 8-bit step for the usual
/// gamma 1.8 to 2.2), and so their results and speed.
[[nodiscard]] std::uint32_t transformFlagsFor(const ColorSpace& source);

}  // namespace ketro
