#pragma once

#include <string>
#include <vector>

#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "processing/output_profile_store.h"

namespace ketro {

/// What the format card's encoding section holds.
enum class EncodingControl {
    /// The TIFF compression picker.
    compression,
    /// The quality slider with its value label.
    qualitySlider,
    /// The fixed text "Controlled by target size".
    targetSizeText,
    /// The fixed lossless text ("Lossless" or, for PNG, "Lossless (PNG is always lossless)").
    losslessText,
};

/// Which of the format card's rows show, which are enabled and what they say, for one set of
/// values of the view model. Pure data; computed by formatCardRules().
struct FormatCardRules {
    std::string sectionLabel;
    EncodingControl encoding = EncodingControl::qualitySlider;
    /// The text of `targetSizeText` and `losslessText`; empty for the two controls.
    std::string encodingText;
    bool losslessEnabled = false;
    bool progressiveEnabled = false;
    bool colorDetailEnabled = false;
    bool colorDetailTextShown = false;
    bool bitDepthEnabled = false;
    /// The bit-depth picker shows and writes the negation of `jxlForce8` instead of
    /// `pngHighBitDepth`.
    bool bitDepthFromJxlForce8 = false;
    /// The text below the bit-depth picker; empty for none.
    std::string bitDepthText;
    /// CMYK entries are listed in the colour menu.
    bool cmykOffered = false;

    friend bool operator==(const FormatCardRules&, const FormatCardRules&) = default;
};

/// The card's rules for `format`, the `lossless` switch and `targetSizeEnabled`. Pure.
[[nodiscard]] FormatCardRules formatCardRules(OutputFormat format, bool lossless, bool targetSizeEnabled);

/// One entry of the colour menu: its selection key and its text.
struct ColorMenuEntry {
    std::string key;
    std::string text;

    friend bool operator==(const ColorMenuEntry&, const ColorMenuEntry&) = default;
};

/// The built-in entries of the colour menu: every profile but `cmyk` and `customRGB`, in
/// declaration order.
[[nodiscard]] std::vector<OutputColorProfile> standardOutputProfiles();

/// The colour menu for `format` over the store's `profiles`: the built-in profiles, then each RGB
/// store entry ("RGB · name", key "rgb:id"), then, only when the format carries CMYK, each CMYK
/// entry ("CMYK · name", key "cmyk:id"). " — bundled" is removed from the names. Pure.
[[nodiscard]] std::vector<ColorMenuEntry> colorMenuEntries(const std::vector<CMYKProfileRef>& profiles,
                                                           OutputFormat format);

/// The selection key of the current choice: "rgb:" + the custom RGB id for `customRGB`, "cmyk:" +
/// the CMYK id for `cmyk`, else the profile's raw string. Pure.
[[nodiscard]] std::string profileSelectionKey(OutputColorProfile profile, const std::string& cmykProfileID,
                                              const std::string& customRGBProfileID);

/// What choosing a key means: the profile to set and, when the key carries one, the id to store
/// first (into `cmykProfileID` for `cmyk`, `customRGBProfileID` for `customRGB`).
struct ProfileSelection {
    OutputColorProfile profile = OutputColorProfile::original;
    /// Set only for "cmyk:" and "rgb:" keys.
    std::optional<std::string> profileID;

    friend bool operator==(const ProfileSelection&, const ProfileSelection&) = default;
};

/// Decodes a selection key; a key that is neither prefixed nor a raw string selects `original`.
[[nodiscard]] ProfileSelection parseProfileSelectionKey(const std::string& key);

/// The one-line description shown under the format and colour row.
[[nodiscard]] std::string profileDescription(OutputColorProfile profile);

}  // namespace ketro
