/*
 * Builds the preset bar's built-in suggestion chips from the kind of files queued.
 * suggestionPresets picks a fixed set per SourceMode. The helper suggestion fills a Preset with
 * one palette's colours and binds a format and quality into its apply callback. That callback runs
 * applySuggestion on whatever view model it is given. The result reflects the queue at the time of
 * the call.
 */
#include "presets/suggestion_preset.h"

#include <QString>

#include "engine/conversion_view_model.h"

namespace ketro {
namespace {

// Preset keeps the colours flat rather than holding a SuggestionPalette, so the nine fields are
// copied one by one.
Preset suggestion(std::string id, std::string icon, std::string title, std::string subtitle,
                  const SuggestionPalette& palette, OutputFormat format, double quality) {
    Preset preset;
    preset.id = std::move(id);
    preset.icon = std::move(icon);
    preset.title = std::move(title);
    preset.subtitle = std::move(subtitle);
    preset.fillColor = palette.fillColor;
    preset.lightBg = palette.lightBg;
    preset.lightBorder = palette.lightBorder;
    preset.lightText = palette.lightText;
    preset.lightSubtext = palette.lightSubtext;
    preset.darkBg = palette.darkBg;
    preset.darkBorder = palette.darkBorder;
    preset.darkText = palette.darkText;
    preset.darkSubtext = palette.darkSubtext;
    // format and quality are captured by value, so the callback outlives this call and needs only
    // the model passed when it runs.
    preset.apply = [format, quality](ConversionViewModel& model) { applySuggestion(model, format, quality); };
    return preset;
}

}  // namespace

void applySuggestion(ConversionViewModel& model, OutputFormat format, double quality) {
    model.setSelectedFormat(format);
    model.setJpegQuality(quality);
}

std::string sourceLabel(std::span<const ConversionItem> items) {
    if (items.empty()) {
        return {};
    }
    // Only the first item is read; e.g. "IMG_1.heic" gives ".heic".
    std::string extension = items.front().sourceURL().filename().extension().string();
    // Strips the leading dot, so ".heic" becomes "heic". A name without an extension stays empty,
    // and the subtitle then starts with " → ".
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    // Round-trips through QString as UTF-8; "heic" becomes "HEIC".
    return QString::fromStdString(extension).toUpper().toStdString();
}

std::vector<Preset> suggestionPresets(SourceMode mode, std::span<const ConversionItem> items) {
    switch (mode) {
        // An empty queue is offered the same three JPEG qualities as a RAW one.
        case SourceMode::empty:
        case SourceMode::raw:
            return {
                suggestion("web", "globe", "For Web", "JPEG 85% · fits any screen", kBluePalette,
                           OutputFormat::jpeg, 85),
                suggestion("quality", "star", "Best Quality", "JPEG 95% · maximum detail", kAmberPalette,
                           OutputFormat::jpeg, 95),
                suggestion("space", "archivebox", "Save Space", "JPEG 75% · smallest file", kGreenPalette,
                           OutputFormat::jpeg, 75),
            };
        // Only "For Web" changes the format here, to WebP at 85; the other two stay JPEG at 95 and
        // 70.
        case SourceMode::jpeg:
            return {
                suggestion("web", "globe", "For Web", "JPEG → WebP · 30% smaller", kBluePalette,
                           OutputFormat::webp, 85),
                suggestion("quality", "star", "Keep Quality", "JPEG → JPEG · minimal loss", kAmberPalette,
                           OutputFormat::jpeg, 95),
                suggestion("space", "archivebox", "Save Space", "JPEG → JPEG · reduce size", kGreenPalette,
                           OutputFormat::jpeg, 70),
            };
        case SourceMode::png:
        case SourceMode::tiff:
        case SourceMode::heic:
        case SourceMode::webp:
        case SourceMode::avif: {
            // A WebP queue is offered WebP as well although WebP sources do not list it among their
            // output formats; the format check after the next queue change puts JPEG back.
            const std::string label = sourceLabel(items);
            return {
                suggestion("web", "globe", "For Web", label + " → JPEG · universal", kBluePalette,
                           OutputFormat::jpeg, 85),
                suggestion("modern", "sparkles", "Modern", label + " → WebP · 30% smaller", kGreenPalette,
                           OutputFormat::webp, 85),
            };
        }
        case SourceMode::mixed:
            // A mixed queue has no common source type to describe, so no chips are offered.
            return {};
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::vector<Preset> suggestionPresets(const ConversionViewModel& model) {
    // Reads only the model's source mode and items.
    return suggestionPresets(model.sourceMode(), model.items());
}

}  // namespace ketro
