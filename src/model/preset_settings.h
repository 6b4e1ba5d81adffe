#pragma once

#include <functional>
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

/// `current` with `preset` applied: the required fields always; `lossless`, `progressive` and
/// `matchCameraLook` always, off when absent; every other optional setting only when present, and
/// the two profile ids only when `isKnownProfileID` also knows them (an unknown id keeps the
/// current choice). The naming fields and `outputFolderPath` are not read here, and
/// `outputFolder` stays as it is. Never throws but std::bad_alloc.
[[nodiscard]] OutputSettings settingsWithPresetApplied(OutputSettings current, const UserPreset& preset,
                                                       const ProfileIDCheck& isKnownProfileID);

}  // namespace ketro
