#include "settings/user_settings.h"

#include <QFileInfo>
#include <QMetaType>
#include <QVariant>

#include "platform/standard_folders.h"
#include "settings/json_settings_format.h"

namespace ketro {
namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::unique_ptr<QSettings> openSettings(const std::filesystem::path& file) {
    auto settings = std::make_unique<QSettings>(QString::fromStdString(file.string()), jsonSettingsFormat());
    settings->setFallbacksEnabled(false);
    return settings;
}

std::filesystem::path standardFile() {
    const std::optional<std::filesystem::path> folder = configHome();
    const std::filesystem::path base =
        folder ? *folder : temporaryFolder() / std::filesystem::path(std::string(kAppFolderName));
    return base / std::string(UserSettings::kFileName);
}

}  // namespace

UserSettings::UserSettings(const std::filesystem::path& file) : settings_(openSettings(file)) {}

UserSettings::~UserSettings() = default;

UserSettings& UserSettings::standard() {
    static UserSettings instance(standardFile());
    return instance;
}

void UserSettings::useFolderForTesting(const std::filesystem::path& folder) {
    const std::lock_guard lock(mutex_);
    settings_->sync();
    settings_ = openSettings(folder / std::string(kFileName));
}

std::filesystem::path UserSettings::filePath() const {
    const std::lock_guard lock(mutex_);
    return std::filesystem::path(settings_->fileName().toStdString());
}

std::optional<QVariant> UserSettings::storedValue(std::string_view key, QMetaType::Type kind) const {
    const std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyText(key));
    if (!value.isValid() || value.metaType().id() != kind) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> UserSettings::boolValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::Bool);
    return value ? std::optional<bool>(value->toBool()) : std::nullopt;
}

std::optional<qint64> UserSettings::integerValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::LongLong);
    return value ? std::optional<qint64>(value->toLongLong()) : std::nullopt;
}

std::optional<double> UserSettings::doubleValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::Double);
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

std::optional<QString> UserSettings::stringValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::QString);
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<QStringList> UserSettings::stringListValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::QStringList);
    return value ? std::optional<QStringList>(value->toStringList()) : std::nullopt;
}

std::optional<QByteArray> UserSettings::bytesValue(std::string_view key) const {
    const auto value = storedValue(key, QMetaType::QByteArray);
    return value ? std::optional<QByteArray>(value->toByteArray()) : std::nullopt;
}

bool UserSettings::contains(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    return settings_->contains(keyText(key));
}

void UserSettings::store(std::string_view key, const QVariant& value) {
    const std::lock_guard lock(mutex_);
    settings_->setValue(keyText(key), value);
    settings_->sync();
}

void UserSettings::setBool(std::string_view key, bool value) {
    store(key, QVariant(value));
}

void UserSettings::setInteger(std::string_view key, qint64 value) {
    store(key, QVariant(value));
}

void UserSettings::setDouble(std::string_view key, double value) {
    store(key, QVariant(value));
}

void UserSettings::setString(std::string_view key, const QString& value) {
    store(key, QVariant(value));
}

void UserSettings::setStringList(std::string_view key, const QStringList& value) {
    store(key, QVariant(value));
}

void UserSettings::setBytes(std::string_view key, const QByteArray& value) {
    store(key, QVariant(value));
}

void UserSettings::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    settings_->remove(keyText(key));
    settings_->sync();
}

}  // namespace ketro
