#include "app/application.h"

#include <QApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/application_icon.h"
#include "app/display_connection.h"
#include "app/single_instance.h"
#include "app/start_arguments.h"
#include "app/window_manager.h"
#include "camera/camera_detection_factory.h"
#include "camera/camera_detection_service.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/output_profile_list.h"
#include "engine/pipeline_backend.h"
#include "engine/thread_dispatch.h"
#include "platform/abandoned_temporaries.h"
#include "platform/standard_folders.h"
#include "presets/preset_store.h"
#include "processing/output_profile_store.h"
#include "settings/user_settings.h"

namespace ketro {

namespace {

/// Removes what a killed earlier process of the program left in its own folders: the hidden
/// temporaries of writes cut short there (the settings, a profile import, a kept camera download),
/// by their exact name and age only (removeAbandonedTemporaries).
void removeAbandonedTemporariesOfTheProgram() {
    for (const std::optional<std::filesystem::path>& folder : {configHome(), dataHome(), cacheHome()}) {
        if (folder) {
            removeAbandonedTemporaries(*folder);
        }
    }
    if (dataHome()) {
        removeAbandonedTemporaries(CMYKProfileStore::defaultProfilesDirectory());
    }
}

}  // namespace

int runApplication(int argc, char** argv) {
    using namespace std::chrono_literals;
    switch (startRequest(argc, argv)) {
        case StartRequest::help:
            std::fputs(applicationUsageText().data(), stdout);
            return 0;
        case StartRequest::version:
            std::fputs("ketroconvert " KETRO_VERSION "\n", stdout);
            return 0;
        case StartRequest::run:
            break;
    }
    // The toolkit aborts when it finds no display: one line and a status instead.
    if (const std::string_view line = missingDisplayLine(); !line.empty()) {
        std::fputs(std::string(line).c_str(), stderr);
        return 1;
    }
    // Held until the toolkit has its own connection; 20 tries over about 2 s ride out a virtual X
    // server's reset.
    std::optional<DisplayConnection> display(std::in_place, 20, 100ms);
    if (display->status() == DisplayConnection::Status::unreachable) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "ketroconvert: cannot connect to the X display %s\n",
                     name != nullptr ? name : "");
        return 1;
    }
    QApplication application(argc, argv);
    display.reset();
    QApplication::setApplicationName(QStringLiteral("Ketro Convert"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ketro Convert"));
    QApplication::setApplicationVersion(QStringLiteral(KETRO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.ketro.convert"));
    // A window closed during a batch run keeps converting; the window manager says when to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // The files and folders given ("Open With"), once the toolkit has taken its own options.
    const QStringList locations = startLocations(argc, argv);
    SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.claim(5000, locations) == SingleInstance::Claim::forwarded) {
        return 0;
    }
    // Before anything of this start writes there.
    removeAbandonedTemporariesOfTheProgram();

    // One list of saved output profiles for the whole process: an import in one window's profile
    // browser shows in every window's colour menu.
    OutputProfileList outputProfiles;
    // One preset store for the whole process: every window's bar shows the same presets and pins.
    // Preset profile ids are checked against the saved output profiles as they are when applied.
    PresetStore presets(UserSettings::standard(), [&outputProfiles](const std::string& profileID) {
        outputProfiles.reload();
        return outputProfiles.contains(profileID);
    });

    ApplicationServices services;
    services.presets = &presets;
    services.outputProfiles = &outputProfiles;
    // One conversion pipeline for the whole process: two windows share its workers and memory.
    services.backend = std::make_shared<PipelineBackend>();
    services.desktop = standardDesktopServices();
    // Each time a main window appears, on a pool thread: the cache's first use opens its database
    // there, and a prune never blocks the window. prune() reports nothing and throws nothing.
    services.pruneThumbnailCache = [] {
        try {
            ThumbnailDiskCache::shared().prune();
        } catch (...) {
            // Nothing may leave a pool thread; a failed prune only leaves old rows for the next one.
        }
    };
    // Each window detects cameras and cards on its own, over the process's shared device browser,
    // volume monitor and thumbnail cache.
    services.cameraDetection = [] { return makeCameraDetectionService(); };
    services.icon = applicationIcon();
    QApplication::setWindowIcon(services.icon);
    WindowManager windows(std::move(services));
    const auto openWindow = [&windows](const QStringList& given) {
        if (MainWindow* window = windows.openMainWindow()) {
            addStartLocations(*window, given);
        }
    };
    QObject::connect(&instance, &SingleInstance::newWindowRequested, &windows, openWindow);
    QObject::connect(&windows, &WindowManager::finished, &application, &QApplication::quit);
    openWindow(locations);
    const int status = QApplication::exec();
    // The windows and their models go first (their reads not begun yet then read nothing); the
    // engine's threads are done before the application object and the statics they use go.
    windows.closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitForEngineThreads();
    return status;
}

}  // namespace ketro
