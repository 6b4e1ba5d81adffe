#include "settings/user_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QMetaType>
#include <QVariant>
#include <cerrno>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "platform/own_folder.h"
#include "settings/file_kind_error.h"
#include "settings/json_settings_format.h"
#include "settings/unreadable_copy.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString pathText(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString errorText(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

QByteArray byteArray(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The texts for the user.

const QString kNotSaved = QStringLiteral("It is left as it is, and settings changed now are not saved.");

QString notReadText(const fs::path& file) {
    return QStringLiteral("Your settings file “%1” could not be read. ").arg(pathText(file)) + kNotSaved;
}

QString notKeptText(const fs::path& file, const std::error_code& error) {
    return QStringLiteral("Your settings file “%1” could not be read, and it could not be kept aside (%2). ")
               .arg(pathText(file), errorText(error)) +
           kNotSaved;
}

QString keptAtOpeningText(const fs::path& copy) {
    return QStringLiteral(
               "Your settings file could not be read, so Ketro Convert starts with default settings. The "
               "file "
               "was kept as “%1”.")
        .arg(pathText(copy));
}

QString keptWhileRunningText(const fs::path& copy) {
    return QStringLiteral(
               "Your settings file was changed outside Ketro Convert and could not be read any more. It was "
               "kept as “%1”, and Ketro Convert goes on with the settings it had.")
        .arg(pathText(copy));
}

QString notKeptWhileRunningText(const fs::path& file, const std::error_code& error) {
    return QStringLiteral(
               "Your settings file “%1” was changed outside Ketro Convert and could not be read any more, "
               "and "
               "it could not be kept aside (%2). ")
               .arg(pathText(file), errorText(error)) +
           kNotSaved;
}

QString notWritableText(const fs::path& file, const std::error_code& error) {
    return QStringLiteral(
               "Your settings file “%1” cannot be written (%2). Settings changed now are kept until Ketro "
               "Convert quits.")
        .arg(pathText(file), errorText(error));
}

/// Why a file that exists at `file` may not be replaced: a file made read-only keeps its bytes.
std::error_code readOnlyError(const fs::path& file) {
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) {
        return lastError();
    }
    return {};
}

/// How many links in a row a settings file may lead through, as the system allows (SYMLOOP_MAX).
constexpr int kMaxLinksFollowed = 40;

/// Where the settings file at `file` is written: the file itself, or, when a link (a set of dotfiles)
/// is in its place, the file the link leads to, followed through every link in a row. The target of
/// a link that leads nowhere yet is made where its folder exists; where it does not, the error says
/// why, and the link stays as the user made it: a link is never replaced by a plain file. Only a
/// regular file is replaced: a folder, a named pipe, a socket or a device at the end (or in the
/// file's own place) is the error, and a chain of links that never ends too.
std::error_code settingsWriteTarget(const fs::path& file, fs::path& target) {
    target = file;
    for (int followed = 0;; ++followed) {
        std::error_code error;
        struct stat entry {};
        const bool exists = ::lstat(target.c_str(), &entry) == 0;
        if (!exists || !S_ISLNK(entry.st_mode)) {
            if (exists) {
                if (const std::error_code kind = fileKindError(entry.st_mode)) {
                    return kind;
                }
            }
            const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
            // A folder the link names is the user's to make: only the file itself is made here.
            if (target != file && !fs::is_directory(fs::status(folder, error))) {
                return error ? error : std::make_error_code(std::errc::not_a_directory);
            }
            return {};
        }
        if (followed == kMaxLinksFollowed) {
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            return error;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

/// Why the settings file cannot be written at `file`, found without writing anything: the nearest
/// folder that exists (the file's own, or the one its missing folders would be made in) must be a
/// folder that takes a new file, and a file already there must not be read-only.
std::error_code placeError(const fs::path& settingsFile) {
    fs::path file;
    if (const std::error_code error = settingsWriteTarget(settingsFile, file)) {
        return error;
    }
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (;;) {
        std::error_code error;
        const fs::file_status status = fs::status(folder, error);
        if (fs::is_directory(status)) {
            break;
        }
        if (fs::exists(status)) {
            return std::make_error_code(std::errc::not_a_directory);
        }
        const fs::path parent = folder.parent_path();
        if (status.type() != fs::file_type::not_found || parent.empty() || parent == folder) {
            return error;
        }
        folder = parent;
    }
    if (const std::error_code error = readOnlyError(file)) {
        return error;
    }
    // An unnamed temporary where the file would be made; dropping it leaves nothing behind.
    std::error_code error;
    const std::optional<AtomicFile> probe = AtomicFile::create(folder / file.filename(), error);
    return probe ? std::error_code() : error;
}

/// Replaces the settings file with `bytes` at once (readers see the old or the new file whole),
/// making its folder. A link in the file's place is written through (settingsWriteTarget), and the
/// file keeps its permissions.
std::error_code writeSettingsFile(const fs::path& file, const QByteArray& bytes) {
    fs::path target;
    if (const std::error_code error = settingsWriteTarget(file, target)) {
        return error;
    }
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        return error;
    }
    if (const std::error_code readOnly = readOnlyError(target)) {
        return readOnly;
    }
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::optional<AtomicFile> out = AtomicFile::create(target, error);
    if (!out) {
        return error;
    }
    if (const std::error_code written =
            out->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        return written;
    }
    if (replaces && ::fchmod(out->fd(), existing.st_mode & 07777) != 0) {
        return lastError();
    }
    return out->commitReplacing();
}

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
    values_.clear();
    knownBytes_.clear();
    openingProblem_.reset();
    saving_ = Saving::toFile;
    writeFailureTold_ = false;

    std::error_code statusError;
    const fs::file_status status = fs::status(file, statusError);
    if (fs::is_directory(status)) {
        openingProblem_ = notWritableText(file, std::make_error_code(std::errc::is_a_directory));
        writeFailureTold_ = true;
        return;
    }
    if (fs::is_regular_file(status)) {
        // The file as it is before it is read: only that file, and never a link in its place, may
        // make way for the defaults once its bytes are kept aside.
        struct stat unfollowed {};
        const bool plainFile = ::lstat(file.c_str(), &unfollowed) == 0 && S_ISREG(unfollowed.st_mode);
        const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file);
        if (!bytes) {
            // Written over, the file would be lost unread: keep it and every value in memory.
            openingProblem_ = notReadText(file);
            saving_ = Saving::memoryOnly;
            return;
        }
        const QByteArray text = byteArray(*bytes);
        if (std::optional<QVariantMap> read = readJsonSettings(text)) {
            values_ = std::move(*read);
            knownBytes_ = text;
        } else {
            const UnreadableCopy copy = keepUnreadableCopy(file, *bytes);
            if (!copy.path) {
                openingProblem_ = notKeptText(file, copy.error);
                saving_ = Saving::memoryOnly;
                return;
            }
            openingProblem_ = keptAtOpeningText(*copy.path);
            // With its bytes safe in the copy, the file makes way for the defaults, so that a later
            // start does not keep it aside again; should it stay (a link, or a file that took its
            // place meanwhile), the first write replaces what it leads to.
            if (!plainFile || !removeMadeFile(file, FileIdentity{unfollowed.st_dev, unfollowed.st_ino})) {
                knownBytes_ = text;
            }
            // The copy was just made beside the file: its place can be written.
            return;
        }
    }
    if (const std::error_code error = placeError(file)) {
        openingProblem_ = notWritableText(file, error);
        writeFailureTold_ = true;
    }
}

