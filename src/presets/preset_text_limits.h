#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/user_preset.h"

namespace ketro {

/// The longest texts a preset may carry when it is imported or saved by the editor, in characters
/// (Unicode code points), so that one preset file cannot make the settings file, and every start
/// that reads it, huge. Presets already stored are kept as they are, whatever their texts.
/// The name.
inline constexpr std::size_t kMaxPresetNameLength = 1000;
/// Texts written into the output or onto the image: watermark text, copyright, author, caption and
/// the name template.
inline constexpr std::size_t kMaxPresetTextLength = 10000;
/// Names the program looks up: icon, watermark font, profile ids, name-token keys.
inline constexpr std::size_t kMaxPresetIdentifierLength = 1000;
/// The output folder path (the longest path Linux opens).
inline constexpr std::size_t kMaxPresetPathLength = 4096;
/// The most name-token keys a preset may list.
inline constexpr std::size_t kMaxPresetTokenKeys = 100;

/// The number of characters (code points) of UTF-8 text; bytes that are not UTF-8 count one each.
/// Pure.
[[nodiscard]] std::size_t presetTextLength(std::string_view text);

/// A text of a preset beyond its limit.
struct OverlongPresetText {
    /// What the user calls the text, e.g. "caption".
    std::string_view field;
    std::size_t limit = 0;
    /// The limit counts list entries rather than characters.
    bool countsEntries = false;

    /// E.g. "caption is longer than 10000 characters".
    [[nodiscard]] std::string description() const;
};

/// The first text of `preset` (in field order, the name-token keys last) that is longer than its
/// limit, or a list of more than kMaxPresetTokenKeys keys; none when every text fits. Pure; any
/// thread.
[[nodiscard]] std::optional<OverlongPresetText> firstOverlongText(const UserPreset& preset);

}  // namespace ketro
