#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/standard_folders.h"

namespace ketro {

/// The program's user settings: one JSON file (json_settings_format.h) that this object reads when it
/// opens and writes whole, atomically, at every change. Values keep their kinds; a getter gives a
/// value only when one of its own kind is stored under the key, so an absent, corrupt or differently
/// typed value reads as none and the caller's default applies. Getters answer from memory.
///
/// Other programs may change the file while the program runs (a sync tool, a hand edit). Each write
/// first looks at the file: a file another program changed and that reads well is taken in (its
/// values, then the change); one that no longer reads (cut short, a stray comma, random bytes,
/// nesting beyond kMaxSettingsNesting) is kept aside as at opening, the user is told through the
/// problem listener, and the write holds what the instance knew plus the change; one that was
/// removed or emptied gets what the instance knew plus the change. What the instance knew is never
/// replaced by an empty map.
///
/// A settings file this program cannot read is never replaced by what it could read. When the file
/// exists and is not a JSON object it could read, its bytes are kept beside it first
/// ("settings.json.unreadable", then ".unreadable.2", ... never overwriting an earlier copy) and the
/// instance starts empty. When that copy cannot be made, or the file cannot be read at all, the file
/// is left as it is and the instance keeps every value in memory only for its life. When the file's
/// place cannot be written (a folder in the file's place, a folder that cannot be written, a plain
/// file where a folder belongs, a named pipe, a socket or a device in the file's place or at the
/// end of a link there, links that lead round in a loop), nothing there is replaced and the
/// instance reads what it can, keeps changes in memory, and tries each later write again.
/// openingProblem() has the text that tells the user any of these.
///
/// The key names and defaults of the program live in settings_keys.h, and every reader of one of
/// them goes through its typed getter below. The standard instance lives
/// at $XDG_CONFIG_HOME/com.ketro.convert/settings.json; tests point it at a temporary folder with
/// useFolderForTesting() or make their own instance on a file of their choice.
///
/// Calls are serialised internally, so any thread may use an instance; the application uses it on
/// the GUI thread. Nothing here throws except std::bad_alloc.
class UserSettings final {
  public:
    /// The file name inside the settings folder.
    static constexpr std::string_view kFileName = "settings.json";

    /// An instance on `file`; the file and its folder are created on the first write.
    explicit UserSettings(const std::filesystem::path& file);
    /// An instance without a file: values live in memory for its life, and nothing is saved.
    UserSettings();
    ~UserSettings();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    /// The process-wide settings, created on first use on standardFilePath(), or without a file
    /// when no settings folder is known (never in a shared folder such as the temporary one).
    [[nodiscard]] static UserSettings& standard();
    /// configHome()/settings.json; none without a settings folder.
    [[nodiscard]] static std::optional<std::filesystem::path> standardFilePath(
        const EnvironmentLookup& env = processEnvironment());

    /// Test mode: from now on this instance reads and writes `folder`/settings.json.
    void useFolderForTesting(const std::filesystem::path& folder);

    /// The settings file in use; empty for an instance without a file.
    [[nodiscard]] std::filesystem::path filePath() const;
    /// The text for the user when opening found a file it could not read (where it was kept, or
    /// that it was left untouched and nothing will be saved) or a place where the file cannot be
    /// written; none when the file was read or absent and its place can be written.
    [[nodiscard]] std::optional<QString> openingProblem() const;

    /// Receives the text for the user of each problem a write finds after opening (a file another
    /// program left unreadable, where it was kept; a place that stopped taking writes, once until a
    /// write reaches the file again): on the thread of that write, outside the instance's lock. Problems
    /// found while no listener was set are handed to the next one set, at once. An empty function removes the
    /// listener.
    void setProblemListener(std::function<void(const QString&)> listener);

    [[nodiscard]] std::optional<bool> boolValue(std::string_view key) const;
    [[nodiscard]] std::optional<qint64> integerValue(std::string_view key) const;
    [[nodiscard]] std::optional<double> doubleValue(std::string_view key) const;
    [[nodiscard]] std::optional<QString> stringValue(std::string_view key) const;
    [[nodiscard]] std::optional<QStringList> stringListValue(std::string_view key) const;
    [[nodiscard]] std::optional<QByteArray> bytesValue(std::string_view key) const;
    /// The value stored under `key` whatever its kind (a member no getter reads is a
    /// StoredJsonValue); none when nothing is stored. Storing it again with setValues() writes the
    /// same JSON.
    [[nodiscard]] std::optional<QVariant> value(std::string_view key) const;
    /// Whether any value is stored under `key`.
    [[nodiscard]] bool contains(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, qint64 value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, const QString& value);
    void setStringList(std::string_view key, const QStringList& value);
    void setBytes(std::string_view key, const QByteArray& value);
    /// Removes the value under `key`; nothing happens when there is none.
    void remove(std::string_view key);

