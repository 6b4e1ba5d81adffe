#include "presets/preset_bundle.h"

#include <nlohmann/json.hpp>

#include "presets/preset_list_codec.h"

namespace ketro {
namespace {

constexpr const char* kPresetsKey = "presets";

}  // namespace

std::optional<std::string> PresetBundle::encode() const {
    std::optional<nlohmann::json> array = presetListJson(presets);
    if (!array) {
        return std::nullopt;
    }
    nlohmann::json bundle = nlohmann::json::object();
    bundle[kPresetsKey] = std::move(*array);
    return bundle.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<PresetBundle> PresetBundle::decode(std::string_view bytes) {
    const nlohmann::json document =
        nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    if (document.is_object()) {
        const auto member = document.find(kPresetsKey);
        if (member == document.end()) {
            return std::nullopt;
        }
        std::optional<std::vector<UserPreset>> presets = presetListFromJson(*member);
        if (!presets) {
            return std::nullopt;
        }
        return PresetBundle{std::move(*presets)};
    }
    std::optional<std::vector<UserPreset>> presets = presetListFromJson(document);
    if (!presets) {
        return std::nullopt;
    }
    return PresetBundle{std::move(*presets)};
}

}  // namespace ketro
