/*
 * Converts watermark settings to and from JSON and hashes them. toJson always writes every field
 * except the logo. It checks each double for finiteness under a path made by joining the caller's
 * path with the key. fromJson reads the same keys strictly through JsonObjectReader and decodes
 * the logo from Base64 text. The hash mixes the fields in declaration order.
 */
#include "model/watermark_settings.h"

#include <string_view>

#include "model/base64.h"
#include "model/hash_combine.h"
#include "model/json_object_reader.h"

namespace ketro {

nlohmann::json WatermarkSettings::toJson(const std::string& codingPath) const {
    // Every double goes through finiteJsonNumber with the joined path, so a NaN opacity is
    // reported under the caller's path plus "opacity".
    const auto number = [&codingPath](double value, std::string_view key) {
        return finiteJsonNumber(value, joinCodingPath(codingPath, key));
    };
    nlohmann::json object{
        {"isEnabled", isEnabled},
        {"mode", rawValue(mode)},
        {"text", text},
        {"fontName", fontName},
        {"fontSizePercent", number(fontSizePercent, "fontSizePercent")},
        {"colorR", number(colorR, "colorR")},
        {"colorG", number(colorG, "colorG")},
        {"colorB", number(colorB, "colorB")},
        {"opacity", number(opacity, "opacity")},
        {"position", rawValue(position)},
        {"logoPosition", rawValue(logoPosition)},
        {"offsetXPercent", number(offsetXPercent, "offsetXPercent")},
        {"offsetYPercent", number(offsetYPercent, "offsetYPercent")},
        {"imageSizePercent", number(imageSizePercent, "imageSizePercent")},
        {"blendMode", rawValue(blendMode)},
        {"removeBackground", removeBackground},
    };
    // The logo is stored as Base64 text; an empty but present logo still writes the key, holding
    // empty text.
    if (imageData) {
        object["imageData"] = base64Encode(*imageData);
    }
    return object;
}

// Reads the required keys in declaration order; the first missing or mistyped key throws, and no
// partial settings are returned.
WatermarkSettings WatermarkSettings::fromJson(const nlohmann::json& object, const std::string& codingPath) {
    const JsonObjectReader reader(object, codingPath);
    WatermarkSettings settings;
    settings.isEnabled = reader.boolean("isEnabled");
    settings.mode = reader.enumeration<WatermarkMode>("mode");
    settings.text = reader.string("text");
    settings.fontName = reader.string("fontName");
    settings.fontSizePercent = reader.number("fontSizePercent");
    settings.colorR = reader.number("colorR");
    settings.colorG = reader.number("colorG");
    settings.colorB = reader.number("colorB");
    settings.opacity = reader.number("opacity");
    settings.position = reader.enumeration<WatermarkPosition>("position");
    settings.logoPosition = reader.enumeration<WatermarkPosition>("logoPosition");
    settings.offsetXPercent = reader.number("offsetXPercent");
    settings.offsetYPercent = reader.number("offsetYPercent");
    // A missing logo key leaves imageData absent. Text that is not valid Base64 throws
    // dataCorrupted at the imageData path; the logo is not silently dropped.
    if (const auto encoded = reader.optionalString("imageData")) {
        auto bytes = base64Decode(*encoded);
        if (!bytes) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf("imageData"),
                                "Encountered Data is not valid Base64.");
        }
        settings.imageData = std::move(*bytes);
    }
    settings.imageSizePercent = reader.number("imageSizePercent");
    settings.blendMode = reader.enumeration<WatermarkBlendMode>("blendMode");
    settings.removeBackground = reader.boolean("removeBackground");
    return settings;
}

}  // namespace ketro

// Combines fields in declaration order into a seed starting at 0; every double goes through
// hashCombineDouble.
std::size_t std::hash<ketro::WatermarkSettings>::operator()(
    const ketro::WatermarkSettings& settings) const noexcept {
    std::size_t seed = 0;
    ketro::hashCombine(seed, settings.isEnabled);
    ketro::hashCombine(seed, settings.mode);
    ketro::hashCombine(seed, settings.text);
    ketro::hashCombine(seed, settings.fontName);
    ketro::hashCombineDouble(seed, settings.fontSizePercent);
    ketro::hashCombineDouble(seed, settings.colorR);
    ketro::hashCombineDouble(seed, settings.colorG);
    ketro::hashCombineDouble(seed, settings.colorB);
    ketro::hashCombineDouble(seed, settings.opacity);
    ketro::hashCombine(seed, settings.position);
    ketro::hashCombine(seed, settings.logoPosition);
    ketro::hashCombineDouble(seed, settings.offsetXPercent);
    ketro::hashCombineDouble(seed, settings.offsetYPercent);
    // Presence first, then the logo bytes viewed as one string, so no logo and an empty logo feed
    // different sequences.
    ketro::hashCombine(seed, settings.imageData.has_value());
    if (settings.imageData) {
        const std::string_view bytes(reinterpret_cast<const char*>(settings.imageData->data()),
                                     settings.imageData->size());
        ketro::hashCombine(seed, bytes);
    }
    ketro::hashCombineDouble(seed, settings.imageSizePercent);
    ketro::hashCombine(seed, settings.blendMode);
    ketro::hashCombine(seed, settings.removeBackground);
    return seed;
}
