#pragma once

#include <array>
#include <string_view>

#include "model/enum_table.h"

namespace ketro {

/// The three built-in presets of the "Convert with Preset" action, stored by raw value
/// ("for_web"). They have nothing to do with the user presets of the preset bar.
enum class PresetAppEnum { forWeb, bestQuality, saveSpace };

template <>
struct EnumTable<PresetAppEnum> {
    static constexpr std::string_view typeName = "PresetAppEnum";
    static constexpr std::array<EnumCase<PresetAppEnum>, 3> cases{{
        {PresetAppEnum::forWeb, "for_web", "For Web"},
        {PresetAppEnum::bestQuality, "best_quality", "Best Quality"},
        {PresetAppEnum::saveSpace, "save_space", "Save Space"},
    }};
};

/// The name of the list itself.
inline constexpr std::string_view kPresetListName = "Preset";

}  // namespace ketro
