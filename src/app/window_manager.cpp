#include "app/window_manager.h"

#include <QMenuBar>
#include <QThreadPool>
#include <ranges>

#include "engine/conversion_view_model.h"

namespace ketro {

WindowManager::WindowManager(ApplicationServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    connect(&keeper_, &RunKeeper::allRunsEnded, this, &WindowManager::checkFinished);
}

WindowManager::~WindowManager() {
    for (const QPointer<QWidget>& window : auxiliary_ | std::views::values) {
        delete window.data();
    }
    for (const QPointer<MainWindow>& window : windows_) {
        delete window.data();
    }
}

MainWindow* WindowManager::openMainWindow() {
    MainWindowServices windowServices;
    windowServices.backend = services_.backend;
    windowServices.settings = services_.settings;
    windowServices.desktop = services_.desktop;
    windowServices.runKeeper = &keeper_;
    windowServices.presets = services_.presets;
    auto* window = new MainWindow(std::move(windowServices));
    window->setAttribute(Qt::WA_DeleteOnClose);
    installMenus(*window);
    connect(window, &MainWindow::appeared, this, [this] {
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
    return window;
}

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
    QPointer<QWidget>& slot = auxiliary_[kind];
    if (slot.isNull()) {
        slot = makeAuxiliaryWindow(kind);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot.data();
}

void WindowManager::checkForUpdates() {
    QWidget* parent = nullptr;
    if (const auto open = mainWindows(); !open.empty()) {
        parent = open.back();
    }
    services_.desktop.messages->showInformation(parent, tr("Check for Updates…"),
                                                tr("Checking for updates is not part of this build yet."));
}

void WindowManager::closeAll() {
    for (const QPointer<QWidget>& window : auxiliary_ | std::views::values) {
        if (!window.isNull()) {
            window->close();
        }
    }
    for (MainWindow* window : mainWindows()) {
        window->close();
    }
}

void WindowManager::checkFinished() {
    std::erase_if(windows_, [](const QPointer<MainWindow>& window) { return window.isNull(); });
    if (windows_.empty() && keeper_.activeRuns() == 0) {
        emit finished();
    }
}

void WindowManager::installMenus(MainWindow& window) {
    QMenuBar* bar = window.menuBar();

    QMenu* file = bar->addMenu(tr("&File"));
    QAction* newWindow = file->addAction(tr("New Window"), this, [this] { openMainWindow(); });
    newWindow->setShortcut(QKeySequence::New);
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
    connect(&vm, &ConversionViewModel::isInspectorPresentedChanged, inspector, [inspector](bool presented) {
        inspector->setText(presented ? tr("Hide Inspector") : tr("Show Inspector"));
    });

    QMenu* help = bar->addMenu(tr("&Help"));
    QAction* helpAction = help->addAction(tr("Ketro Convert Help"), this,
                                          [this] { showAuxiliaryWindow(AuxiliaryWindowKind::help); });
    helpAction->setShortcut(QKeySequence::HelpContents);
    help->addSeparator();
    QAction* about = help->addAction(tr("About Ketro Convert"), this,
                                     [this] { showAuxiliaryWindow(AuxiliaryWindowKind::about); });
    about->setMenuRole(QAction::AboutRole);
    help->addAction(tr("Check for Updates…"), this, &WindowManager::checkForUpdates);
}

}  // namespace ketro
