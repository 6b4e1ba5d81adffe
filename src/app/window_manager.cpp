/*
 * Creates and tracks the application's windows on the services they share. The constructor fills
 * every empty service with its default; openMainWindow then builds each main window from them and
 * installs menus whose commands call back into the manager. windows_ holds guarded pointers, so a
 * closed window reads as null; each window's destruction queues checkFinished, which once no
 * window is left sets quitting_, stops the keeper's runs and emits finished when none is active,
 * or waits for RunKeeper::allRunsEnded to call it again. Auxiliary windows are kept one per kind,
 * and the update checker is created only when Settings or Check for Updates first needs it.
 */
#include "app/window_manager.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include "app/cli_link_installer.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "settings/gui_thread_post.h"
#include "settings/user_settings.h"
#include "ui/plain_text.h"

namespace ketro {

WindowManager::WindowManager(ApplicationServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // After the last window closed with runs still writing, the keeper's allRunsEnded brings
    // checkFinished back, and only then is finished emitted.
    connect(&keeper_, &RunKeeper::allRunsEnded, this, &WindowManager::checkFinished);
    if (!services_.thumbnailCache) {
        services_.thumbnailCache = []() -> ThumbnailDiskCache& { return ThumbnailDiskCache::shared(); };
    }
    if (!services_.privilegedRunner) {
        services_.privilegedRunner = std::make_shared<PkexecRunner>();
    }
    if (services_.outputProfiles == nullptr) {
        ownProfiles_ = std::make_unique<OutputProfileList>();
        services_.outputProfiles = ownProfiles_.get();
    }
    if (services_.version.isEmpty()) {
        services_.version = QStringLiteral(KETRO_VERSION);
    }
    if (services_.cliLinkPath.isEmpty()) {
        services_.cliLinkPath = QString::fromLatin1(CliLinkInstaller::kDefaultLink);
    }
    if (services_.cliProgramPath.isEmpty()) {
        services_.cliProgramPath = CliLinkInstaller::defaultProgramPath();
    }
    // A problem the settings find after start (a file another program damaged) is told over the
    // windows; writes may come from any thread, the message goes to the GUI thread.
    settings().setProblemListener([manager = QPointer<WindowManager>(this)](const QString& problem) {
        // The guarded pointer drops the posted call if the manager is gone by the time it runs on
        // the GUI thread.
        postToGuiThread([manager, problem] {
            if (!manager.isNull()) {
                manager->tellSettingsProblem(problem);
            }
        });
    });
}

WindowManager::~WindowManager() {
    // The listener is cleared first so no problem is posted to a manager being destroyed. Windows
    // are deleted in the body, while ownProfiles_ and the other members they use still exist;
    // deleting a null data() does nothing.
    settings().setProblemListener({});
    for (const auto& [kind, window] : auxiliary_) {
        delete window.data();
    }
    for (const QPointer<MainWindow>& window : windows_) {
        delete window.data();
    }
}

void WindowManager::tellSettingsProblem(const QString& problem) {
    services_.desktop.messages->showInformation(dialogParent(), tr("Settings"), problem);
}

UserSettings& WindowManager::settings() const {
    return services_.settings != nullptr ? *services_.settings : UserSettings::standard();
}

// The checker is made with no parent and owned here; its automatic checks begin only from this
// first use, so they never run unless Settings or Check for Updates was opened.
UpdateChecker& WindowManager::updater() {
    if (!updater_) {
        updater_ = std::make_unique<UpdateChecker>(settings(), services_.version);
        connect(updater_.get(), &UpdateChecker::checkFinished, this, &WindowManager::showUpdateResult);
        updater_->start();
    }
    return *updater_;
}

QWidget* WindowManager::dialogParent() const {
    // The last still-open window in windows_ is the most recently opened; with none open, dialogs
    // appear without a parent.
    const auto open = mainWindows();
    return open.empty() ? nullptr : open.back();
}

void WindowManager::showUpdateResult(const UpdateCheckResult& result, bool userInitiated) {
    const QString title = tr("Software Update");
    switch (result.kind) {
        case UpdateCheckResult::Kind::upToDate:
            // Automatic checks stay silent unless a newer version is found; only a user's request
            // reports up to date or a failure.
            if (userInitiated) {
                services_.desktop.messages->showInformation(dialogParent(), title, tr("You're up to date."));
            }
            return;
        case UpdateCheckResult::Kind::failed:
            if (userInitiated) {
                services_.desktop.messages->showInformation(dialogParent(), title, result.message);
            }
            return;
        case UpdateCheckResult::Kind::newer:
            break;
    }
    // Nothing is downloaded here: the button only opens the project's download page in the browser.
    auto* box = new QMessageBox(
        QMessageBox::Information, title,
        tr("Ketro Convert %1 is available — you have %2.").arg(result.version, services_.version),
        QMessageBox::NoButton, dialogParent());
    // Shown with open(), not exec(), so the box is window-modal and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("newerVersionMessage"));
    box->setInformativeText(result.notes);
    // The notes are outside text: no markup, image or link from the feed reaches the desktop. The
    // checked download page is the only thing that opens.
    showTextsPlain(*box);
    if (!result.downloadPage.isEmpty()) {
        QPushButton* open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        const QUrl page = result.downloadPage;
        // The opener and the page are copied into the lambda, so the button works from its own
        // copies rather than reading services_ later.
        const std::shared_ptr<UrlOpener> urls = services_.desktop.urls;
        connect(open, &QPushButton::clicked, this, [urls, page] { urls->open(page); });
    }
    // With no usable page the only button is OK; otherwise it is Later beside Open Download Page.
    box->addButton(result.downloadPage.isEmpty() ? tr("OK") : tr("Later"), QMessageBox::RejectRole);
    box->open();
}

MainWindow* WindowManager::openMainWindow() {
    // quitting_ is set by closeAll and by the last window closing, so no window appears while the
    // process winds down.
    if (quitting_) {
        return nullptr;  // the process ends as soon as its files in flight are done
    }
    MainWindowServices windowServices;
    windowServices.backend = services_.backend;
    windowServices.settings = services_.settings;
    windowServices.desktop = services_.desktop;
    windowServices.runKeeper = &keeper_;
    windowServices.presets = services_.presets;
    windowServices.outputProfiles = services_.outputProfiles;
    windowServices.installedProfiles = services_.installedProfiles;
    windowServices.cameraDetection = services_.cameraDetection;
    auto* window = new MainWindow(std::move(windowServices));
    // The window has no parent and is deleted when closed, which nulls its entry in windows_.
    window->setAttribute(Qt::WA_DeleteOnClose);
    installMenus(*window);
    connect(window, &MainWindow::appeared, this, [this] {
        // Pruning starts on the global thread pool each time any main window appears, not only the
        // first.
        if (services_.pruneThumbnailCache) {
            QThreadPool::globalInstance()->start(services_.pruneThumbnailCache);
        }
    });
    connect(window, &QObject::destroyed, this, [this] {
        // Called after the window's own destructor handed a running model to the keeper.
        QMetaObject::invokeMethod(this, &WindowManager::checkFinished, Qt::QueuedConnection);
    });
    windows_.emplace_back(window);
    window->show();
    // A settings file that could not be read is told once, over the first window.
    if (!openingProblemShown_) {
        // The flag is set even when no problem exists, so openingProblem is asked only once per
        // manager.
        openingProblemShown_ = true;
        if (const std::optional<QString> problem = settings().openingProblem()) {
            services_.desktop.messages->showInformation(window, tr("Settings"), *problem);
        }
    }
    return window;
}

// Closed windows are skipped here but erased only by checkFinished.
std::vector<MainWindow*> WindowManager::mainWindows() const {
    std::vector<MainWindow*> open;
    for (const QPointer<MainWindow>& window : windows_) {
        if (!window.isNull()) {
            open.push_back(window.data());
        }
    }
    return open;
}

QWidget* WindowManager::showAuxiliaryWindow(AuxiliaryWindowKind kind) {
    // operator[] makes an empty slot for a kind asked for the first time; a window is built only
    // while its slot is null, so a second request raises the open one.
    QPointer<QWidget>& slot = auxiliary_[kind];
    if (slot.isNull()) {
        AuxiliaryWindowServices windowServices;
        windowServices.urls = services_.desktop.urls;
        windowServices.icon = services_.icon;
        // Only the Settings window gets the settings, cache, runner, link paths and updater;
        // asking updater() here creates the checker and starts its automatic checks.
        if (kind == AuxiliaryWindowKind::settings) {
            windowServices.settings =
                services_.settings != nullptr ? services_.settings : &UserSettings::standard();
            windowServices.thumbnailCache = services_.thumbnailCache;
            windowServices.privilegedRunner = services_.privilegedRunner.get();
            windowServices.cliLinkPath = services_.cliLinkPath;
            windowServices.cliProgramPath = services_.cliProgramPath;
            windowServices.updater = &updater();
        }
        slot = makeAuxiliaryWindow(kind, windowServices);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot.data();
}

void WindowManager::checkForUpdates() {
    updater().checkNow(true);
}

void WindowManager::closeAll() {
    // Set before any close, so a New Window command reached while closing returns null.
    quitting_ = true;
    for (const auto& [kind, window] : auxiliary_) {
        if (!window.isNull()) {
            window->close();
        }
    }
    // mainWindows() returns a copy, so windows closing and dropping out during the loop do not
    // disturb it.
    for (MainWindow* window : mainWindows()) {
        window->close();
    }
}

void WindowManager::checkFinished() {
    // Destroyed windows are removed here; one still open keeps the process running.
    std::erase_if(windows_, [](const QPointer<MainWindow>& window) { return window.isNull(); });
    if (!windows_.empty()) {
        return;
    }
    // The last main window closed is Quit: the runs of closed windows stop too, rather than write
    // on with no window to stop them.
    quitting_ = true;
    keeper_.stopAll();
    // With files still in flight, finished waits for allRunsEnded to call this again.
    if (keeper_.activeRuns() == 0) {
        emit finished();
    }
}

void WindowManager::installMenus(MainWindow& window) {
    QMenuBar* bar = window.menuBar();

    QMenu* file = bar->addMenu(tr("&File"));
    QAction* newWindow = file->addAction(tr("New Window"), this, [this] { openMainWindow(); });
    newWindow->setShortcut(QKeySequence::New);
    // Close Window closes the window carrying this menu, not the active one.
    QAction* close = file->addAction(tr("Close Window"), &window, &QWidget::close);
    close->setShortcut(QKeySequence::Close);
    file->addSeparator();
    QAction* settings = file->addAction(tr("Settings…"), this,
                                        [this] { showAuxiliaryWindow(AuxiliaryWindowKind::settings); });
    settings->setShortcut(QKeySequence(tr("Ctrl+,")));
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"), this, &WindowManager::closeAll);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* view = bar->addMenu(tr("&View"));
    QAction* inspector = view->addAction(tr("Show Inspector"));
    inspector->setObjectName(QStringLiteral("inspectorMenuAction"));
    inspector->setShortcut(QKeySequence(tr("Ctrl+Alt+I")));
    connect(inspector, &QAction::triggered, &window, &MainWindow::toggleInspector);
    ConversionViewModel& vm = window.viewModel();
    // The label follows the view model, and the action as context drops this connection when the
    // action is destroyed.
    connect(&vm, &ConversionViewModel::isInspectorPresentedChanged, inspector, [inspector](bool presented) {
        inspector->setText(presented ? tr("Hide Inspector") : tr("Show Inspector"));
    });

    QMenu* help = bar->addMenu(tr("&Help"));
    // None of the Help menu's commands has a keyboard shortcut.
    help->addAction(tr("Ketro Convert Help"), this,
                    [this] { showAuxiliaryWindow(AuxiliaryWindowKind::help); });
    help->addSeparator();
    QAction* about = help->addAction(tr("About Ketro Convert"), this,
                                     [this] { showAuxiliaryWindow(AuxiliaryWindowKind::about); });
    about->setMenuRole(QAction::AboutRole);
    help->addAction(tr("Check for Updates…"), this, &WindowManager::checkForUpdates);
}

}  // namespace ketro
