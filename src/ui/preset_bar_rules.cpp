/*
 * Pure helpers for the preset bar that hold no state: they count queued files by extension, format
 * a count, cut the pinned presets to fit, and decide whether the active marker survives a queue
 * change.
 */
#include "ui/preset_bar_rules.h"

#include <QString>
#include <map>

namespace ketro {

std::vector<FormatCount> formatCounts(std::span<const ConversionItem> items) {
    // std::map orders UTF-8 bytes, which is code-point order.
    std::map<std::string, std::int64_t> counts;
    for (const ConversionItem& item : items) {
        // The same rule as the suggestion labels: std::filesystem's extension, without its dot.
        std::string extension = item.sourceURL().filename().extension().string();
        if (!extension.empty()) {
            // Drops the leading dot that extension() keeps; a name with no extension counts under
            // the empty label.
            extension.erase(0, 1);
        }
        // The label is upper-cased through QString, so "a.jpg" and "b.JPG" merge into one entry
        // "JPG" with count 2.
        ++counts[QString::fromStdString(extension).toUpper().toStdString()];
    }
    std::vector<FormatCount> entries;
    entries.reserve(counts.size());
    for (const auto& [label, count] : counts) {
        entries.push_back(FormatCount{label, count});
    }
    return entries;
}

std::string formatCountText(const FormatCount& entry) {
    return std::to_string(entry.count) + "\u00D7 " + entry.id;
}

std::vector<UserPreset> shownPinnedPresets(std::vector<UserPreset> pinned, bool showSuggestions) {
    // Eight pinned presets give the first three while suggestions show and the first six
    // otherwise.
    const std::size_t limit = showSuggestions ? 3 : 6;
    if (pinned.size() > limit) {
        pinned.resize(limit);
    }
    return pinned;
}

std::optional<std::string> markerAfterQueueChange(std::optional<std::string> marker, SourceMode before,
                                                  SourceMode after) {
    if (before != after) {
        return std::nullopt;
    }
    return marker;
}

}  // namespace ketro
