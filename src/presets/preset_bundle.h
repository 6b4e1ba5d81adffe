#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/user_preset.h"
#include "presets/preset_text_limits.h"

namespace ketro {

/// The most bytes an imported bundle file may have; a larger file is refused before it is read.
inline constexpr std::size_t kMaxBundleBytes = 64U * 1024U * 1024U;
/// The most presets an imported bundle may hold.
inline constexpr std::size_t kMaxBundlePresets = 10000;
/// The deepest nesting of arrays and objects an imported bundle may have (a preset needs five).
inline constexpr int kMaxBundleNesting = 64;
/// Why a bundle was not taken.
enum class BundleRefusal {
    none,            ///< it was taken
    notDecodable,    ///< not a bundle or bare array of valid presets
    tooLarge,        ///< more than kMaxBundleBytes
    tooDeep,         ///< nested deeper than kMaxBundleNesting
    tooManyPresets,  ///< more than kMaxBundlePresets
    textTooLong,     ///< a text beyond its limit (firstOverlongText())
};

/// The outcome of PresetBundle::decodeChecked(): a bundle, or why there is none.
struct PresetBundleDecoding;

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
    /// of presets. None when neither decodes; one preset that fails rejects the whole file, and so do
    /// the limits above (checked before the presets are decoded) and a preset text beyond its limit.
    [[nodiscard]] static std::optional<PresetBundle> decode(std::string_view bytes);
    /// As decode(), saying why a file is not taken. Time and memory stay linear in the size.
    [[nodiscard]] static PresetBundleDecoding decodeChecked(std::string_view bytes);
};

struct PresetBundleDecoding {
    std::optional<PresetBundle> bundle;
    BundleRefusal refusal = BundleRefusal::notDecodable;
    /// For textTooLong: the first text beyond its limit.
    std::optional<OverlongPresetText> overlong;
};

}  // namespace ketro
