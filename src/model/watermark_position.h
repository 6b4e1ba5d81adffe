/*
 * Names the nine watermark anchor points and gives each a pair of raw strings in the enum table;
 * the watermark settings store both the text anchor and the logo anchor with these strings.
 */
#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The nine watermark anchors, row by row (top, middle, bottom), left to right within a row.
enum class WatermarkPosition {
    topLeft,
    topCenter,
    topRight,
    middleLeft,
    center,
    middleRight,
    bottomLeft,
    bottomCenter,
    bottomRight
};

template <>
struct EnumTable<WatermarkPosition> {
    static constexpr std::string_view typeName = "WatermarkPosition";
    // Cases follow the enumerator order, top row first, and each raw string repeats the
    // enumerator's own name.
    static constexpr std::array<EnumCase<WatermarkPosition>, 9> cases{{
        {WatermarkPosition::topLeft, "topLeft", "topLeft"},
        {WatermarkPosition::topCenter, "topCenter", "topCenter"},
        {WatermarkPosition::topRight, "topRight", "topRight"},
        {WatermarkPosition::middleLeft, "middleLeft", "middleLeft"},
        {WatermarkPosition::center, "center", "center"},
        {WatermarkPosition::middleRight, "middleRight", "middleRight"},
        {WatermarkPosition::bottomLeft, "bottomLeft", "bottomLeft"},
        {WatermarkPosition::bottomCenter, "bottomCenter", "bottomCenter"},
        {WatermarkPosition::bottomRight, "bottomRight", "bottomRight"},
    }};
};

}  // namespace ketro
