#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ketro {

/// The MD5 digest of `bytes` (RFC 1321) as 32 upper-case hexadecimal digits: the form in which an
/// XMP packet names its extension. A check of identity, not of security. Never throws except
/// std::bad_alloc.
[[nodiscard]] std::string md5UpperHex(std::span<const std::uint8_t> bytes);

}  // namespace ketro
