#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The output file format. Identified by its raw string, which is also the picker label.
enum class OutputFormat { jpeg, png, tiff8, tiff16, heic, webp, avif, jxl };

template <>
struct EnumTable<OutputFormat> {
    static constexpr std::string_view typeName = "OutputFormat";
    static constexpr std::array<EnumCase<OutputFormat>, 8> cases{{
        {OutputFormat::jpeg, "JPEG", "JPEG"},
        {OutputFormat::png, "PNG", "PNG"},
        {OutputFormat::tiff8, "TIFF 8-bit", "TIFF 8-bit"},
        {OutputFormat::tiff16, "TIFF 16-bit", "TIFF 16-bit"},
        {OutputFormat::heic, "HEIC", "HEIC"},
        {OutputFormat::webp, "WebP", "WebP"},
        {OutputFormat::avif, "AVIF", "AVIF"},
        {OutputFormat::jxl, "JPEG XL", "JPEG XL"},
    }};
};

/// What the model layer itself shows or checks about a format. These live here, beside the stored
/// strings, because the model (preset summaries, the CMYK rule of a saved setting) sits below the
/// codecs; the codecs' output format table reads its copies of them from here.
struct OutputFormatModelFacts {
    OutputFormat format;
    /// The short label in one-line summaries: the raw string, but "TIFF 8" and "TIFF 16".
    std::string_view shortLabel;
    /// Whether the format can carry a CMYK output profile.
    bool supportsCMYK;
    /// Whether the format has a lossless switch (the setting `lossless` applies to it).
    bool hasLosslessSwitch;
    /// Whether the format's encoder takes the quality setting: the format card and the convert bar
    /// show it while the lossless switch is off (settingsShowQuality()), and a conversion with a
    /// target size reports it.
    bool hasQuality;
    /// Whether a saved preset of the format shows its quality (summary line and editor), whatever
    /// its lossless switch. JPEG XL does not, although it has a quality.
    bool presetShowsQuality;
    /// Whether the current settings offer a bit-depth choice for the format (the format card's
    /// picker is enabled): PNG through `pngHighBitDepth`, JPEG XL through `jxlForce8`.
    bool hasBitDepthChoice;
    /// Whether the preset editor shows a bit-depth choice for a preset of the format. Only PNG: the
    /// editor edits `pngHighBitDepth` alone and passes a preset's `jxlForce8` through unchanged.
    bool presetShowsBitDepth;
};

/// One row per format in `OutputFormat` order.
inline constexpr std::array<OutputFormatModelFacts, 8> kOutputFormatModelFacts{{
    // format, short label, CMYK, lossless switch, has quality, preset shows quality, has bit-depth
    // choice, preset shows bit depth
    {OutputFormat::jpeg, "JPEG", true, false, true, true, false, false},
    {OutputFormat::png, "PNG", false, false, false, false, true, true},
    {OutputFormat::tiff8, "TIFF 8", true, false, false, false, false, false},
    {OutputFormat::tiff16, "TIFF 16", false, false, false, false, false, false},
    {OutputFormat::heic, "HEIC", false, false, true, true, false, false},
    {OutputFormat::webp, "WebP", false, true, true, true, false, false},
    {OutputFormat::avif, "AVIF", false, true, true, true, false, false},
    {OutputFormat::jxl, "JPEG XL", false, true, true, false, true, false},
}};

/// The model's row of `format`. Pure; any thread.
[[nodiscard]] constexpr const OutputFormatModelFacts& outputFormatModelFacts(OutputFormat format) {
    for (const auto& facts : kOutputFormatModelFacts) {
        if (facts.format == format) {
            return facts;
        }
    }
    return kOutputFormatModelFacts.front();
}

/// Whether the format can carry a CMYK output profile: only JPEG and 8-bit TIFF. Pure; any thread.
[[nodiscard]] constexpr bool supportsCMYK(OutputFormat format) {
    return outputFormatModelFacts(format).supportsCMYK;
}

/// Whether the current settings show the quality of `format` (the format card's slider, the convert
/// bar's "Q" piece): a format with a quality whose lossless switch, if it has one, is off. Pure;
/// any thread.
[[nodiscard]] constexpr bool settingsShowQuality(OutputFormat format, bool lossless) {
    const OutputFormatModelFacts& facts = outputFormatModelFacts(format);
    return facts.hasQuality && !(facts.hasLosslessSwitch && lossless);
}

/// The short label of a format in one-line summaries: the raw string, but "TIFF 8" and "TIFF 16"
/// for the two TIFF formats. Pure; any thread.
[[nodiscard]] constexpr std::string_view shortFormatLabel(OutputFormat format) {
    return outputFormatModelFacts(format).shortLabel;
}

}  // namespace ketro
