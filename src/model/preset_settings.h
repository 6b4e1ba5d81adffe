#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/output_settings.h"
#include "model/user_preset.h"

namespace ketro {

/// Answers whether an output-profile id ("bundled.swop", "imported." + file name) names a profile
/// that is installed now.
using ProfileIDCheck = std::function<bool(const std::string& profileID)>;

/// A new preset (fresh id) holding `settings`: every required field, and every optional setting
/// present with its current value. The naming fields (`customTemplateEnabled`, `customTemplate`,
/// `enabledTokenKeys`) are left absent for the caller, which owns the name tokens, and
/// `outputFolderPath` is never captured. `targetSizeValue` becomes its whole number
/// (OutputSettings::targetSizeWholeValue()). Never throws but std::bad_alloc.
[[nodiscard]] UserPreset presetFromSettings(const OutputSettings& settings, std::string name,
                                            std::string icon);

/// Whether a preset's profile id (`cmykProfileID`, `customRGBProfileID`) is applied: present, and
/// known to `isKnownProfileID` (an empty check knows no id). An unknown id keeps the current choice.
[[nodiscard]] bool presetProfileIDApplies(const std::optional<std::string>& profileID,
                                          const ProfileIDCheck& isKnownProfileID);

/// `current` with `preset` applied: the required fields always; `lossless`, `progressive` and
/// `matchCameraLook` always, off when absent; every other optional setting only when present, and
/// the two profile ids only when presetProfileIDApplies(). The naming fields and `outputFolderPath`
/// are not read here, and `outputFolder` stays as it is. This is the one rule for what a preset
/// sets: applying a preset to a window's view model writes this result into it. Never throws but
/// std::bad_alloc.
[[nodiscard]] OutputSettings settingsWithPresetApplied(OutputSettings current, const UserPreset& preset,
                                                       const ProfileIDCheck& isKnownProfileID);

}  // namespace ketro
