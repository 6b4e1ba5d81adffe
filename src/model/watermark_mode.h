#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// What the watermark draws: the text, the logo or both.
enum class WatermarkMode { text, image, both };

template <>
struct EnumTable<WatermarkMode> {
    static constexpr std::string_view typeName = "WatermarkMode";
    static constexpr std::array<EnumCase<WatermarkMode>, 3> cases{{
        {WatermarkMode::text, "text", "text"},
        {WatermarkMode::image, "image", "image"},
        {WatermarkMode::both, "both", "both"},
    }};
};

}  // namespace ketro
