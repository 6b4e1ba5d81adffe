#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ketro {

/// The CRC-32 of PNG chunks (ISO 3309 polynomial, reflected, initial value all ones, final
/// complement) over `bytes`. Pure; any thread.
[[nodiscard]] std::uint32_t pngCRC32(std::span<const std::uint8_t> bytes) noexcept;

/// One complete chunk: length (big-endian), the four type letters, `data`, and the CRC of type and
/// data (big-endian). Throws std::length_error when `data` does not fit 32 bits. Any thread.
[[nodiscard]] std::vector<std::uint8_t> makePNGChunk(std::string_view type,
                                                     std::span<const std::uint8_t> data);

/// The complete pHYs chunk for `dpi`: pixels per metre = dpi x 39.3701 + 0.5 truncated (72 dpi
/// gives 2835, 300 dpi 11811) on both axes, unit 1 (metre). `dpi` is clamped to 0...65535 first
/// (NaN gives 0) so that the value always fits. Any thread.
[[nodiscard]] std::vector<std::uint8_t> makePNGPhysChunkData(float dpi);

/// A zlib stream (RFC 1950) of `data`: 78 9C, raw Deflate data, the Adler-32 of `data` big-endian.
/// None when the compressor fails. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> zlibCompress(std::span<const std::uint8_t> data);

/// Rebuilds the chunk list of a PNG file: the signature and the first (IHDR) chunk as they are,
/// then an iCCP chunk ("ICC Profile", 0, 0, `zlibCompress(icc)`) when `icc` is not empty, then a
/// pHYs chunk when `dpi` is given, then every further chunk except old iCCP and pHYs chunks, with
/// its bytes and CRC unchanged. A chunk whose length runs past the end is copied with everything
/// after it and ends the walk; fewer than 8 trailing bytes are dropped.
///
/// Returns none when `data` is not a PNG (fewer than 33 bytes or no PNG signature) or the profile
/// cannot be compressed. Never reads outside `data`. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> rewritePNGChunks(std::span<const std::uint8_t> data,
                                                                        std::span<const std::uint8_t> icc,
                                                                        std::optional<float> dpi);

}  // namespace ketro
