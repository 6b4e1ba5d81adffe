#include "app/application.h"

#include <QApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The toolkit aborts, after lines of its own, when it cannot open a display: one line and a
    // status instead. 20 tries over about 2 s ride out a virtual X server's reset.
    DisplayChoice display(argc, argv, 20, 100ms);
    if (!display.opened()) {
        std::fputs(display.failureLine().c_str(), stderr);
        return 1;
    }
    // The toolkit starts on the platform that opened; it takes its options out of these.
    std::vector<char*> arguments = display.toolkitArguments(argc, argv);
    int argumentCount = static_cast<int>(arguments.size()) - 1;
    QApplication application(argumentCount, arguments.data());
    display.release();
    // The class of the windows' WM_CLASS on X11, which the desktop entry names (StartupWMClass).
    QApplication::setApplicationName(QStringLiteral("Ketro Convert"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ketro Convert"));
    QApplication::setApplicationVersion(QStringLiteral(KETRO_VERSION));
    // The desktop entry com.ketro.convert.desktop: the Wayland application id, which pairs the
    // windows with their launcher there.
    QApplication::setDesktopFileName(QStringLiteral("com.ketro.convert"));
    // A window closed during a batch run keeps converting; the window manager says when to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // The files and folders given ("Open With"), once the toolkit has taken its own options.
    const QStringList locations = startLocations(argumentCount, arguments.data());
    // Said here, on the terminal of the start that was given them, also when the running process
    // opens the window; neither lists them.
    std::fputs(unreadableLocationLines(locations).c_str(), stderr);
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
