/*
 * Converts a saved preset to and from its JSON object, builds its one-line summary and hashes it.
 * toJson and fromJson go key for key over the same names. Required fields are always written and
 * must always be read. Optional fields are written only when present, and they come back as absent
 * when their key is missing. The nested watermark and metadata objects are passed to their own
 * toJson and fromJson. fromJson also gives each nested reader the path of its key, so its errors
 * name that key. The hash walks the fields in declaration order and mixes in an optional's
 * presence before its value.
 */
#include "model/user_preset.h"

#include <string_view>

#include "model/hash_combine.h"
#include "model/json_object_reader.h"
#include "model/number_format.h"

namespace ketro {

namespace {

using Json = nlohmann::json;

// Label placed after the long-edge number in summaryText: 2048 with pixels gives "2048px", with cm
// "2048cm".
std::string_view resizeUnitSuffix(ResizeUnit unit) {
    switch (unit) {
        case ResizeUnit::pixels:
            return "px";
        case ResizeUnit::cm:
            return "cm";
        case ResizeUnit::inch:
            return "inch";
    }
    // Reached only for a value outside the three enumerators; the label is then empty.
    return {};
}

// Writes the key only when the optional holds a value, so an absent setting is left out of the
// object rather than written as null.
template <typename T>
void putIfPresent(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

// Mixes in the presence flag before the value, so an absent optional contributes only the flag and
// a present one contributes the flag and then its value.
template <typename T>
void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    ketro::hashCombine(seed, value.has_value());
    if (value) {
        ketro::hashCombine(seed, *value);
    }
}

}  // namespace

// Builds every required key in one initializer. jpegQuality is the only double among them, and
// finiteJsonNumber checks it under its key name before anything else is added.
Json UserPreset::toJson() const {
    Json object{
        {"id", id.uuidString()},
        {"name", name},
        {"icon", icon},
        {"format", rawValue(format)},
        {"jpegQuality", finiteJsonNumber(jpegQuality, "jpegQuality")},
        {"tiffBitDepth", tiffBitDepth},
        {"tiffCompression", rawValue(tiffCompression)},
        {"dpiEnabled", dpiEnabled},
        {"dpiValue", dpiValue},
        {"resizeEnabled", resizeEnabled},
        {"resizeLongEdge", resizeLongEdge},
        {"resizeShortEdge", resizeShortEdge},
        {"resizeUnit", rawValue(resizeUnit)},
        {"targetSizeEnabled", targetSizeEnabled},
        {"targetSizeValue", targetSizeValue},
        {"targetSizeUnit", rawValue(targetSizeUnit)},
        {"colorProfile", rawValue(colorProfile)},
    };
    putIfPresent(object, "lossless", lossless);
    putIfPresent(object, "progressive", progressive);
    putIfPresent(object, "matchCameraLook", matchCameraLook);
    putIfPresent(object, "jpegChroma444", jpegChroma444);
    putIfPresent(object, "pngHighBitDepth", pngHighBitDepth);
    putIfPresent(object, "jxlForce8", jxlForce8);
    putIfPresent(object, "cmykProfileID", cmykProfileID);
    putIfPresent(object, "cmykRelativeColorimetric", cmykRelativeColorimetric);
    putIfPresent(object, "customRGBProfileID", customRGBProfileID);
    // The watermark gets "watermark" as its coding path, so a non-finite number inside it is
    // reported under that key; metadata is given no path.
    if (watermark) {
        object["watermark"] = watermark->toJson("watermark");
    }
    if (metadata) {
        object["metadata"] = metadata->toJson();
    }
    putIfPresent(object, "customTemplateEnabled", customTemplateEnabled);
    putIfPresent(object, "customTemplate", customTemplate);
    putIfPresent(object, "enabledTokenKeys", enabledTokenKeys);
    putIfPresent(object, "outputFolderPath", outputFolderPath);
    return object;
}

// Reads the required keys in a fixed order, and the first one that is missing or of the wrong type
// throws, so no partly filled preset is ever returned. The optional readers give none for a
// missing key and throw only on a wrong type.
UserPreset UserPreset::fromJson(const Json& object, const std::string& codingPath) {
    const JsonObjectReader reader(object, codingPath);
    UserPreset preset;
    preset.id = reader.uuid("id");
    preset.name = reader.string("name");
    preset.icon = reader.string("icon");
    preset.format = reader.enumeration<OutputFormat>("format");
    preset.jpegQuality = reader.number("jpegQuality");
    preset.tiffBitDepth = reader.integer("tiffBitDepth");
    preset.tiffCompression = reader.enumeration<TIFFCompression>("tiffCompression");
    preset.dpiEnabled = reader.boolean("dpiEnabled");
    preset.dpiValue = reader.integer("dpiValue");
    preset.resizeEnabled = reader.boolean("resizeEnabled");
    preset.resizeLongEdge = reader.integer("resizeLongEdge");
    preset.resizeShortEdge = reader.integer("resizeShortEdge");
    preset.resizeUnit = reader.enumeration<ResizeUnit>("resizeUnit");
    preset.targetSizeEnabled = reader.boolean("targetSizeEnabled");
    preset.targetSizeValue = reader.integer("targetSizeValue");
    preset.targetSizeUnit = reader.enumeration<TargetSizeUnit>("targetSizeUnit");
    preset.colorProfile = reader.enumeration<OutputColorProfile>("colorProfile");

    preset.lossless = reader.optionalBoolean("lossless");
    preset.progressive = reader.optionalBoolean("progressive");
    preset.matchCameraLook = reader.optionalBoolean("matchCameraLook");
    preset.jpegChroma444 = reader.optionalBoolean("jpegChroma444");
    preset.pngHighBitDepth = reader.optionalBoolean("pngHighBitDepth");
    preset.jxlForce8 = reader.optionalBoolean("jxlForce8");
    preset.cmykProfileID = reader.optionalString("cmykProfileID");
    preset.cmykRelativeColorimetric = reader.optionalBoolean("cmykRelativeColorimetric");
    preset.customRGBProfileID = reader.optionalString("customRGBProfileID");
    // optionalValue gives a pointer only when the key is there; the nested decoder receives this
    // key's path so its own errors name it.
    if (const Json* value = reader.optionalValue("watermark")) {
        preset.watermark = WatermarkSettings::fromJson(*value, reader.pathOf("watermark"));
    }
    if (const Json* value = reader.optionalValue("metadata")) {
        preset.metadata = MetadataSettings::fromJson(*value, reader.pathOf("metadata"));
    }
    preset.customTemplateEnabled = reader.optionalBoolean("customTemplateEnabled");
    preset.customTemplate = reader.optionalString("customTemplate");
    // Decoded by hand. The value must be an array, and each element must be a string, checked with
    // an indexed path: a bad third element is reported at the key's path followed by "[2]".
    if (const Json* value = reader.optionalValue("enabledTokenKeys")) {
        const std::string path = reader.pathOf("enabledTokenKeys");
        if (!value->is_array()) {
            throw DecodingError(DecodingError::Kind::typeMismatch, path,
                                "Expected to decode Array<String> but found another type instead.");
        }
        std::vector<std::string> keys;
        keys.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            keys.push_back(JsonObjectReader::stringValue(
                (*value)[i], path + "[" + formatInteger(static_cast<std::int64_t>(i)) + "]"));
        }
        preset.enabledTokenKeys = std::move(keys);
    }
    preset.outputFolderPath = reader.optionalString("outputFolderPath");
    return preset;
}

