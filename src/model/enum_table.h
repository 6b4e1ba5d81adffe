#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ketro {

/// One case of a persisted enumeration: the value, the raw string that is stored (JSON, settings)
/// and the text shown to the user. Display texts are never stored.
template <typename E>
struct EnumCase {
    E value;
    std::string_view raw;
    std::string_view display;
};

/// Specialised once per persisted enumeration, next to the enumeration itself, with
/// `static constexpr std::string_view typeName` and `static constexpr std::array<EnumCase<E>, N> cases`
/// listing every case in its all-cases order.
template <typename E>
struct EnumTable;

template <typename E>
concept TabledEnum = requires {
    EnumTable<E>::cases;
    EnumTable<E>::typeName;
};

/// The stored raw string of a case. Pure; any thread.
template <TabledEnum E>
[[nodiscard]] constexpr std::string_view rawValue(E value) {
    for (const auto& entry : EnumTable<E>::cases) {
        if (entry.value == value) {
            return entry.raw;
        }
    }
    return {};
}

/// The user-visible text of a case (equal to the raw string where pickers show the raw string).
template <TabledEnum E>
[[nodiscard]] constexpr std::string_view displayName(E value) {
    for (const auto& entry : EnumTable<E>::cases) {
        if (entry.value == value) {
            return entry.display;
        }
    }
    return {};
}

/// The case whose raw string equals `text` exactly (case-sensitive, no trimming), or none.
template <TabledEnum E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& entry : EnumTable<E>::cases) {
        if (entry.raw == text) {
            return entry.value;
        }
    }
    return std::nullopt;
}

/// Every case in all-cases (table) order.
template <TabledEnum E>
[[nodiscard]] constexpr auto allCases() {
    constexpr auto& cases = EnumTable<E>::cases;
    std::array<E, cases.size()> values{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        values[i] = cases[i].value;
    }
    return values;
}

}  // namespace ketro
