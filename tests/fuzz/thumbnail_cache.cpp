// The camera thumbnail cache: a row's bytes (PNG in a healthy cache, anything in a damaged or
// foreign database) stored and read back through the cache, which decodes them with Qt, and
// through loadAll(), whose bytes the camera detection decodes the same way.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "camera/thumbnail_disk_cache.h"
#include "camera/thumbnail_image.h"

namespace {

/// One cache per process in a folder of its own, removed when the process ends.
class ScratchCache final {
  public:
    ScratchCache() {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        folder_ = (error ? std::filesystem::path("/tmp") : folder) /
                  ("ketro-fuzz-cache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_, error);
        ketro::ThumbnailDiskCache::Options options;
        options.databasePath = folder_ / "thumbnails.db";
        options.policy = [] { return std::optional<QString>(QStringLiteral("forever")); };
        cache_.emplace(std::move(options));
    }
    ~ScratchCache() {
        cache_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchCache(const ScratchCache&) = delete;
    ScratchCache& operator=(const ScratchCache&) = delete;

    [[nodiscard]] ketro::ThumbnailDiskCache& cache() { return *cache_; }

  private:
    std::filesystem::path folder_;
    std::optional<ketro::ThumbnailDiskCache> cache_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchCache scratch;
    const QString key = QStringLiteral("camera/DCIM/100/IMG_0001.CR2");
    scratch.cache().insertOrReplace(
        key, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const auto image = scratch.cache().image(key);
    static_cast<void>(image);
    const auto rows = scratch.cache().loadAll();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QImage decoded = ketro::decodeThumbnailBytes(it.value());
        static_cast<void>(decoded);
    }
    return 0;
}
