#pragma once

#include <string_view>

/// Every key the application stores in UserSettings, with its kind and the value a reader uses
/// when nothing readable of that kind is stored. The program reads and writes them through
/// UserSettings' typed getters and setters, which pair each name with its default here only.
namespace ketro::settings_keys {

/// Text: id of the chosen CMYK output profile.
inline constexpr std::string_view cmykProfileID = "cmykProfileID";
inline constexpr std::string_view cmykProfileIDDefault = "bundled.swop";

/// Bool: CMYK rendering intent relative colorimetric (else perceptual).
inline constexpr std::string_view cmykRelativeColorimetric = "cmykRelativeColorimetric";
inline constexpr bool cmykRelativeColorimetricDefault = false;

/// Text: id of the chosen custom RGB output profile; empty when none.
inline constexpr std::string_view customRGBProfileID = "customRGBProfileID";
inline constexpr std::string_view customRGBProfileIDDefault = "";

/// Bytes: the absolute path of the chosen output folder, byte for byte as the file system names it;
/// absent when none is chosen.
inline constexpr std::string_view outputFolderBookmark = "outputFolderBookmark";

/// Bytes: the last watermark logo file chosen, as read from disk. Written, never read back.
inline constexpr std::string_view watermarkLogoData = "watermarkLogoData";

/// Bytes: the saved user presets as one compact JSON array.
inline constexpr std::string_view userPresets = "userPresets.v1";
/// Text list: ids of the pinned presets (upper-case UUID texts), in pin order.
inline constexpr std::string_view userPresetsPinned = "userPresetsPinned.v1";
/// Bool: whether the preset bar shows built-in suggestions.
inline constexpr std::string_view userPresetsShowSuggestions = "userPresetsShowSuggestions.v1";
inline constexpr bool userPresetsShowSuggestionsDefault = true;
/// A stored preset list that could not be read (a later version's value, a hand edit, a value of
/// another kind), kept here exactly as it was stored by the first save that would otherwise
/// overwrite it, beside the pins stored with it. A later unreadable list goes to the first free
/// numbered pair: "userPresets.v1.unreadable.2" and "userPresetsPinned.v1.unreadable.2", then .3,
/// and so on. Written once, never read back.
inline constexpr std::string_view userPresetsUnreadable = "userPresets.v1.unreadable";
inline constexpr std::string_view userPresetsPinnedUnreadable = "userPresetsPinned.v1.unreadable";

/// Text: raw value of the thumbnail cache's retention policy.
inline constexpr std::string_view cacheRetentionPolicy = "cacheRetentionPolicy";
inline constexpr std::string_view cacheRetentionPolicyDefault = "30days";

/// Text: address of the update feed; the program's own default when absent or empty.
inline constexpr std::string_view updateFeedURL = "updateFeedURL";
inline constexpr std::string_view updateFeedURLDefault = "https://ketroconvert.app/updates/feed.json";

/// Bool: whether the updater checks the feed weekly by itself.
inline constexpr std::string_view automaticallyCheckForUpdates = "automaticallyCheckForUpdates";
inline constexpr bool automaticallyCheckForUpdatesDefault = true;

/// Integer: when the updater last checked the feed, in whole seconds since 1970.
inline constexpr std::string_view lastUpdateCheckTime = "lastUpdateCheckTime";

}  // namespace ketro::settings_keys
