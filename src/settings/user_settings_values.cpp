// The typed getters and setters of the program's own keys (settings_keys.h).

#include "settings/settings_keys.h"
#include "settings/user_settings.h"

namespace ketro {
namespace {

namespace keys = settings_keys;

// Turns a key's default, held as a string_view, into a QString by decoding its bytes as UTF-8; the
// size is passed along, so the view need not end in a null.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

// The default applies only when stringValue gives none (absent, or stored as another kind); a
// stored empty text is returned as it is, unlike in updateFeedURL.
QString UserSettings::cmykProfileID() const {
    return stringValue(keys::cmykProfileID).value_or(text(keys::cmykProfileIDDefault));
}
void UserSettings::setCmykProfileID(const QString& id) {
    setString(keys::cmykProfileID, id);
}

// A value of another kind under the key reads as none here, so a stored text such as "true" still
// gives the default.
bool UserSettings::cmykRelativeColorimetric() const {
    return boolValue(keys::cmykRelativeColorimetric).value_or(keys::cmykRelativeColorimetricDefault);
}
void UserSettings::setCmykRelativeColorimetric(bool on) {
    setBool(keys::cmykRelativeColorimetric, on);
}

QString UserSettings::customRGBProfileID() const {
    return stringValue(keys::customRGBProfileID).value_or(text(keys::customRGBProfileIDDefault));
}
void UserSettings::setCustomRGBProfileID(const QString& id) {
    setString(keys::customRGBProfileID, id);
}

// No default: none when no bytes are stored, so callers can tell that no folder was chosen.
std::optional<QByteArray> UserSettings::outputFolderBookmark() const {
    return bytesValue(keys::outputFolderBookmark);
}
void UserSettings::setOutputFolderBookmark(const QByteArray& path) {
    setBytes(keys::outputFolderBookmark, path);
}
void UserSettings::removeOutputFolderBookmark() {
    remove(keys::outputFolderBookmark);
}

void UserSettings::setWatermarkLogoData(const QByteArray& bytes) {
    setBytes(keys::watermarkLogoData, bytes);
}
void UserSettings::removeWatermarkLogoData() {
    remove(keys::watermarkLogoData);
}

// A stored value that is not a list of texts reads as none, the same as no value.
std::optional<QStringList> UserSettings::userPresetsPinned() const {
    return stringListValue(keys::userPresetsPinned);
}

bool UserSettings::userPresetsShowSuggestions() const {
    return boolValue(keys::userPresetsShowSuggestions).value_or(keys::userPresetsShowSuggestionsDefault);
}
void UserSettings::setUserPresetsShowSuggestions(bool on) {
    setBool(keys::userPresetsShowSuggestions, on);
}

QString UserSettings::cacheRetentionPolicy() const {
    return stringValue(keys::cacheRetentionPolicy).value_or(text(keys::cacheRetentionPolicyDefault));
}
void UserSettings::setCacheRetentionPolicy(const QString& raw) {
    setString(keys::cacheRetentionPolicy, raw);
}

// An empty stored text counts as no value: with "" stored, the program's own address from the
// keys' default is given, so emptying the value by hand brings the default back.
QString UserSettings::updateFeedURL() const {
    const QString stored = stringValue(keys::updateFeedURL).value_or(QString());
    return stored.isEmpty() ? text(keys::updateFeedURLDefault) : stored;
}

bool UserSettings::automaticallyCheckForUpdates() const {
    return boolValue(keys::automaticallyCheckForUpdates).value_or(keys::automaticallyCheckForUpdatesDefault);
}
void UserSettings::setAutomaticallyCheckForUpdates(bool on) {
    setBool(keys::automaticallyCheckForUpdates, on);
}

// Whole seconds since 1970, as setLastUpdateCheckTime stored them; none until the first check is
// stored.
std::optional<qint64> UserSettings::lastUpdateCheckTime() const {
    return integerValue(keys::lastUpdateCheckTime);
}
void UserSettings::setLastUpdateCheckTime(qint64 seconds) {
    setInteger(keys::lastUpdateCheckTime, seconds);
}

}  // namespace ketro
