#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "codecs/core/codec_error.h"

namespace ketro {

/// Writes `bytes` to `destination` in one atomic write (replacing what is there). Returns the file
/// system's error as a CodecError (domain the error category's name, code its value, message naming
/// the file) on failure; no partial file remains. Any thread.
[[nodiscard]] std::optional<CodecError> writeFileOrSystemError(const std::filesystem::path& destination,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace ketro
