#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketro {

/// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Pure; any thread.
[[nodiscard]] std::string base64Encode(const std::vector<std::uint8_t>& bytes);

/// Strict inverse of base64Encode: the length must be a multiple of four with correct padding, and
/// any character outside the alphabet (whitespace included) gives none.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace ketro
