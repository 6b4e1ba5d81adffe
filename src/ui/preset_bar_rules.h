#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/source_mode.h"
#include "model/conversion_item.h"
#include "model/user_preset.h"

namespace ketro {

/// One entry of the preset bar's mixed-formats box: an upper-cased file extension of queued files
/// and how many queued files carry it.
struct FormatCount {
    std::string id;
    std::int64_t count = 0;

    friend bool operator==(const FormatCount&, const FormatCount&) = default;
};

/// The queued files grouped by the extension of their file name (after the last dot, empty when
/// there is none), upper-cased by Unicode rules, sorted by that label alone in code-point order
/// (so the empty label comes first). Pure.
[[nodiscard]] std::vector<FormatCount> formatCounts(std::span<const ConversionItem> items);

/// "3× JPG"; an empty label gives "3× " (count, multiplication sign, space). Pure.
[[nodiscard]] std::string formatCountText(const FormatCount& entry);

/// The pinned presets the bar shows: the first 3 while suggestions are shown, else the first 6. Pure.
[[nodiscard]] std::vector<UserPreset> shownPinnedPresets(std::vector<UserPreset> pinned,
                                                         bool showSuggestions);

/// The active marker after the queue's kind went from `before` to `after`: cleared when the kind
/// changed, kept otherwise (adding files of the same kind keeps it). Pure.
[[nodiscard]] std::optional<std::string> markerAfterQueueChange(std::optional<std::string> marker,
                                                                SourceMode before, SourceMode after);

/// Whether suggestion chips react to taps: not while the queue is empty (they are then drawn dimmed).
[[nodiscard]] constexpr bool suggestionsReact(SourceMode mode) {
    return mode != SourceMode::empty;
}

}  // namespace ketro
