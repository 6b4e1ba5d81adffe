#include "settings/user_settings.h"

#include <QMetaType>
#include <QVariant>
#include <system_error>

#include "platform/file_bytes.h"
#include "settings/json_settings_format.h"
#include "settings/unreadable_copy.h"

namespace ketro {
namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::unique_ptr<QSettings> openSettings(const std::filesystem::path& file) {
    auto settings = std::make_unique<QSettings>(pathText(file), jsonSettingsFormat());
    settings->setFallbacksEnabled(false);
    return settings;
}

const QString kNotSaved = QStringLiteral("It is left as it is, and settings changed now are not saved.");

}  // namespace

UserSettings::UserSettings(const std::filesystem::path& file) {
    open(file);
}

UserSettings::UserSettings() = default;

UserSettings::~UserSettings() = default;

std::optional<std::filesystem::path> UserSettings::standardFilePath(const EnvironmentLookup& env) {
    const std::optional<std::filesystem::path> folder = configHome(env);
    if (!folder) {
        return std::nullopt;
    }
    return *folder / std::string(kFileName);
}

UserSettings& UserSettings::standard() {
    static const std::unique_ptr<UserSettings> instance = [] {
        const std::optional<std::filesystem::path> file = standardFilePath();
        return file ? std::make_unique<UserSettings>(*file) : std::make_unique<UserSettings>();
    }();
    return *instance;
}

void UserSettings::open(const std::filesystem::path& file) {
    file_ = file;
    settings_.reset();
    memory_.clear();
    openingProblem_.reset();

    std::error_code statusError;
    if (std::filesystem::is_regular_file(std::filesystem::status(file, statusError))) {
        const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file);
        if (!bytes) {
            // Written over, the file would be lost unread: keep it and every value in memory.
            openingProblem_ =
                QStringLiteral("Your settings file “%1” could not be read. ").arg(pathText(file)) + kNotSaved;
            return;
        }
        const QByteArray text(reinterpret_cast<const char*>(bytes->data()),
                              static_cast<qsizetype>(bytes->size()));
        if (!isReadableJsonSettings(text)) {
            const UnreadableCopy copy = keepUnreadableCopy(file, *bytes);
            if (!copy.path) {
                openingProblem_ =
                    QStringLiteral(
                        "Your settings file “%1” could not be read, and it could not be kept aside (%2). ")
                        .arg(pathText(file), QString::fromStdString(copy.error.message())) +
                    kNotSaved;
                return;
            }
            openingProblem_ = QStringLiteral(
                                  "Your settings file could not be read, so Ketro Convert starts with "
                                  "default settings. The file was kept as “%1”.")
                                  .arg(pathText(*copy.path));
            // With its bytes safe in the copy, the file makes way for the defaults.
            std::error_code removeError;
            if (!std::filesystem::remove(file, removeError)) {
                *openingProblem_ += QStringLiteral(" Settings changed now are not saved.");
                return;
            }
        }
    }
    settings_ = openSettings(file);
}

void UserSettings::useFolderForTesting(const std::filesystem::path& folder) {
    const std::lock_guard lock(mutex_);
    if (settings_) {
        settings_->sync();
    }
    open(folder / std::string(kFileName));
}

std::filesystem::path UserSettings::filePath() const {
    const std::lock_guard lock(mutex_);
    return file_;
}

std::optional<QString> UserSettings::openingProblem() const {
    const std::lock_guard lock(mutex_);
    return openingProblem_;
}

std::optional<QVariant> UserSettings::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const QVariant value = settings_ ? settings_->value(keyText(key)) : memory_.value(keyText(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QVariant> UserSettings::storedValue(std::string_view key, QMetaType::Type kind) const {
    std::optional<QVariant> stored = value(key);
    if (!stored || stored->metaType().id() != kind) {
        return std::nullopt;
    }
    return stored;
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
    return value(key).has_value();
}

void UserSettings::store(std::string_view key, const QVariant& value) {
    [[maybe_unused]] const bool saved = setValues({{key, value}});
}

bool UserSettings::setValues(std::initializer_list<std::pair<std::string_view, QVariant>> values) {
    const std::lock_guard lock(mutex_);
    if (!settings_) {
        for (const auto& [key, value] : values) {
            memory_.insert(keyText(key), value);
        }
        return false;
    }
    for (const auto& [key, value] : values) {
        settings_->setValue(keyText(key), value);
    }
    settings_->sync();
    return settings_->status() == QSettings::NoError;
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
    if (!settings_) {
        memory_.remove(keyText(key));
        return;
    }
    settings_->remove(keyText(key));
    settings_->sync();
}

}  // namespace ketro
