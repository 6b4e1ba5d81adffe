#pragma once

#include <exception>
#include <string>

namespace ketro {

/// The error of a codec wrapper class (JPEGWriter, TIFFProcessor, JXLWriter, WebPAVIFWriter ...):
/// the wrapper's domain, an integer code and the message that the user sees. Encoders pass it on
/// unchanged; workers show `message()`.
class CodecError final : public std::exception {
  public:
    CodecError(std::string domain, int code, std::string message)
        : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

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
