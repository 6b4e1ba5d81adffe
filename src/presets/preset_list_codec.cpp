#include "presets/preset_list_codec.h"

#include <algorithm>
#include <cmath>

#include "model/decoding_error.h"

namespace ketro {

std::optional<nlohmann::json> presetListJson(std::span<const UserPreset> presets) {
    nlohmann::json array = nlohmann::json::array();
    try {
        for (const UserPreset& preset : presets) {
            array.push_back(preset.toJson());
        }
    } catch (const EncodingError&) {
        return std::nullopt;
    }
    return array;
}

std::optional<std::string> encodePresetList(std::span<const UserPreset> presets) {
    const std::optional<nlohmann::json> array = presetListJson(presets);
    if (!array) {
        return std::nullopt;
    }
    return array->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<UserPreset>> presetListFromJson(const nlohmann::json& array) {
    if (!array.is_array()) {
        return std::nullopt;
    }
    std::vector<UserPreset> presets;
    presets.reserve(array.size());
    try {
        for (std::size_t index = 0; index < array.size(); ++index) {
            presets.push_back(UserPreset::fromJson(array[index], "Index " + std::to_string(index)));
        }
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return presets;
}

std::optional<std::vector<UserPreset>> decodePresetList(std::string_view bytes) {
    // Without exceptions the parser gives a discarded value for anything that is not JSON, also for
    // a number too large for a double, which it refuses instead of turning it into infinity.
    const nlohmann::json document =
        nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return presetListFromJson(document);
}

bool isEncodable(const UserPreset& preset) {
    // A number that is not finite is the one value without a JSON form (UserPreset::toJson); checked
    // without encoding, since a list of the largest size takes a second to encode.
    if (!std::isfinite(preset.jpegQuality)) {
        return false;
    }
    if (const std::optional<WatermarkSettings>& mark = preset.watermark) {
        for (const double value :
             {mark->fontSizePercent, mark->colorR, mark->colorG, mark->colorB, mark->opacity,
              mark->offsetXPercent, mark->offsetYPercent, mark->imageSizePercent}) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return true;
}

bool isEncodable(std::span<const UserPreset> presets) {
    return std::all_of(presets.begin(), presets.end(),
                       [](const UserPreset& preset) { return isEncodable(preset); });
}

}  // namespace ketro
