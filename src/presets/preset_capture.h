#pragma once

#include <functional>
#include <string>

#include "model/preset_settings.h"
#include "model/user_preset.h"

namespace ketro {

class ConversionViewModel;

/// Answers whether the shared output-profile store knows a profile id (the built-in press profile,
/// or an imported profile that is installed now).
using ProfileLookup = ProfileIDCheck;

/// A new preset (fresh id, the given name and icon) holding the view model's current output
/// settings, every optional setting present; the output folder is never captured. Reads only.
/// GUI thread.
[[nodiscard]] UserPreset makePreset(const ConversionViewModel& model, std::string name, std::string icon);

/// Writes the preset's settings into the view model: the values are those of
/// settingsWithPresetApplied() on the view model's current record, written one property at a time,
/// each through its ordinary setter so that observers and the model's own reactions see every write:
/// 1. format, quality, TIFF bit depth and compression, resolution, resize, target size and colour
///    profile, always;
/// 2. lossless, progressive and camera look, always (off when the preset lacks them);
/// 3. 4:4:4 chroma, 16-bit PNG and 8-bit JPEG XL, only when present;
/// 4. the CMYK profile id, only when presetProfileIDApplies() with `knowsProfile`; the rendering
///    intent only when present; the custom RGB profile id as the CMYK one;
/// 5. watermark, metadata, template switch and template, only when present;
/// 6. when the preset lists enabled token keys, every token's switch, one write per token, on
///    exactly when its key is listed (keys no token has are ignored).
/// The output folder is never touched. The format write's follow-up (items' formats, the TIFF
/// compression swap) runs on a later turn of the event loop, after this returns. GUI thread.
void applyPreset(const UserPreset& preset, ConversionViewModel& model, const ProfileLookup& knowsProfile);

}  // namespace ketro