    /// Stores every value (of a kind the getters read, or one value() gave) in one write of the file.
    /// Answers whether the file now holds them and every value the instance holds: no when it could
    /// not be written (a folder that is not writable, a folder in the file's place) or when the
    /// instance keeps values in memory only; the values are held in memory either way.
    [[nodiscard]] bool setValues(std::initializer_list<std::pair<std::string_view, QVariant>> values);

    // ---- The program's own keys ----
    // One getter per key a reader reads, with the key's name, kind and default declared once in
    // settings_keys.h: the stored value of the key's kind, or the key's default when none is stored
    // (absent, corrupt or of another kind). The setters store the key's kind under its name. The
    // preset list and its kept-aside copies are written together with the pins in one setValues().

    /// "cmykProfileID": the chosen CMYK output profile's id; "bundled.swop" by default.
    [[nodiscard]] QString cmykProfileID() const;
    void setCmykProfileID(const QString& id);
    /// "cmykRelativeColorimetric": relative colorimetric rendering (else perceptual); off by default.
    [[nodiscard]] bool cmykRelativeColorimetric() const;
    void setCmykRelativeColorimetric(bool on);
    /// "customRGBProfileID": the chosen custom RGB output profile's id; empty (none) by default.
    [[nodiscard]] QString customRGBProfileID() const;
    void setCustomRGBProfileID(const QString& id);
    /// "outputFolderBookmark": the chosen output folder's path bytes; none when no bytes are stored.
    [[nodiscard]] std::optional<QByteArray> outputFolderBookmark() const;
    void setOutputFolderBookmark(const QByteArray& path);
    void removeOutputFolderBookmark();
    /// "watermarkLogoData": the last logo file chosen, as read (written, never read back).
    void setWatermarkLogoData(const QByteArray& bytes);
    void removeWatermarkLogoData();
    /// "userPresetsPinned.v1": the pinned presets' ids in pin order; none when no list of texts is
    /// stored.
    [[nodiscard]] std::optional<QStringList> userPresetsPinned() const;
    /// "userPresetsShowSuggestions.v1": whether the preset bar shows built-in suggestions; on by
    /// default.
    [[nodiscard]] bool userPresetsShowSuggestions() const;
    void setUserPresetsShowSuggestions(bool on);
    /// "cacheRetentionPolicy": the retention policy's raw value as stored (a text that names no
    /// policy is given as it is); "30days" by default.
    [[nodiscard]] QString cacheRetentionPolicy() const;
    void setCacheRetentionPolicy(const QString& raw);
    /// "updateFeedURL": the update feed's address; the program's own when none or an empty text is
    /// stored. Set only by hand.
    [[nodiscard]] QString updateFeedURL() const;
    /// "automaticallyCheckForUpdates": whether the updater checks weekly by itself; on by default.
    [[nodiscard]] bool automaticallyCheckForUpdates() const;
    void setAutomaticallyCheckForUpdates(bool on);
    /// "lastUpdateCheckTime": when the updater last checked, in whole seconds since 1970; none
    /// before the first check.
    [[nodiscard]] std::optional<qint64> lastUpdateCheckTime() const;
    void setLastUpdateCheckTime(qint64 seconds);

  private:
    /// Where the instance's values go.
    enum class Saving {
        toFile,      ///< every change is written to the file
        memoryOnly,  ///< no file, or one left as it is: values live in memory for the instance's life
    };
    /// One change of the stored values.
    using Change = std::function<void(QVariantMap&)>;

    [[nodiscard]] std::optional<QVariant> storedValue(std::string_view key, QMetaType::Type kind) const;
    void store(std::string_view key, const QVariant& value);
    void open(const std::filesystem::path& file);
    /// Applies `change` and writes the file (under the lock); answers whether the file holds it.
    [[nodiscard]] bool commit(const Change& change);
    /// commit() with the lock held; a problem found is added to untold_.
    [[nodiscard]] bool commitLocked(const Change& change);
    /// Hands untold_ to the listener; called without the lock.
    void tellProblems();

    mutable std::mutex mutex_;
    QVariantMap values_;
    std::filesystem::path file_;
    Saving saving_ = Saving::memoryOnly;
    /// The file's bytes as last read or written here: other bytes are another program's.
    QByteArray knownBytes_;
    std::optional<QString> openingProblem_;
    /// The user knows that writes do not reach the file (told at opening or at a failed write).
    bool writeFailureTold_ = false;
    std::function<void(const QString&)> listener_;
    std::vector<QString> untold_;
};

}  // namespace ketro
