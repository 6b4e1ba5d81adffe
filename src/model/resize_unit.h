#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The unit of the resize edges. Identified by its raw string, which the pickers show.
enum class ResizeUnit { pixels, cm, inch };

template <>
struct EnumTable<ResizeUnit> {
    static constexpr std::string_view typeName = "ResizeUnit";
    static constexpr std::array<EnumCase<ResizeUnit>, 3> cases{{
        {ResizeUnit::pixels, "pixels", "pixels"},
        {ResizeUnit::cm, "cm", "cm"},
        {ResizeUnit::inch, "inch", "inch"},
    }};
};

}  // namespace ketro
