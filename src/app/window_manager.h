#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/auxiliary_window.h"
#include "app/privileged_runner.h"
#include "app/update_checker.h"
#include "ui/main_window.h"
#include "ui/run_keeper.h"

namespace ketro {

/// What the application shares between its windows.
struct ApplicationServices {
    /// The one conversion pipeline of the process, shared by every window. Required.
    std::shared_ptr<ConversionBackend> backend;
    /// Null: UserSettings::standard().
    UserSettings* settings = nullptr;
    DesktopServices desktop;
    /// Prunes the camera thumbnail cache (creating it on first use); run on a background thread
    /// each time a main window appears. Empty while the cache is not part of the build.
    std::function<void()> pruneThumbnailCache;
    /// The process's one preset store, handed to every main window; must outlive the manager.
    /// Null: the windows show no preset bar.
    PresetStore* presets = nullptr;
    /// The process's one list of saved output profiles, handed to every main window; must outlive the
    /// manager. Null: the manager makes one over the standard folder.
    OutputProfileList* outputProfiles = nullptr;
    /// Lists the installed profiles for the windows' profile browsers; empty: the system's colour
    /// folders.
    InstalledProfilesSource installedProfiles;
    /// Makes each main window's detection of cameras and memory cards. Empty: windows detect none.
    std::function<std::unique_ptr<CameraDetectionService>()> cameraDetection;
    /// The cache the Settings window shows and clears. Empty: ThumbnailDiskCache::shared().
    std::function<ThumbnailDiskCache&()> thumbnailCache;
    /// Runs the command-line link's commands with administrator rights. Null: pkexec.
    std::shared_ptr<PrivilegedRunner> privilegedRunner;
    /// The command-line program's link. Empty: /usr/local/bin/ketroconvert-cli.
    QString cliLinkPath;
    /// The program the link points at. Empty: ketroconvert-cli beside this executable.
    QString cliProgramPath;
    /// The running version the updater compares with the feed's. Empty: this build's version.
    QString version;
    /// The application's icon, shown by the windows and About; may be null.
    QIcon icon;
};

/// The application's windows: main windows (each with its own view model, all on the one shared
/// backend), the About, Help and Settings windows (raised when already open) and the menu commands
/// every main window carries. A window closed during its run leaves the run going while another main
/// window is open. Quit, and closing the last main window, stop every run as Stop does (no further
/// file starts, nothing more is named) and refuse new windows; `finished` follows once the files in
/// flight are done. GUI thread.
class WindowManager final : public QObject {
    Q_OBJECT

  public:
    explicit WindowManager(ApplicationServices services, QObject* parent = nullptr);
    ~WindowManager() override;

    /// Opens and shows a new main window ("New Window"). The first one also shows the settings'
    /// opening problem (UserSettings::openingProblem()), when there is one; problems the settings
    /// find later are shown as they are found, over the last window opened. Null, and no window,
    /// once the application is quitting.
    MainWindow* openMainWindow();
    /// Opens the window of `kind`, or raises it when it is open.
    QWidget* showAuxiliaryWindow(AuxiliaryWindowKind kind);
    /// "Check for Updates…": creates the updater when there is none yet, then asks it for a check.
    void checkForUpdates();
    /// The updater, or null before the Settings window or "Check for Updates…" created it.
    [[nodiscard]] UpdateChecker* existingUpdater() const { return updater_.get(); }
    /// Quit: closes every window and stops every run; the process ends once the files in flight
    /// are done.
    void closeAll();
    /// Whether Quit was chosen or the last main window closed.
    [[nodiscard]] bool isQuitting() const { return quitting_; }

    [[nodiscard]] std::vector<MainWindow*> mainWindows() const;
    [[nodiscard]] RunKeeper& runKeeper() { return keeper_; }
    /// The saved output profiles every main window shows.
    [[nodiscard]] OutputProfileList& outputProfiles() const { return *services_.outputProfiles; }

  signals:
    /// No main window is open and no run has a file in flight: time to quit.
    void finished();

  private:
    void installMenus(MainWindow& window);
    /// Once no main window is open: quits (stops every kept run), and says `finished` when no run
    /// has a file in flight.
    void checkFinished();
    /// The updater, created with its automatic checks on first use.
    UpdateChecker& updater();
    void showUpdateResult(const UpdateCheckResult& result, bool userInitiated);
    [[nodiscard]] QWidget* dialogParent() const;
    [[nodiscard]] UserSettings& settings() const;
    /// Shows a problem of the settings found after start.
    void tellSettingsProblem(const QString& problem);

    /// Set when the services brought no profile list; declared before the windows' state so that it
    /// outlives every window.
    std::unique_ptr<OutputProfileList> ownProfiles_;
    ApplicationServices services_;
    RunKeeper keeper_;
    std::vector<QPointer<MainWindow>> windows_;
    std::map<AuxiliaryWindowKind, QPointer<QWidget>> auxiliary_;
    std::unique_ptr<UpdateChecker> updater_;
    bool openingProblemShown_ = false;
    bool quitting_ = false;
};

}  // namespace ketro
