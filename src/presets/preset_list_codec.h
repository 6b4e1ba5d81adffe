#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/user_preset.h"

namespace ketro {

/// The JSON array of a preset list: one object per preset in list order, in the element form of
/// UserPreset::toJson. Returns none when a preset has no JSON form (a quality or watermark number
/// that is not finite). Any thread.
[[nodiscard]] std::optional<nlohmann::json> presetListJson(std::span<const UserPreset> presets);

/// The list as one compact JSON array (no indentation), as the store keeps it. Text that is not
/// valid UTF-8 is written with replacement characters instead of failing. None as presetListJson().
[[nodiscard]] std::optional<std::string> encodePresetList(std::span<const UserPreset> presets);

/// Reads a JSON array of presets strictly (UserPreset::fromJson for every element). None when the
/// bytes are not JSON (an overflowing number such as 1e400 included), not an array, or when any one
/// element fails: a list is taken whole or not at all. Any thread; never throws but std::bad_alloc.
[[nodiscard]] std::optional<std::vector<UserPreset>> decodePresetList(std::string_view bytes);

/// As decodePresetList() for an already parsed value.
[[nodiscard]] std::optional<std::vector<UserPreset>> presetListFromJson(const nlohmann::json& array);

/// Whether the preset has a JSON form (all its numbers are finite), so that storing it cannot fail.
/// Fast: nothing is encoded. Any thread.
[[nodiscard]] bool isEncodable(const UserPreset& preset);
/// Whether every preset of the list has a JSON form.
[[nodiscard]] bool isEncodable(std::span<const UserPreset> presets);

}  // namespace ketro
