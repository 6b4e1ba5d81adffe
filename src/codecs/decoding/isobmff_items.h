#pragma once

// The primary item of an ISO base media file (HEIF, AVIF) as its 'meta' box describes it, read
// without a codec library: what the readers check before their libraries allocate.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ketro::decoding {

struct PrimaryItem {
    /// The item's type from its 'infe' entry ("hvc1", "av01", "grid", ...); empty when no entry
    /// gives it.
    std::string type;
    /// Its data as 'iloc' places it (construction method 0 in the file, 1 in the 'idat' box of the
    /// same 'meta'): the first extent, cut at the end of the file.
    std::span<const std::uint8_t> data;
};

/// The primary item ('pitm') of `file`, the whole file; none when the boxes are damaged or do not
/// reach its data. Reads only within `file`. Any thread.
[[nodiscard]] std::optional<PrimaryItem> primaryItem(std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
