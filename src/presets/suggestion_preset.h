#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/source_mode.h"
#include "model/conversion_item.h"
#include "model/output_format.h"

namespace ketro {

class ConversionViewModel;

/// An sRGB colour with opacity 1; components on the 0 to 1 scale.
struct SrgbColor {
    float red = 0.0F;
    float green = 0.0F;
    float blue = 0.0F;

    friend constexpr bool operator==(const SrgbColor&, const SrgbColor&) = default;
};

/// The nine colours of a suggestion chip: the fill while it is the active chip, and background,
/// border, title and subtitle in light and in dark appearance.
struct SuggestionPalette {
    SrgbColor fillColor;
    SrgbColor lightBg;
    SrgbColor lightBorder;
    SrgbColor lightText;
    SrgbColor lightSubtext;
    SrgbColor darkBg;
    SrgbColor darkBorder;
    SrgbColor darkText;
    SrgbColor darkSubtext;

    friend constexpr bool operator==(const SuggestionPalette&, const SuggestionPalette&) = default;
};

inline constexpr SuggestionPalette kBluePalette{
    {0.094F, 0.373F, 0.647F}, {0.902F, 0.945F, 0.984F}, {0.710F, 0.831F, 0.957F},
    {0.094F, 0.373F, 0.647F}, {0.216F, 0.541F, 0.867F}, {0.051F, 0.129F, 0.216F},
    {0.094F, 0.373F, 0.647F}, {0.522F, 0.718F, 0.922F}, {0.373F, 0.592F, 0.824F},
};

inline constexpr SuggestionPalette kAmberPalette{
    {0.522F, 0.310F, 0.043F}, {0.980F, 0.933F, 0.855F}, {0.980F, 0.780F, 0.459F},
    {0.522F, 0.310F, 0.043F}, {0.729F, 0.459F, 0.090F}, {0.165F, 0.102F, 0.020F},
    {0.522F, 0.310F, 0.043F}, {0.980F, 0.780F, 0.459F}, {0.937F, 0.624F, 0.153F},
};

/// Unlike the other two, its dark border is a colour of its own, not the fill colour.
inline constexpr SuggestionPalette kGreenPalette{
    {0.059F, 0.431F, 0.337F}, {0.882F, 0.961F, 0.933F}, {0.624F, 0.882F, 0.796F},
    {0.059F, 0.431F, 0.337F}, {0.114F, 0.620F, 0.459F}, {0.055F, 0.133F, 0.020F},
    {0.231F, 0.431F, 0.067F}, {0.753F, 0.769F, 0.596F}, {0.592F, 0.769F, 0.349F},
};

/// One built-in suggestion of the preset bar: a one-tap choice of output format and quality that
/// fits the queued files. Built afresh from a fixed table, never stored.
struct Preset {
    /// "web", "quality", "space" or "modern"; the bar's active marker is compared with it.
    std::string id;
    /// Name of the symbol shown at the top of the chip.
    std::string icon;
    std::string title;
    std::string subtitle;
    SrgbColor fillColor;
    SrgbColor lightBg;
    SrgbColor lightBorder;
    SrgbColor lightText;
    SrgbColor lightSubtext;
    SrgbColor darkBg;
    SrgbColor darkBorder;
    SrgbColor darkText;
    SrgbColor darkSubtext;
    /// What a tap does: applySuggestion() with the suggestion's format and quality.
    std::function<void(ConversionViewModel&)> apply;
};

/// Sets the view model's format and then its quality (which serves every lossy format), each
/// through its ordinary setter; nothing else is written. GUI thread.
void applySuggestion(ConversionViewModel& model, OutputFormat format, double quality);

/// The suggestions for queued files of kind `mode` whose first item is `items.front()`, in display
/// order: three JPEG choices for an empty or RAW queue, three for JPEG sources, two ("For Web" and
/// "Modern", their subtitles led by the first file's upper-cased extension) for PNG, TIFF, HEIC,
/// WebP and AVIF sources, none for a mixed queue. Pure.
[[nodiscard]] std::vector<Preset> suggestionPresets(SourceMode mode, std::span<const ConversionItem> items);

/// The suggestions for the view model's current queue. GUI thread.
[[nodiscard]] std::vector<Preset> suggestionPresets(const ConversionViewModel& model);

/// The first item's file-name extension (after the last dot) upper-cased by Unicode rules; empty
/// for an empty queue or a name without extension.
[[nodiscard]] std::string sourceLabel(std::span<const ConversionItem> items);

}  // namespace ketro
