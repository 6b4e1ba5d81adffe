#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace ketro {

/// Where a queued item stands in the current or last run. Only `failed` carries a message (the
/// error's description); two `failed` values are equal only when their messages are equal.
class ConversionStatus {
  public:
    enum class Kind { pending, converting, done, failed };

    /// `pending`.
    ConversionStatus() = default;

    [[nodiscard]] static ConversionStatus pending() { return ConversionStatus(Kind::pending, {}); }
    [[nodiscard]] static ConversionStatus converting() { return ConversionStatus(Kind::converting, {}); }
    [[nodiscard]] static ConversionStatus done() { return ConversionStatus(Kind::done, {}); }
    [[nodiscard]] static ConversionStatus failed(std::string message) {
        return ConversionStatus(Kind::failed, std::move(message));
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// The failure message; empty for every other case.
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

    friend bool operator==(const ConversionStatus&, const ConversionStatus&) = default;

  private:
    ConversionStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::pending;
    std::string message_;
};

}  // namespace ketro

template <>
struct std::hash<ketro::ConversionStatus> {
    std::size_t operator()(const ketro::ConversionStatus& status) const noexcept;
};
