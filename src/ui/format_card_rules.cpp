/*
 * Works out, without touching any widget, what the format card shows for one format: the encoding
 * section's label and control, which switches and pickers are enabled, the bit-depth hint, and the
 * colour menu. The colour menu's keys round-trip. colorMenuEntries() builds keys of the same form
 * that profileSelectionKey() makes for the current choice, so the stored choice can be matched to
 * a menu entry. parseProfileSelectionKey() turns a chosen key back into a profile and an optional
 * id. Store entries carry an "rgb:" or "cmyk:" prefix; built-in profiles use their raw string.
 */
#include "ui/format_card_rules.h"

#include <string_view>

#include "model/enum_table.h"

namespace ketro {
namespace {

constexpr std::string_view kBundledSuffix = " — bundled";

std::string withoutBundledSuffix(std::string name) {
    // Every occurrence is removed, not only the last. The search resumes at the erase position
    // because the text after it shifts left, so "Coated — bundled" becomes "Coated".
    for (auto at = name.find(kBundledSuffix); at != std::string::npos; at = name.find(kBundledSuffix, at)) {
        name.erase(at, kBundledSuffix.size());
    }
    return name;
}

bool hasLosslessSwitch(OutputFormat format) {
    return outputFormatModelFacts(format).hasLosslessSwitch;
}

}  // namespace

FormatCardRules formatCardRules(OutputFormat format, bool lossless, bool targetSizeEnabled) {
    FormatCardRules rules;
    // TIFF is tested before the quality rule, so a TIFF format always gets the compression picker,
    // whatever settingsShowQuality() says for it.
    const bool isTiff = format == OutputFormat::tiff8 || format == OutputFormat::tiff16;
    const bool showsQuality = settingsShowQuality(format, lossless);
    if (isTiff) {
        rules.sectionLabel = "Compression";
        rules.encoding = EncodingControl::compression;
    } else if (showsQuality) {
        rules.sectionLabel = "Quality";
        // A target size replaces the slider with fixed text, but the section keeps the "Quality"
        // label.
        if (targetSizeEnabled) {
            rules.encoding = EncodingControl::targetSizeText;
            rules.encodingText = "Controlled by target size";
        } else {
            rules.encoding = EncodingControl::qualitySlider;
        }
    } else {
        rules.sectionLabel = "Encoding";
        rules.encoding = EncodingControl::losslessText;
        rules.encodingText = format == OutputFormat::png ? "Lossless (PNG is always lossless)" : "Lossless";
    }
    rules.losslessEnabled = hasLosslessSwitch(format);
    rules.progressiveEnabled = format == OutputFormat::jpeg;
    rules.colorDetailEnabled = format == OutputFormat::jpeg;
    rules.colorDetailTextShown = format == OutputFormat::jpeg;
    // bitDepthText below stays empty for every format other than PNG and JXL, which means no hint
    // is shown.
    rules.bitDepthEnabled = outputFormatModelFacts(format).hasBitDepthChoice;
    rules.bitDepthFromJxlForce8 = format == OutputFormat::jxl;
    if (format == OutputFormat::png) {
        rules.bitDepthText =
            "16-bit preserves smooth gradients from RAW — much larger & slower. Use TIFF16 for editing "
            "masters.";
    } else if (format == OutputFormat::jxl) {
        rules.bitDepthText =
            "JXL keeps the source bit depth (16-bit RAW → 16-bit). Choose 8-bit to force a smaller file.";
    }
    rules.cmykOffered = supportsCMYK(format);
    return rules;
}

std::vector<OutputColorProfile> standardOutputProfiles() {
    std::vector<OutputColorProfile> result;
    for (const auto& entry : EnumTable<OutputColorProfile>::cases) {
        // These two are left out because the menu reaches them only through store entries with
        // prefixed keys, which carry the profile id.
        if (entry.value != OutputColorProfile::cmyk && entry.value != OutputColorProfile::customRGB) {
            result.push_back(entry.value);
        }
    }
    return result;
}

std::vector<ColorMenuEntry> colorMenuEntries(const std::vector<CMYKProfileRef>& profiles,
                                             OutputFormat format) {
    std::vector<ColorMenuEntry> entries;
    for (const OutputColorProfile profile : standardOutputProfiles()) {
        entries.push_back({std::string(rawValue(profile)), std::string(displayName(profile))});
    }
    for (const auto& profile : profiles) {
        // RGB store entries are listed for every format; only the CMYK entries below depend on
        // supportsCMYK().
        if (profile.space == OutputProfileSpace::rgb) {
            entries.push_back({"rgb:" + profile.id, "RGB · " + withoutBundledSuffix(profile.name)});
        }
    }
    if (supportsCMYK(format)) {
        for (const auto& profile : profiles) {
            if (profile.space == OutputProfileSpace::cmyk) {
                entries.push_back({"cmyk:" + profile.id, "CMYK · " + withoutBundledSuffix(profile.name)});
            }
        }
    }
    return entries;
}

std::string profileSelectionKey(OutputColorProfile profile, const std::string& cmykProfileID,
                                const std::string& customRGBProfileID) {
    // For example, cmyk with the id "bundled.swop" gives "cmyk:bundled.swop", which is the same
    // key colorMenuEntries() gives that store entry.
    switch (profile) {
        case OutputColorProfile::customRGB:
            return "rgb:" + customRGBProfileID;
        case OutputColorProfile::cmyk:
            return "cmyk:" + cmykProfileID;
        default:
            return std::string(rawValue(profile));
    }
}

ProfileSelection parseProfileSelectionKey(const std::string& key) {
    if (key.starts_with("cmyk:")) {
        // 5 and 4 are the lengths of "cmyk:" and "rgb:". A bare prefix still returns a set but
        // empty id, so "rgb:" yields customRGB with "".
        return {OutputColorProfile::cmyk, key.substr(5)};
    }
    if (key.starts_with("rgb:")) {
        return {OutputColorProfile::customRGB, key.substr(4)};
    }
    // An unknown raw string falls back to original with no id rather than failing.
    return {fromRawValue<OutputColorProfile>(key).value_or(OutputColorProfile::original), std::nullopt};
}

std::string profileDescription(OutputColorProfile profile) {
    switch (profile) {
        case OutputColorProfile::original:
            return "Keeps the file's embedded profile (sRGB if none).";
        case OutputColorProfile::sRGB:
            return "Universal — web, sharing, most displays.";
        case OutputColorProfile::displayP3:
            return "Wide gamut — modern Apple displays.";
        case OutputColorProfile::adobeRGB:
            return "Wide gamut — print & prepress workflows.";
        case OutputColorProfile::dciP3:
            return "Cinema / digital projection.";
        case OutputColorProfile::proPhotoRGB:
            return "Widest gamut — 16-bit archival masters.";
        case OutputColorProfile::cmyk:
            return "CMYK print separation — JPEG/TIFF only.";
        case OutputColorProfile::customRGB:
            return "Custom RGB printer/paper profile (inkjet, lab).";
    }
    // This is reached only for a value outside the listed cases, and it returns an empty
    // description.
    return {};
}

}  // namespace ketro
