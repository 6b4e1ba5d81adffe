#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "codecs/core/codec_error.h"

namespace ketro {

/// `message`, then ": " and the system's reason for `error` ("…: No space left on device"); `message`
/// alone when the system gave no error. The text of every write failure the user sees. Any thread.
[[nodiscard]] std::string withSystemReason(std::string_view message, const std::error_code& error);

/// Whether `destination` is the program's own temporary rather than the output the user asked for:
/// an unnamed file (its "/proc/self/fd/N" entry) or a hidden ".ketro-<uuid>.<ext>" file that gets
/// its final name later. A write failure never names such a file. Any thread.
[[nodiscard]] bool isOwnTemporary(const std::filesystem::path& destination);

/// Writes `bytes` to `destination` in one atomic write (replacing what is there). On failure, the
/// error of `domain` and `code` whose message is `message` with the system's reason after it
/// (withSystemReason); no partial file remains. Any thread.
[[nodiscard]] std::optional<CodecError> writeFileOrFailure(const std::filesystem::path& destination,
                                                           std::span<const std::uint8_t> bytes,
                                                           std::string_view domain, int code,
                                                           std::string_view message);

/// Writes `bytes` to `destination` in one atomic write (replacing what is there). Returns the file
/// system's error as a CodecError (domain the error category's name, code its value, message naming
/// the file, or "The file" for the program's own temporary: isOwnTemporary()) on failure; no
/// partial file remains. Any thread.
[[nodiscard]] std::optional<CodecError> writeFileOrSystemError(const std::filesystem::path& destination,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace ketro
