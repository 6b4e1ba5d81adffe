#pragma once

namespace ketro {

/// The JPEG XL Butteraugli distance for a quality on the 0-100 scale: 0 from 100 up; from 30 up to 100,
/// 0.1 + (100 - quality) x 0.09; below 30, 53/3000 x quality^2 - 1.15 x quality + 25 (90 gives 1.0,
/// 30 gives 6.4). The result is limited to libjxl's accepted range 0...25; not-a-number counts as
/// quality 0. Pure; any thread.
[[nodiscard]] float jxlDistanceFromQuality(float quality) noexcept;

}  // namespace ketro
