#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The unit of a target file size. Identified by its raw string, which the pickers show.
enum class TargetSizeUnit { kb, mb };

template <>
struct EnumTable<TargetSizeUnit> {
    static constexpr std::string_view typeName = "TargetSizeUnit";
    static constexpr std::array<EnumCase<TargetSizeUnit>, 2> cases{{
        {TargetSizeUnit::kb, "KB", "KB"},
        {TargetSizeUnit::mb, "MB", "MB"},
    }};
};

}  // namespace ketro