// Starts with the short format label and then appends each piece that applies, in a fixed order:
// quality, long edge, dpi and target size, each after the separator. Example: a format that shows
// quality, at 85, with resizing on at 2048 pixels and dpi off gives the label, then " · 85%", then
// " · 2048px".
std::string UserPreset::summaryText() const {
    // A space, a middle dot (U+00B7), then a space.
    static constexpr std::string_view kSeparator = " \u00B7 ";
    std::string text(shortFormatLabel(format));
    const auto append = [&text](const std::string& piece) {
        text += kSeparator;
        text += piece;
    };
    // Quality is shown only for formats whose model facts ask for it. When truncatedInt64 gives
    // none, only this piece is dropped and the rest of the summary still follows.
    if (outputFormatModelFacts(format).presetShowsQuality) {
        if (const auto quality = truncatedInt64(jpegQuality)) {
            append(formatInteger(*quality) + "%");
        }
    }
    // A long edge of zero or less is left out even with resizing on; the short edge is never
    // shown.
    if (resizeEnabled && resizeLongEdge > 0) {
        append(formatInteger(resizeLongEdge) + std::string(resizeUnitSuffix(resizeUnit)));
    }
    // Shown whenever dpi is enabled, even with a value of 0.
    if (dpiEnabled) {
        append(formatInteger(dpiValue) + " dpi");
    }
    if (targetSizeEnabled) {
        // U+2264 is the less-than-or-equal sign, followed by the value, a space and the unit's raw
        // string.
        append("\u2264" + formatInteger(targetSizeValue) + " " + std::string(rawValue(targetSizeUnit)));
    }
    return text;
}

}  // namespace ketro

