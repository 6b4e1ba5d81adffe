/*
 * Checks a user preset's texts against the size limits declared in the header. presetTextLength
 * counts characters by skipping UTF-8 continuation bytes. firstOverlongText measures each field
 * against its limit in a fixed order, then the name-token keys, and returns the first one that is
 * over. An absent optional, watermark or metadata is measured as an empty string, so it never
 * fails the check.
 */
#include "presets/preset_text_limits.h"

#include <array>
#include <utility>

namespace ketro {

// Example: "é" is the two bytes C3 A9; only C3 is counted, giving 1.
std::size_t presetTextLength(std::string_view text) {
    std::size_t length = 0;
    for (const char byte : text) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
            ++length;
        }
    }
    return length;
}

std::string OverlongPresetText::description() const {
    // countsEntries switches the wording to a count, e.g. "list of name tokens has more than 100
    // entries".
    return std::string(field) + (countsEntries ? " has more than " : " is longer than ") +
           std::to_string(limit) + (countsEntries ? " entries" : " characters");
}

std::optional<OverlongPresetText> firstOverlongText(const UserPreset& preset) {
    // Absent fields point at this string, which lives until the function returns, so every pointer
    // in the table stays valid during the loop.
    const std::string empty;
    // Returns a reference into the optional or to empty, never a temporary, so taking its address
    // is sound.
    const auto orEmpty = [&empty](const std::optional<std::string>& text) -> const std::string& {
        return text ? *text : empty;
    };
    const std::string& watermarkText = preset.watermark ? preset.watermark->text : empty;
    const std::string& fontName = preset.watermark ? preset.watermark->fontName : empty;
    const std::string& copyright = preset.metadata ? preset.metadata->copyright : empty;
    const std::string& author = preset.metadata ? preset.metadata->author : empty;
    const std::string& caption = preset.metadata ? preset.metadata->caption : empty;
    // Table order decides which field is reported when several are too long.
    const std::array<std::pair<OverlongPresetText, const std::string*>, 11> texts{{
        {{"name", kMaxPresetNameLength}, &preset.name},
        {{"icon name", kMaxPresetIdentifierLength}, &preset.icon},
        {{"CMYK profile id", kMaxPresetIdentifierLength}, &orEmpty(preset.cmykProfileID)},
        {{"custom RGB profile id", kMaxPresetIdentifierLength}, &orEmpty(preset.customRGBProfileID)},
        {{"watermark text", kMaxPresetTextLength}, &watermarkText},
        {{"watermark font name", kMaxPresetIdentifierLength}, &fontName},
        {{"copyright", kMaxPresetTextLength}, &copyright},
        {{"author", kMaxPresetTextLength}, &author},
        {{"caption", kMaxPresetTextLength}, &caption},
        {{"name template", kMaxPresetTextLength}, &orEmpty(preset.customTemplate)},
        {{"output folder path", kMaxPresetPathLength}, &orEmpty(preset.outputFolderPath)},
    }};
    for (const auto& [limit, text] : texts) {
        if (presetTextLength(*text) > limit.limit) {
            return limit;
        }
    }
    if (preset.enabledTokenKeys) {
        // The count is checked before any key's length, so a long list is reported as such even if
        // a key is also too long.
        if (preset.enabledTokenKeys->size() > kMaxPresetTokenKeys) {
            return OverlongPresetText{"list of name tokens", kMaxPresetTokenKeys, true};
        }
        for (const std::string& key : *preset.enabledTokenKeys) {
            if (presetTextLength(key) > kMaxPresetIdentifierLength) {
                return OverlongPresetText{"name token", kMaxPresetIdentifierLength};
            }
        }
    }
    return std::nullopt;
}

}  // namespace ketro
