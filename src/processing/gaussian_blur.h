#pragma once

#include <cstdint>

namespace ketro {

/// Blurs `width` x `height` interleaved float samples (`channels` per pixel, 1 to 4, rows top to
/// bottom without padding) in place with a Gaussian of standard deviation `sigma` pixels, the
/// image's edge samples repeated outwards without end (clamp to edge).
///
/// The Gaussian is approximated by three box filters per axis whose widths are chosen so that
/// their variance matches sigma²; the cost per pixel does not depend on sigma. Sigma below 0.5
/// or not finite leaves the samples unchanged. Extra memory: a few rows.
///
/// Never throws except std::bad_alloc. Any thread; large planes use a few threads of their own.
void gaussianBlur(float* samples, std::uint32_t width, std::uint32_t height, int channels, double sigma);

}  // namespace ketro
