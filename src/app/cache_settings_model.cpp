/*
 * Backs the Cache tab: retention reads and writes go straight to the user settings, the size comes
 * from the cache's database file and is announced by signal, and a clear runs in the background,
 * with a flag that turns away a second clear until its callback has re-read the size.
 */
#include "app/cache_settings_model.h"

#include <array>
#include <charconv>

#include "camera/thumbnail_disk_cache.h"
#include "settings/user_settings.h"

namespace ketro {

CacheSettingsModel::CacheSettingsModel(ThumbnailDiskCache& cache, UserSettings& settings, QObject* parent)
    : QObject(parent), cache_(cache), settings_(settings) {}

QString CacheSettingsModel::retentionPolicy() const {
    return settings_.cacheRetentionPolicy();
}

void CacheSettingsModel::setRetentionPolicy(const QString& raw) {
    settings_.setCacheRetentionPolicy(raw);
}

QString CacheSettingsModel::sizeText(std::int64_t bytes) {
    std::array<char, 32> buffer{};
    // Bytes over 1048576 give MiB, e.g. 1572864 bytes gives 1.5.
    const double mebibytes = static_cast<double>(bytes) / 1048576.0;
    // to_chars ignores the locale, so the decimal point is always '.'.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), mebibytes, std::chars_format::fixed, 1);
    const QString number =
        QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
    return tr("Thumbnail cache: %1 MB").arg(number);
}

void CacheSettingsModel::reloadSize() {
    cacheSize_ = cache_.databaseFileSize();
    emit cacheSizeChanged(cacheSize_);
}

void CacheSettingsModel::clearCache() {
    if (clearing_) {
        return;
    }
    clearing_ = true;
    emit isClearingChanged(true);
    // The size is re-read and announced before isClearingChanged(false) is emitted, so listeners
    // see the new size first.
    cache_.clearAllInBackground(this, [this] {
        reloadSize();
        clearing_ = false;
        emit isClearingChanged(false);
    });
}

}  // namespace ketro
