#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace ketro {

/// The whole number a number field holds: optional surrounding blanks, an optional sign and decimal
/// digits. A number beyond the range of std::int64_t is clamped to it; any other text gives none
/// (the field's property keeps its value). Pure.
[[nodiscard]] std::optional<std::int64_t> parseWholeNumber(const QString& text);

/// The short edge linked to a committed long edge: `longEdge` ÷ `ratio`, truncated toward zero and
/// clamped to the range of std::int64_t; none while the ratio is not greater than 0 (no ratio known).
[[nodiscard]] std::optional<std::int64_t> shortEdgeFor(std::int64_t longEdge, double ratio);

/// The long edge linked to a committed short edge: `shortEdge` × `ratio`, truncated and clamped
/// likewise; none while the ratio is not greater than 0.
[[nodiscard]] std::optional<std::int64_t> longEdgeFor(std::int64_t shortEdge, double ratio);

}  // namespace ketro
