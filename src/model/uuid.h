#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ketro {

/// A 128-bit universally unique identifier.
class Uuid {
  public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// The nil UUID (all zero).
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    /// A fresh random (version 4) UUID from std::random_device. Any thread.
    [[nodiscard]] static Uuid random();

    /// Parses the standard 36-character form (groups of 8, 4, 4, 4 and 12 hexadecimal digits joined
    /// by hyphens); letters may be upper- or lower-case. Anything else gives none.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

    /// The standard 36-character form with upper-case hexadecimal letters.
    [[nodiscard]] std::string uuidString() const;

    [[nodiscard]] constexpr const Bytes& bytes() const noexcept { return bytes_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    Bytes bytes_{};
};

}  // namespace ketro

template <>
struct std::hash<ketro::Uuid> {
    std::size_t operator()(const ketro::Uuid& uuid) const noexcept;
};
