/*
 * Copies settings between OutputSettings and UserPreset in both directions. presetFromSettings
 * fills the preset from the settings. settingsWithPresetApplied overwrites a copy of the current
 * settings from the preset. Each optional preset field there falls back to off, keeps the current
 * value or applies only when present. Profile ids also go through presetProfileIDApplies, which
 * asks the caller's ProfileIDCheck.
 */
#include "model/preset_settings.h"

#include <utility>

namespace ketro {

UserPreset presetFromSettings(const OutputSettings& settings, std::string name, std::string icon) {
    UserPreset preset;
    preset.name = std::move(name);
    preset.icon = std::move(icon);
    preset.format = settings.format;
    preset.jpegQuality = settings.jpegQuality;
    preset.tiffBitDepth = settings.tiffBitDepth;
    preset.tiffCompression = settings.tiffCompression;
    preset.dpiEnabled = settings.dpiEnabled;
    preset.dpiValue = settings.dpiValue;
    preset.resizeEnabled = settings.resizeEnabled;
    preset.resizeLongEdge = settings.resizeLongEdge;
    preset.resizeShortEdge = settings.resizeShortEdge;
    preset.resizeUnit = settings.resizeUnit;
    preset.targetSizeEnabled = settings.targetSizeEnabled;
    // The preset stores the whole number, so a fractional 1.5 becomes 1 here and NaN becomes 0.
    preset.targetSizeValue = settings.targetSizeWholeValue();
    preset.targetSizeUnit = settings.targetSizeUnit;
    preset.colorProfile = settings.colorProfile;
    preset.lossless = settings.lossless;
    preset.progressive = settings.progressive;
    preset.matchCameraLook = settings.matchCameraLook;
    preset.jpegChroma444 = settings.jpegChroma444;
    preset.pngHighBitDepth = settings.pngHighBitDepth;
    preset.jxlForce8 = settings.jxlForce8;
    preset.cmykProfileID = settings.cmykProfileID;
    preset.cmykRelativeColorimetric = settings.cmykRelativeColorimetric;
    preset.customRGBProfileID = settings.customRGBProfileID;
    preset.watermark = settings.watermark;
    preset.metadata = settings.metadata;
    return preset;
}

bool presetProfileIDApplies(const std::optional<std::string>& profileID,
                            const ProfileIDCheck& isKnownProfileID) {
    // Tests presence before dereferencing, and tests the std::function before calling it, because
    // calling an empty one throws std::bad_function_call.
    return profileID && isKnownProfileID && isKnownProfileID(*profileID);
}

OutputSettings settingsWithPresetApplied(OutputSettings current, const UserPreset& preset,
                                         const ProfileIDCheck& isKnownProfileID) {
    // `current` is a copy, so the caller's settings stay untouched, and fields not assigned below,
    // such as outputFolder, keep their values.
    OutputSettings& s = current;
    s.format = preset.format;
    s.jpegQuality = preset.jpegQuality;
    s.tiffBitDepth = preset.tiffBitDepth;
    s.tiffCompression = preset.tiffCompression;
    s.dpiEnabled = preset.dpiEnabled;
    s.dpiValue = preset.dpiValue;
    s.resizeEnabled = preset.resizeEnabled;
    s.resizeLongEdge = preset.resizeLongEdge;
    s.resizeShortEdge = preset.resizeShortEdge;
    s.resizeUnit = preset.resizeUnit;
    s.targetSizeEnabled = preset.targetSizeEnabled;
    s.targetSizeValue = static_cast<double>(preset.targetSizeValue);
    s.targetSizeUnit = preset.targetSizeUnit;
    s.colorProfile = preset.colorProfile;
    // These three are always written: a preset that does not record them turns them off.
    s.lossless = preset.lossless.value_or(false);
    s.progressive = preset.progressive.value_or(false);
    s.matchCameraLook = preset.matchCameraLook.value_or(false);
    // From here on an absent value keeps the current setting, unlike the three fields above.
    s.jpegChroma444 = preset.jpegChroma444.value_or(s.jpegChroma444);
    s.pngHighBitDepth = preset.pngHighBitDepth.value_or(s.pngHighBitDepth);
    s.jxlForce8 = preset.jxlForce8.value_or(s.jxlForce8);
    // An absent id, or one the check does not know, leaves the current CMYK profile choice as it
    // is.
    if (presetProfileIDApplies(preset.cmykProfileID, isKnownProfileID)) {
        s.cmykProfileID = *preset.cmykProfileID;
    }
    s.cmykRelativeColorimetric = preset.cmykRelativeColorimetric.value_or(s.cmykRelativeColorimetric);
    if (presetProfileIDApplies(preset.customRGBProfileID, isKnownProfileID)) {
        s.customRGBProfileID = *preset.customRGBProfileID;
    }
    if (preset.watermark) {
        s.watermark = *preset.watermark;
    }
    if (preset.metadata) {
        s.metadata = *preset.metadata;
    }
    return current;
}

}  // namespace ketro
