#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace ketro {

/// The one error of the codec wrappers (JPEGWriter, TIFFProcessor, JXLWriter, the WebP, AVIF and
/// HEIF writers ...): the wrapper's domain, an integer code and the message that the user sees.
/// Wrappers return it (`std::optional<CodecError>`, empty on success); encoders throw it on
/// unchanged; workers show `message()`. Each C library has one translator that builds it from the
/// library's status, keeping the library's own words.
class CodecError final : public std::exception {
  public:
    CodecError(std::string domain, int code, std::string message)
        : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

    /// The wrapper's `message` followed by ": " and the C library's own text, or `message` alone
    /// when the library said nothing.
    [[nodiscard]] static CodecError withLibraryText(std::string_view domain, int code,
                                                    std::string_view message, std::string_view libraryText) {
        std::string text(message);
        if (!libraryText.empty()) {
            text.append(": ").append(libraryText);
        }
        return CodecError(std::string(domain), code, std::move(text));
    }

    [[nodiscard]] const std::string& domain() const noexcept { return domain_; }
    [[nodiscard]] int code() const noexcept { return code_; }
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string domain_;
    int code_;
    std::string message_;
};

}  // namespace ketro
