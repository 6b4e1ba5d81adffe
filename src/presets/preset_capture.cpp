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
    // The values come from the model's rule; this function only decides which properties are
    // written, and in what order, so that observers and the persisted profile choices see exactly
    // the writes a preset asks for.
    const OutputSettings next = settingsWithPresetApplied(model.outputSettings(), preset, knowsProfile);

    model.setSelectedFormat(next.format);
    model.setJpegQuality(next.jpegQuality);
    model.setTiffBitDepth(next.tiffBitDepth);
    model.setTiffCompression(next.tiffCompression);
    model.setDpiEnabled(next.dpiEnabled);
    model.setDpiValue(next.dpiValue);
    model.setResizeEnabled(next.resizeEnabled);
    model.setResizeLongEdge(next.resizeLongEdge);
    model.setResizeShortEdge(next.resizeShortEdge);
    model.setResizeUnit(next.resizeUnit);
    model.setTargetSizeEnabled(next.targetSizeEnabled);
    model.setTargetSizeValue(next.targetSizeWholeValue());
    model.setTargetSizeUnit(next.targetSizeUnit);
    model.setColorProfile(next.colorProfile);

    model.setLossless(next.lossless);
    model.setProgressive(next.progressive);
    model.setMatchCameraLook(next.matchCameraLook);

    if (preset.jpegChroma444) {
        model.setJpegChroma444(next.jpegChroma444);
    }
    if (preset.pngHighBitDepth) {
        model.setPngHighBitDepth(next.pngHighBitDepth);
    }
    if (preset.jxlForce8) {
        model.setJxlForce8(next.jxlForce8);
    }

    // The profile writes also store the choice in the user settings, so an id the rule keeps out
    // (an imported profile removed since) is not written at all.
    if (presetProfileIDApplies(preset.cmykProfileID, knowsProfile)) {
        model.setCmykProfileID(next.cmykProfileID);
    }
    if (preset.cmykRelativeColorimetric) {
        model.setCmykRelativeColorimetric(next.cmykRelativeColorimetric);
    }
    if (presetProfileIDApplies(preset.customRGBProfileID, knowsProfile)) {
        model.setCustomRGBProfileID(next.customRGBProfileID);
    }

    if (preset.watermark) {
        model.setWatermarkSettings(next.watermark);
    }
    if (preset.metadata) {
        model.setMetadataSettings(next.metadata);
    }

    // The naming choices are not part of the record: they live in the view model's tokens and
    // template.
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
