#pragma once

#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/window_manager.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/output_profile_list.h"
#include "presets/preset_store.h"
#include "settings/settings_keys.h"
#include "settings/user_settings.h"
#include "support/scratch_folder.h"
#include "ui/desktop_services.h"

namespace ketro::testing {

/// Conversions that finish only once released, so a run is still going when its window closes.
class HeldBackend final : public ConversionBackend {
  public:
    WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                         const std::optional<std::string>& /*relativePath*/,
                         const ConversionSnapshot& /*snapshot*/, const CancelFlag& cancelFlag) override {
        ++started;
        while (!released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (cancelFlag.isSet()) {
            ++stoppedWhileHeld;
        }
        ++finished;
        return WorkerResult::written(index, source.string() + ".out");
    }
    ThumbnailHandle thumbnail(const std::filesystem::path& /*path*/, int /*maxSize*/) override {
        return nullptr;
    }
    std::optional<PixelSize> pixelSize(const std::filesystem::path& /*path*/) override {
        return std::nullopt;
    }
    std::atomic<int> started{0};
    /// Conversions that returned, and of those the ones whose run was stopped meanwhile.
    std::atomic<int> finished{0};
    std::atomic<int> stoppedWhileHeld{0};
    std::atomic<bool> released{false};
};

/// Records "title: text" of each message instead of showing it.
class RecordedMessages final : public MessagePresenter {
  public:
    void showInformation(QWidget* /*parent*/, const QString& title, const QString& text) override {
        shown << title + QStringLiteral(": ") + text;
    }
    QStringList shown;
};

class UrlRecorder final : public UrlOpener {
  public:
    void open(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};

/// A window manager over settings, a thumbnail cache, profiles and a command-line link of its own,
/// with a backend whose conversions wait for the test, and no network.
struct WindowManagerFixture {
    /// With `shownMessages`, messages go to it instead of being recorded. `adjust` may change the
    /// services (and fill `presets`) before the manager is made.
    explicit WindowManagerFixture(
        std::shared_ptr<MessagePresenter> shownMessages = nullptr,
        const std::function<void(WindowManagerFixture&, ApplicationServices&)>& adjust = {}) {
        ApplicationServices services;
        services.backend = backend;
        services.settings = &settings;
        services.desktop = standardDesktopServices();
        services.desktop.messages = shownMessages ? std::move(shownMessages) : messages;
        services.desktop.urls = urls;
        services.version = QStringLiteral("1.4.0");
        services.pruneThumbnailCache = [this] { ++prunes; };
        services.outputProfiles = &profiles;
        services.installedProfiles = [] { return std::vector<InstalledCMYKProfile>{}; };
        // The updater's feed is a closed loopback port and its weekly checks are off: no network.
        settings.setString(settings_keys::updateFeedURL, QStringLiteral("http://127.0.0.1:1/feed.json"));
        settings.setBool(settings_keys::automaticallyCheckForUpdates, false);
        ThumbnailDiskCache::Options cacheOptions;
        cacheOptions.databasePath = scratch.path() / "thumbnails.db";
        cache.emplace(std::move(cacheOptions));
        services.thumbnailCache = [this]() -> ThumbnailDiskCache& { return *cache; };
        services.cliLinkPath = QString::fromStdString((scratch.path() / "ketroconvert-cli").string());
        testing::writeText(scratch.path() / "program" / "ketroconvert-cli", "#!/bin/sh\n");
        services.cliProgramPath =
            QString::fromStdString((scratch.path() / "program" / "ketroconvert-cli").string());
        if (adjust) {
            adjust(*this, services);
        }
        manager = std::make_unique<WindowManager>(std::move(services));
    }
    ~WindowManagerFixture() {
        backend->released = true;
        manager.reset();
    }
    WindowManagerFixture(const WindowManagerFixture&) = delete;
    WindowManagerFixture& operator=(const WindowManagerFixture&) = delete;

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::shared_ptr<HeldBackend> backend = std::make_shared<HeldBackend>();
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    OutputProfileList profiles{scratch.path() / "profiles"};
    std::shared_ptr<UrlRecorder> urls = std::make_shared<UrlRecorder>();
    std::atomic<int> prunes{0};
    std::optional<ThumbnailDiskCache> cache;
    /// The preset store the windows show, when `adjust` made one.
    std::optional<PresetStore> presets;
    std::unique_ptr<WindowManager> manager;
};

}  // namespace ketro::testing
