#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/user_preset.h"

namespace ketro {

/// The root of a preset bundle file: {"presets": [...]}, one object per preset in the element form
/// of UserPreset. Pins and the suggestions switch are not part of it. Any thread.
struct PresetBundle {
    /// The proposed name of an exported bundle file.
    static constexpr std::string_view kDefaultFileName = "Ketro Presets.json";

    std::vector<UserPreset> presets;

    /// The file's bytes: pretty-printed UTF-8 JSON, presets in list order; text that is not valid
    /// UTF-8 gets replacement characters. None when a preset has no JSON form (a number that is not
    /// finite).
    [[nodiscard]] std::optional<std::string> encode() const;

    /// Reads a bundle object (members other than "presets" ignored) or, failing that, a bare array
    /// of presets. None when neither decodes; one preset that fails rejects the whole file.
    [[nodiscard]] static std::optional<PresetBundle> decode(std::string_view bytes);
};

}  // namespace ketro
