#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace ketro {

class ThumbnailDiskCache;
class UserSettings;

/// The Cache tab's state: the thumbnail cache's retention setting, the size of its database file and
/// clearing it off the GUI thread. GUI thread.
class CacheSettingsModel final : public QObject {
    Q_OBJECT

  public:
    /// `cache` and `settings` outlive the model.
    CacheSettingsModel(ThumbnailDiskCache& cache, UserSettings& settings, QObject* parent = nullptr);

    /// The stored "cacheRetentionPolicy" text, "30days" when absent (possibly a value no entry has).
    [[nodiscard]] QString retentionPolicy() const;
    /// Writes `raw` at once; the cache reads it at its next operation.
    void setRetentionPolicy(const QString& raw);

    [[nodiscard]] std::int64_t cacheSize() const noexcept { return cacheSize_; }
    [[nodiscard]] bool isClearing() const noexcept { return clearing_; }
    /// "Thumbnail cache: N.N MB" with N.N the size in MiB, one decimal, whatever the locale.
    [[nodiscard]] static QString sizeText(std::int64_t bytes);

    /// Re-reads the database file's size.
    void reloadSize();
    /// Deletes every row and compacts the file on a background thread, then re-reads the size.
    /// Nothing while a clear runs.
    void clearCache();

  signals:
    void cacheSizeChanged(std::int64_t bytes);
    void isClearingChanged(bool clearing);

  private:
    ThumbnailDiskCache& cache_;
    UserSettings& settings_;
    std::int64_t cacheSize_ = 0;
    bool clearing_ = false;
};

}  // namespace ketro