// Combines every field in declaration order into one seed, starting from 0. jpegQuality goes
// through hashCombineDouble, and each optional goes through hashOptional, except the token key
// list.
std::size_t std::hash<ketro::UserPreset>::operator()(const ketro::UserPreset& preset) const noexcept {
    using ketro::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, preset.id);
    hashCombine(seed, preset.name);
    hashCombine(seed, preset.icon);
    hashCombine(seed, preset.format);
    ketro::hashCombineDouble(seed, preset.jpegQuality);
    hashCombine(seed, preset.tiffBitDepth);
    hashCombine(seed, preset.tiffCompression);
    hashCombine(seed, preset.dpiEnabled);
    hashCombine(seed, preset.dpiValue);
    hashCombine(seed, preset.resizeEnabled);
    hashCombine(seed, preset.resizeLongEdge);
    hashCombine(seed, preset.resizeShortEdge);
    hashCombine(seed, preset.resizeUnit);
    hashCombine(seed, preset.targetSizeEnabled);
    hashCombine(seed, preset.targetSizeValue);
    hashCombine(seed, preset.targetSizeUnit);
    hashCombine(seed, preset.colorProfile);
    ketro::hashOptional(seed, preset.lossless);
    ketro::hashOptional(seed, preset.progressive);
    ketro::hashOptional(seed, preset.matchCameraLook);
    ketro::hashOptional(seed, preset.jpegChroma444);
    ketro::hashOptional(seed, preset.pngHighBitDepth);
    ketro::hashOptional(seed, preset.jxlForce8);
    ketro::hashOptional(seed, preset.cmykProfileID);
    ketro::hashOptional(seed, preset.cmykRelativeColorimetric);
    ketro::hashOptional(seed, preset.customRGBProfileID);
    ketro::hashOptional(seed, preset.watermark);
    ketro::hashOptional(seed, preset.metadata);
    ketro::hashOptional(seed, preset.customTemplateEnabled);
    ketro::hashOptional(seed, preset.customTemplate);
    // The key list is hashed by presence, then element count, then each key, so ["a","b"] and
    // ["ab"] feed different counts (2 and 1) before their strings.
    hashCombine(seed, preset.enabledTokenKeys.has_value());
    if (preset.enabledTokenKeys) {
        hashCombine(seed, preset.enabledTokenKeys->size());
        for (const std::string& key : *preset.enabledTokenKeys) {
            hashCombine(seed, key);
        }
    }
    ketro::hashOptional(seed, preset.outputFolderPath);
    return seed;
}
