#include "presets/preset_capture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/conversion_view_model.h"
#include "model/preset_settings.h"

namespace ketro {

UserPreset makePreset(const ConversionViewModel& model, std::string name, std::string icon) {
    UserPreset preset = presetFromSettings(model.outputSettings(), std::move(name), std::move(icon));
    // The naming choices live beside the record, in the view model's tokens and template.
    preset.customTemplateEnabled = model.customTemplateEnabled();
    preset.customTemplate = model.customTemplate();
    std::vector<std::string> enabledKeys;
    for (const NameToken& token : model.nameTokens()) {
        if (token.enabled) {
            enabledKeys.push_back(token.key);
        }
    }
    preset.enabledTokenKeys = std::move(enabledKeys);
    return preset;
}

void applyPreset(const UserPreset& preset, ConversionViewModel& model, const ProfileLookup& knowsProfile) {
    model.setSelectedFormat(preset.format);
    model.setJpegQuality(preset.jpegQuality);
    model.setTiffBitDepth(preset.tiffBitDepth);
    model.setTiffCompression(preset.tiffCompression);
    model.setDpiEnabled(preset.dpiEnabled);
    model.setDpiValue(preset.dpiValue);
    model.setResizeEnabled(preset.resizeEnabled);
    model.setResizeLongEdge(preset.resizeLongEdge);
    model.setResizeShortEdge(preset.resizeShortEdge);
    model.setResizeUnit(preset.resizeUnit);
    model.setTargetSizeEnabled(preset.targetSizeEnabled);
    model.setTargetSizeValue(preset.targetSizeValue);
    model.setTargetSizeUnit(preset.targetSizeUnit);
    model.setColorProfile(preset.colorProfile);

    model.setLossless(preset.lossless.value_or(false));
    model.setProgressive(preset.progressive.value_or(false));
    model.setMatchCameraLook(preset.matchCameraLook.value_or(false));

    if (preset.jpegChroma444) {
        model.setJpegChroma444(*preset.jpegChroma444);
    }
    if (preset.pngHighBitDepth) {
        model.setPngHighBitDepth(*preset.pngHighBitDepth);
    }
    if (preset.jxlForce8) {
        model.setJxlForce8(*preset.jxlForce8);
    }

    // An id the profile store does not know (an imported profile removed since) keeps the current
    // choice and its stored default.
    if (preset.cmykProfileID && knowsProfile && knowsProfile(*preset.cmykProfileID)) {
        model.setCmykProfileID(*preset.cmykProfileID);
    }
    if (preset.cmykRelativeColorimetric) {
        model.setCmykRelativeColorimetric(*preset.cmykRelativeColorimetric);
    }
    if (preset.customRGBProfileID && knowsProfile && knowsProfile(*preset.customRGBProfileID)) {
        model.setCustomRGBProfileID(*preset.customRGBProfileID);
    }

    if (preset.watermark) {
        model.setWatermarkSettings(*preset.watermark);
    }
    if (preset.metadata) {
        model.setMetadataSettings(*preset.metadata);
    }
    if (preset.customTemplateEnabled) {
        model.setCustomTemplateEnabled(*preset.customTemplateEnabled);
    }
    if (preset.customTemplate) {
        model.setCustomTemplate(*preset.customTemplate);
    }

    if (!preset.enabledTokenKeys) {
        return;
    }
    const std::vector<std::string>& keys = *preset.enabledTokenKeys;
    const std::size_t tokenCount = model.nameTokens().size();
    for (std::size_t index = 0; index < tokenCount && index < model.nameTokens().size(); ++index) {
        std::vector<NameToken> tokens = model.nameTokens();
        tokens[index].enabled = std::find(keys.begin(), keys.end(), tokens[index].key) != keys.end();
        model.setNameTokens(tokens);
    }
}

}  // namespace ketro
