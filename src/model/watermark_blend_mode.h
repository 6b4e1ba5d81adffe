/*
 * Gives each watermark blend mode a pair of raw strings in the enum table, which the watermark
 * settings' JSON encoding and decoding use by name.
 */
#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// How the watermark is combined with the image.
enum class WatermarkBlendMode { normal, screen, multiply };

template <>
struct EnumTable<WatermarkBlendMode> {
    static constexpr std::string_view typeName = "WatermarkBlendMode";
    static constexpr std::array<EnumCase<WatermarkBlendMode>, 3> cases{{
        {WatermarkBlendMode::normal, "normal", "normal"},
        {WatermarkBlendMode::screen, "screen", "screen"},
        {WatermarkBlendMode::multiply, "multiply", "multiply"},
    }};
};

}  // namespace ketro
