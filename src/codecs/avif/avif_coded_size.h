#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ketro::decoding {

/// The largest frame an AV1 sequence header allows, in pixels.
struct AV1FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The maximum frame size of the AV1 sequence header at the start of an AV1 image item's data (a
/// run of OBUs: temporal delimiters and the like are skipped). None when the bytes hold no complete
/// sequence header before the first frame.
[[nodiscard]] std::optional<AV1FrameSize> av1SequenceFrameSize(std::span<const std::uint8_t> obus);

/// The maximum frame size of the sequence header that begins the data of an AVIF file's primary
/// item, found through the file's 'meta' box ('pitm' and 'iloc', data in the file or in 'idat').
/// None where the coded data cannot be reached that way (a grid of tiles, whose tiles libavif
/// checks against the grid itself, or a damaged box): the size box is then not checked here. Reads only
/// within `file`. Any thread.
[[nodiscard]] std::optional<AV1FrameSize> avifPrimaryCodedSize(std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
