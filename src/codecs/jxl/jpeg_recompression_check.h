#pragma once

#include <cstdint>
#include <span>

namespace ketro {

/// True when `jpeg` is a JPEG whose structure libjxl can recompress without loss: a complete marker
/// sequence from SOI to EOI with in-bounds segment lengths and at least one scan, one Huffman-coded
/// frame (baseline, extended sequential or progressive) of 8-bit precision with 1 or 3 components,
/// each subsampled by 1 or 2 in each direction relative to the largest sampling factors.
///
/// Refused are, for example, CMYK/YCCK (4 components), 12-bit, arithmetic-coded, lossless and
/// hierarchical JPEGs, and truncated files. The entropy-coded data itself is not decoded. Checking
/// first keeps libjxl from reaching its own refusal, which it reports by printing to stderr. Pure;
/// any thread.
[[nodiscard]] bool isRecompressibleJPEG(std::span<const std::uint8_t> jpeg) noexcept;

}  // namespace ketro
