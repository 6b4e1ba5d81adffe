/*
 * Checks the widget-free rules behind the format card. formatCardRules turns a format and its
 * lossless and target-size flags into a section label, an encoding control and which options are
 * on. colorMenuEntries builds the colour menu's keys and texts from a profile store for a format.
 * profileSelectionKey and parseProfileSelectionKey turn a profile choice into a menu key and back
 * again. Each table row is checked field by field, under a trace that names the case.
 */
#include "ui/format_card_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketro::testing {
namespace {

// One expected outcome. The six flags are, in order: lossless toggle, progressive, colour detail
// (checked against both its enabled state and whether its text shows), bit depth, bit depth read
// from jxlForce8, and CMYK offered. bitDepthTextStart is a prefix of the expected text, and empty
// means the text must be empty.
struct RulesCase {
    OutputFormat format;
    bool lossless;
    bool targetSize;
    std::string label;
    EncodingControl encoding;
    std::string text;
    bool losslessOn, progressiveOn, chromaOn, bitDepthOn, jxlDepth, cmyk;
    std::string bitDepthTextStart;
};

// One row per format (and per lossless / target-size state where they matter).
TEST(FormatCardRules, RowsPerFormat) {
    using E = EncodingControl;
    using F = OutputFormat;
    // The rows pin down which state wins. PNG stays losslessText even with target size on. JPEG
    // with target size shows targetSizeText whatever the lossless flag is. WebP with both lossless
    // and target size shows losslessText, so lossless beats target size there. HEIC ignores
    // lossless and keeps the slider. Only the JPEG and TIFF 8-bit rows offer CMYK.
    const std::vector<RulesCase> cases{
        {F::jpeg, false, false, "Quality", E::qualitySlider, "", false, true, true, false, false, true, ""},
        {F::jpeg, true, true, "Quality", E::targetSizeText, "Controlled by target size", false, true, true,
         false, false, true, ""},
        {F::png, false, false, "Encoding", E::losslessText, "Lossless (PNG is always lossless)", false, false,
         false, true, false, false, "16-bit preserves"},
        {F::png, false, true, "Encoding", E::losslessText, "Lossless (PNG is always lossless)", false, false,
         false, true, false, false, "16-bit preserves"},
        {F::tiff8, false, true, "Compression", E::compression, "", false, false, false, false, false, true,
         ""},
        {F::tiff16, false, false, "Compression", E::compression, "", false, false, false, false, false, false,
         ""},
        {F::heic, true, false, "Quality", E::qualitySlider, "", false, false, false, false, false, false, ""},
        {F::webp, false, false, "Quality", E::qualitySlider, "", true, false, false, false, false, false, ""},
        {F::webp, true, true, "Encoding", E::losslessText, "Lossless", true, false, false, false, false,
         false, ""},
        {F::avif, false, true, "Quality", E::targetSizeText, "Controlled by target size", true, false, false,
         false, false, false, ""},
        {F::jxl, true, false, "Encoding", E::losslessText, "Lossless", true, false, false, true, true, false,
         "JXL keeps"},
        {F::jxl, false, false, "Quality", E::qualitySlider, "", true, false, false, true, true, false,
         "JXL keeps"},
    };
    for (const RulesCase& c : cases) {
        // The trace reads, for example, "webp lossless target", so a failing field names its row.
        SCOPED_TRACE(std::string(rawValue(c.format)) + (c.lossless ? " lossless" : "") +
                     (c.targetSize ? " target" : ""));
        const FormatCardRules r = formatCardRules(c.format, c.lossless, c.targetSize);
        EXPECT_EQ(r.sectionLabel, c.label);
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_EQ(r.encodingText, c.text);
        EXPECT_EQ(r.losslessEnabled, c.losslessOn);
        EXPECT_EQ(r.progressiveEnabled, c.progressiveOn);
        EXPECT_EQ(r.colorDetailEnabled, c.chromaOn);
        EXPECT_EQ(r.colorDetailTextShown, c.chromaOn);
        EXPECT_EQ(r.bitDepthEnabled, c.bitDepthOn);
        EXPECT_EQ(r.bitDepthFromJxlForce8, c.jxlDepth);
        EXPECT_EQ(r.cmykOffered, c.cmyk);
        // starts_with with an empty prefix is always true, so the next line is what catches a
        // bit-depth text that should have been empty.
        EXPECT_EQ(r.bitDepthText.starts_with(c.bitDepthTextStart), true);
        EXPECT_EQ(r.bitDepthText.empty(), c.bitDepthTextStart.empty());
    }
}

// Reduces a menu to its keys in order, so a whole menu can be compared as one vector.
std::vector<std::string> keys(const std::vector<ColorMenuEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) {
        result.push_back(e.key);
    }
    return result;
}