void UserSettings::useFolderForTesting(const std::filesystem::path& folder) {
    const std::lock_guard lock(mutex_);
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

void UserSettings::setProblemListener(std::function<void(const QString&)> listener) {
    {
        const std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    tellProblems();
}

void UserSettings::tellProblems() {
    std::function<void(const QString&)> listener;
    std::vector<QString> problems;
    {
        const std::lock_guard lock(mutex_);
        if (!listener_ || untold_.empty()) {
            return;
        }
        listener = listener_;
        problems.swap(untold_);
    }
    for (const QString& problem : problems) {
        listener(problem);
    }
}

std::optional<QVariant> UserSettings::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const QVariant value = values_.value(keyText(key));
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
    return commit([&values](QVariantMap& map) {
        for (const auto& [key, value] : values) {
            map.insert(keyText(key), value);
        }
    });
}

bool UserSettings::commit(const Change& change) {
    bool saved = false;
    {
        const std::lock_guard lock(mutex_);
        saved = commitLocked(change);
    }
    tellProblems();
    return saved;
}

bool UserSettings::commitLocked(const Change& change) {
    if (saving_ == Saving::memoryOnly) {
        change(values_);
        return false;
    }
    // What the file holds now decides what the write starts from: what this instance knew, or
    // what another program wrote there and that reads well. Never an empty map in place of either.
    QVariantMap next = values_;
    std::error_code statusError;
    if (fs::is_regular_file(fs::status(file_, statusError))) {
        const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file_);
        if (!bytes) {
            // Written over, the file would be lost unread.
            untold_.push_back(notReadText(file_));
            saving_ = Saving::memoryOnly;
            change(values_);
            return false;
        }
        const QByteArray text = byteArray(*bytes);
        // An emptied file is one that was removed: what this instance knew stands.
        if (text != knownBytes_ && !isBlankJsonSettings(text)) {
            if (std::optional<QVariantMap> theirs = readJsonSettings(text)) {
                next = std::move(*theirs);
            } else {
                const UnreadableCopy copy = keepUnreadableCopy(file_, *bytes);
                if (!copy.path) {
                    untold_.push_back(notKeptWhileRunningText(file_, copy.error));
                    saving_ = Saving::memoryOnly;
                    change(values_);
                    return false;
                }
                untold_.push_back(keptWhileRunningText(*copy.path));
            }
        }
    }
    change(next);
    const QByteArray bytes = writeJsonSettings(next);
    values_ = std::move(next);
    if (const std::error_code error = writeSettingsFile(file_, bytes)) {
        // Told once, until a write reaches the file again.
        if (!writeFailureTold_) {
            untold_.push_back(notWritableText(file_, error));
            writeFailureTold_ = true;
        }
        return false;
    }
    writeFailureTold_ = false;
    knownBytes_ = bytes;
    return true;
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
    if (!contains(key)) {
        return;
    }
    [[maybe_unused]] const bool saved = commit([&key](QVariantMap& map) { map.remove(keyText(key)); });
}

}  // namespace ketro
