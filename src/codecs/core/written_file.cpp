/*
 * Writes a whole buffer to a path with the platform's atomic write and turns a failure into a
 * CodecError with readable text. writeFileOrFailure uses the caller's domain and code and appends
 * the system reason. writeFileOrSystemError passes the system error's own category and value and
 * names the file, unless isOwnTemporary says the path is an internal temporary.
 */
#include "codecs/core/written_file.h"

#include <string>

#include "platform/atomic_file.h"
#include "platform/private_temporary_name.h"

namespace ketro {

std::string withSystemReason(std::string_view message, const std::error_code& error) {
    std::string text(message);
    // A zero error_code means the system gave no reason, so the message stands alone.
    if (error) {
        text.append(": ").append(error.message());
    }
    return text;
}

bool isOwnTemporary(const std::filesystem::path& destination) {
    // Either test alone marks the path as internal: an unnamed file's path, or a file name in the
    // private temporary pattern.
    return isUnnamedFile(destination) || isPrivateTemporaryName(destination.filename().string());
}

std::optional<CodecError> writeFileOrFailure(const std::filesystem::path& destination,
                                             std::span<const std::uint8_t> bytes, std::string_view domain,
                                             int code, std::string_view message) {
    // std::as_bytes views the same bytes as std::byte, so the writer gets the caller's span as it
    // is.
    if (const std::error_code error = writeFileAtomically(destination, std::as_bytes(bytes))) {
        return CodecError(std::string(domain), code, withSystemReason(message, error));
    }
    return std::nullopt;
}

std::optional<CodecError> writeFileOrSystemError(const std::filesystem::path& destination,
                                                 std::span<const std::uint8_t> bytes) {
    const std::error_code error = writeFileAtomically(destination, std::as_bytes(bytes));
    if (!error) {
        return std::nullopt;
    }
    // The program's own temporary is not the file the user asked for: it is simply "the file".
    const std::string shown = isOwnTemporary(destination)
                                  ? "The file"
                                  : "The file \u201C" + destination.filename().string() + "\u201D";
    // The category name and value of the system error become the domain and code, so the system's
    // own classification reaches the caller unchanged.
    return CodecError(error.category().name(), error.value(),
                      shown + " couldn\u2019t be saved: " + error.message());
}

}  // namespace ketro
