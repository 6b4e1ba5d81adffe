#pragma once

#include <exception>
#include <string>

namespace ketro {

/// The error thrown by decoders, encoders and processing steps. Workers catch it and show
/// `description()` as the item's failure text or the file's failure line.
class ConversionError final : public std::exception {
  public:
    /// Cases in declaration order; the code of a case is its position.
    enum class Kind { writeFailed = 0, notImplemented = 1, unsupportedFormat = 2, readFailed = 3 };

    static ConversionError writeFailed(std::string message) {
        return ConversionError(Kind::writeFailed, std::move(message));
    }
    static ConversionError readFailed() { return ConversionError(Kind::readFailed, {}); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] int code() const noexcept { return static_cast<int>(kind_); }
    /// The message of `writeFailed`; empty for the other cases.
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    /// What the user sees: the message of `writeFailed`, the generic text naming the domain and
    /// the code for the other cases.
    [[nodiscard]] const std::string& description() const noexcept { return description_; }
    [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

    /// The error domain, shown in the generic description.
    static constexpr const char* domain = "Ketro_Convert.ConversionError";

  private:
    ConversionError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace ketro
