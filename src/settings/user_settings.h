#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace ketro {

/// The program's user settings: one JSON file (jsonSettingsFormat()) read and written through
/// QSettings. Values keep their kinds; a getter gives a value only when one of its own kind is stored
/// under the key, so an absent, corrupt or differently typed value reads as none and the caller's
/// default applies. Every setter and remove() writes the file at once.
///
/// The key names and defaults of the program live in settings_keys.h. The standard instance lives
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
    ~UserSettings();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    /// The process-wide settings, created on first use at
    /// configHome()/settings.json (or, without a home folder, in the temporary folder).
    [[nodiscard]] static UserSettings& standard();

    /// Test mode: from now on this instance reads and writes `folder`/settings.json.
    void useFolderForTesting(const std::filesystem::path& folder);

    /// The settings file in use.
    [[nodiscard]] std::filesystem::path filePath() const;

    [[nodiscard]] std::optional<bool> boolValue(std::string_view key) const;
    [[nodiscard]] std::optional<qint64> integerValue(std::string_view key) const;
    [[nodiscard]] std::optional<double> doubleValue(std::string_view key) const;
    [[nodiscard]] std::optional<QString> stringValue(std::string_view key) const;
    [[nodiscard]] std::optional<QStringList> stringListValue(std::string_view key) const;
    [[nodiscard]] std::optional<QByteArray> bytesValue(std::string_view key) const;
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

  private:
    [[nodiscard]] std::optional<QVariant> storedValue(std::string_view key, QMetaType::Type kind) const;
    void store(std::string_view key, const QVariant& value);

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace ketro
