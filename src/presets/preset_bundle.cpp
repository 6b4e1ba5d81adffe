/*
 * Encodes preset lists as a {"presets": [...]} JSON document and decodes such files through
 * ordered checks (size, nesting by a raw scan, a non-throwing parse, preset count, per-preset
 * decoding, text lengths), each failure mapped to its own refusal.
 */
#include "presets/preset_bundle.h"

#include <nlohmann/json.hpp>

#include "presets/preset_list_codec.h"

namespace ketro {
namespace {

constexpr const char* kPresetsKey = "presets";

/// Whether arrays and objects in `json` nest deeper than `limit`, by one scan that skips strings, so
/// that a hostile file is refused before the parser builds anything.
bool nestsDeeperThan(std::string_view json, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char character : json) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
            }
            continue;
        }
        // Outside a string a quote opens one; inside, a backslash escapes the next character, so
        // \" does not close it and brackets in text are not counted.
        if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            // For example, "[[1]]" with a limit of 1 returns true at the second '['.
            if (++depth > limit) {
                return true;
            }
        } else if (character == ']' || character == '}') {
            // Malformed input may drive depth below zero; only the upper limit matters here, and
            // the parse afterwards refuses such input.
            --depth;
        }
    }
    return false;
}

PresetBundleDecoding refused(BundleRefusal why) {
    return PresetBundleDecoding{std::nullopt, why, std::nullopt};
}

}  // namespace

std::optional<std::string> PresetBundle::encode() const {
    std::optional<nlohmann::json> array = presetListJson(presets);
    if (!array) {
        return std::nullopt;
    }
    nlohmann::json bundle = nlohmann::json::object();
    bundle[kPresetsKey] = std::move(*array);
    // Indent 2; ensure_ascii is false so text stays UTF-8, and invalid UTF-8 is replaced rather
    // than thrown on.
    return bundle.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<PresetBundle> PresetBundle::decode(std::string_view bytes) {
    return decodeChecked(bytes).bundle;
}

PresetBundleDecoding PresetBundle::decodeChecked(std::string_view bytes) {
    if (bytes.size() > kMaxBundleBytes) {
        return refused(BundleRefusal::tooLarge);
    }
    if (nestsDeeperThan(bytes, kMaxBundleNesting)) {
        return refused(BundleRefusal::tooDeep);
    }
    const nlohmann::json document =
        nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return refused(BundleRefusal::notDecodable);
    }
    const nlohmann::json* array = &document;
    // An object must hold "presets"; anything else, a bare array for one, is handed on as it is.
    if (document.is_object()) {
        const auto member = document.find(kPresetsKey);
        if (member == document.end()) {
            return refused(BundleRefusal::notDecodable);
        }
        array = &*member;
    }
    // A non-array skips the count check and is left to presetListFromJson.
    if (array->is_array() && array->size() > kMaxBundlePresets) {
        return refused(BundleRefusal::tooManyPresets);
    }
    std::optional<std::vector<UserPreset>> presets = presetListFromJson(*array);
    if (!presets) {
        return refused(BundleRefusal::notDecodable);
    }
    // Texts are checked only once every preset has decoded, so a decoding failure anywhere wins
    // over an overlong text, and the first overlong one is reported.
    for (const UserPreset& preset : *presets) {
        if (std::optional<OverlongPresetText> overlong = firstOverlongText(preset)) {
            return PresetBundleDecoding{std::nullopt, BundleRefusal::textTooLong, overlong};
        }
    }
    return PresetBundleDecoding{PresetBundle{std::move(*presets)}, BundleRefusal::none, std::nullopt};
}

}  // namespace ketro