TEST(FormatCardRules, ColorMenuListsRgbAlwaysAndCmykOnlyForFormatsThatCarryIt) {
    // One bundled CMYK profile, one imported profile whose space is RGB, and one imported CMYK
    // profile. The keys then show that the space decides the rgb: or cmyk: prefix.
    const std::vector<CMYKProfileRef> store{
        {"bundled.swop", "US Web Coated (SWOP) v2 — bundled", CMYKProfileRef::Source::bundled,
         OutputProfileSpace::cmyk},
        {"imported.lab.icc", "lab", CMYKProfileRef::Source::imported, OutputProfileSpace::rgb},
        {"imported.press.icc", "press", CMYKProfileRef::Source::imported, OutputProfileSpace::cmyk},
    };
    const std::vector<std::string> builtIn{"Original",  "sRGB",   "Display P3",
                                           "Adobe RGB", "DCI-P3", "ProPhoto RGB"};

    std::vector<std::string> withCmyk = builtIn;
    // Expected order: the six built-ins, then imported RGB profiles, then CMYK profiles in store
    // order.
    withCmyk.insert(withCmyk.end(), {"rgb:imported.lab.icc", "cmyk:bundled.swop", "cmyk:imported.press.icc"});
    std::vector<std::string> withoutCmyk = builtIn;
    withoutCmyk.push_back("rgb:imported.lab.icc");
    for (const OutputFormat f : {OutputFormat::jpeg, OutputFormat::tiff8}) {
        EXPECT_EQ(keys(colorMenuEntries(store, f)), withCmyk);
    }
    for (const OutputFormat f : {OutputFormat::png, OutputFormat::tiff16, OutputFormat::heic,
                                 OutputFormat::webp, OutputFormat::avif, OutputFormat::jxl}) {
        EXPECT_EQ(keys(colorMenuEntries(store, f)), withoutCmyk);
    }
    // With an empty store, only the built-in entries remain.
    EXPECT_EQ(keys(colorMenuEntries({}, OutputFormat::png)), builtIn);

    const auto entries = colorMenuEntries(store, OutputFormat::jpeg);
    // Index 6 is the first entry after the six built-ins. The bundled name loses its " — bundled"
    // suffix in the menu text.
    EXPECT_EQ(entries[0].text, "Original (Keep Embedded)");
    EXPECT_EQ(entries[6].text, "RGB · lab");
    EXPECT_EQ(entries[7].text, "CMYK · US Web Coated (SWOP) v2");
    EXPECT_EQ(entries[8].text, "CMYK · press");
}

TEST(FormatCardRules, SelectionKeysRoundTripAndUnknownKeysSelectOriginal) {
    using P = OutputColorProfile;
    // The key uses the CMYK id only for cmyk and the custom RGB id only for customRGB. A built-in
    // profile keys by its name and ignores both ids.
    EXPECT_EQ(profileSelectionKey(P::cmyk, "bundled.swop", "x"), "cmyk:bundled.swop");
    EXPECT_EQ(profileSelectionKey(P::customRGB, "bundled.swop", "imported.a.icc"), "rgb:imported.a.icc");
    EXPECT_EQ(profileSelectionKey(P::displayP3, "bundled.swop", "x"), "Display P3");

    // Parsing splits at the first colon only, so "rgb:imported.rgb:x.icc" keeps its inner colon.
    // "cmyk:" yields an empty id, not nullopt. A bare "CMYK" is the profile with no id. Names
    // match case-sensitively, so "prophoto rgb" and the empty key fall back to original.
    const std::vector<std::pair<std::string, ProfileSelection>> cases{
        {"cmyk:imported.p.icc", {P::cmyk, "imported.p.icc"}},
        {"rgb:imported.rgb:x.icc", {P::customRGB, "imported.rgb:x.icc"}},
        {"cmyk:", {P::cmyk, ""}},
        {"ProPhoto RGB", {P::proPhotoRGB, std::nullopt}},
        {"CMYK", {P::cmyk, std::nullopt}},
        {"prophoto rgb", {P::original, std::nullopt}},
        {"", {P::original, std::nullopt}},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(parseProfileSelectionKey(key), expected);
    }
}

}  // namespace
}  // namespace ketro::testing
