#include "ui/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "camera/camera_detection_service.h"
#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "ui/accessible_labels.h"
#include "ui/add_files_actions.h"
#include "ui/camera_browser_view.h"
#include "ui/camera_source_banner_view.h"
#include "ui/card_box.h"
#include "ui/deferred_binding.h"
#include "ui/divider.h"
#include "ui/drop_zone_view.h"
#include "ui/file_list_delegate.h"
#include "ui/file_list_header.h"
#include "ui/file_list_model.h"
#include "ui/file_list_view.h"
#include "ui/format_card.h"
#include "ui/metadata_card.h"
#include "ui/output_naming_card.h"
#include "ui/placeholder_area.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "ui/raw_rendering_card.h"
#include "ui/run_keeper.h"
#include "ui/size_resolution_card.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"
#include "ui/vertical_scroll_area.h"
#include "ui/watermark_inspector.h"

namespace ketro {
namespace {

constexpr int kSourceMinWidth = 280;
constexpr int kSettingsMinWidth = 400;
constexpr int kSettingsIdealWidth = 440;
// The inspector is as wide as its content needs within these bounds; it opens at the widest.
constexpr int kInspectorMinWidth = 260;
constexpr int kInspectorWidth = 300;
// Until the window manager has framed a window, its frame is taken to be a title bar and thin
// borders; the window is fitted again once the real frame is known.
constexpr QMargins kAssumedFrame{2, 30, 2, 6};
// How long after the first show the real frame is waited for (a window manager that draws none
// gives none).
constexpr int kFrameWaitMs = 2000;

/// The frame a window manager put around `window`: empty while it has put none (yet). At a
/// fractional scale the device-independent frame and screen are rounded, each side by up to a
/// pixel: the frame is taken a pixel larger on each side, so that the window never reaches past
/// the screen's edge.
QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const qreal scale = window.devicePixelRatioF();
    if (margins.isNull() || scale == std::floor(scale)) {
        return margins;
    }
    return margins + QMargins(1, 1, 1, 1);
}

/// The frame a new main window will likely get: that of another main window on screen, else the
/// assumed one.
QMargins expectedFrame(const QWidget& window) {
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &window && other->isVisible() && qobject_cast<const MainWindow*>(other) != nullptr) {
            if (const QMargins frame = frameOf(*other); !frame.isNull()) {
                return frame;
            }
        }
    }
    return kAssumedFrame;
}

ConversionViewModelServices viewModelServices(const MainWindowServices& services) {
    ConversionViewModelServices vmServices;
    vmServices.backend = services.backend;
    vmServices.settings = services.settings;
    vmServices.thumbnailSize = &FileListDelegate::thumbnailReadSize;
    return vmServices;
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      vm_(new ConversionViewModel(viewModelServices(services_), this)),
      profiles_(services_.outputProfiles != nullptr ? services_.outputProfiles
                                                    : new OutputProfileList(std::nullopt, this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Ketro Convert"));
    // Opened inside the screen, whatever its size and scale: a window taller than the screen hides
    // the convert bar below its edge.
    fitToScreen(expectedFrame(*this));

    addFiles_ =
        new AddFilesActions(this, services_.desktop.files, [this](std::vector<std::filesystem::path> chosen) {
            // The dialog's choice is added at once, unfiltered.
            vm_->addFiles(chosen);
        });
    listModel_ = new FileListModel(this);

    // The Tab chain is the order in which the controls are made: the columns left to right, each top
    // to bottom (source column, the settings column's cards and the convert bar, the inspector),
    // then the toolbar. Parts rebuilt later place their controls themselves (chips, token rows).
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(buildSourceColumn());
    splitter_->addWidget(buildSettingsColumn());
    splitter_->addWidget(buildInspector());
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 0);
    splitter_->setSizes({kDefaultSize.width() - kSettingsIdealWidth, kSettingsIdealWidth, 0});
    // The columns' minimums follow their content; the window's follows theirs.
    splitter_->installEventFilter(this);
    setCentralWidget(splitter_);
    buildToolbar();

    connect(vm_, &ConversionViewModel::itemsChanged, this, &MainWindow::itemsChanged);
    connect(vm_, &ConversionViewModel::itemChanged, this, &MainWindow::itemChanged);
    connect(vm_, &ConversionViewModel::isInspectorPresentedChanged, this, &MainWindow::refresh);
    if (services_.cameraDetection) {
        cameraService_ = services_.cameraDetection();
    }
    if (cameraService_) {
        connect(cameraService_.get(), &CameraDetectionService::sourcesChanged, this,
                &MainWindow::rebuildBanners);
        connect(cameraService_.get(), &CameraDetectionService::isPreloadingChanged, this,
                &MainWindow::refreshBannerPreloading);
        rebuildBanners();
    }
    refresh();
}

MainWindow::~MainWindow() {
    // A closed window must not drop the rest of its batch: the keeper keeps the model until its
    // files in flight are done (those of a stopped run too, which Quit waits for). The model's
    // children views go with the window; its connections to them end with them.
    if (services_.runKeeper != nullptr && (vm_->isConverting() || vm_->hasWorkersInFlight())) {
        vm_->disconnect(this);
        services_.runKeeper->adopt(vm_);
    }
}

QWidget* MainWindow::buildSourceColumn() {
    sourceStack_ = new QStackedWidget(this);
    sourceStack_->setObjectName(QStringLiteral("sourceColumn"));
    sourceStack_->setMinimumWidth(kSourceMinWidth);

    auto* empty = new QWidget(sourceStack_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(12, 12, 12, 12);
    emptyLayout->setSpacing(8);
    // One banner per detected camera or memory card, shown only while the list is empty (the
    // slot sits on the empty page) and while there is a source.
    bannerSlot_ = new QWidget(empty);
    bannerSlot_->setObjectName(QStringLiteral("cameraBannerSlot"));
    auto* bannerLayout = new QVBoxLayout(bannerSlot_);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(6);
    bannerSlot_->hide();
    emptyLayout->addWidget(bannerSlot_);
    dropZone_ = new DropZoneView(
        *addFiles_,
        [this](std::vector<std::filesystem::path> locations) { addURLsLater(std::move(locations)); }, empty);
    emptyLayout->addWidget(dropZone_, 1);
    sourceStack_->addWidget(empty);

    auto* list = new QWidget(sourceStack_);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    header_ = new FileListHeader(*addFiles_, list);
    listLayout->addWidget(header_);
    listLayout->addWidget(new Divider(list));
    fileList_ = new FileListView(
        listModel_, [this](const Uuid& id) { vm_->removeItem(id); },
        [this](std::vector<std::filesystem::path> locations) { addURLsLater(std::move(locations)); }, list);
    listLayout->addWidget(fileList_, 1);
    sourceStack_->addWidget(list);
    return sourceStack_;
}

void MainWindow::rebuildBanners() {
    for (CameraSourceBannerView* banner : banners_) {
        delete banner;
    }
    banners_.clear();
    for (const CameraSource& source : cameraService_->sources()) {
        auto* banner = new CameraSourceBannerView(
            source, cameraService_->isPreloading(source), [this, source] { openCameraBrowser(source); },
            bannerSlot_);
        bannerSlot_->layout()->addWidget(banner);
        banners_.append(banner);
    }
    bannerSlot_->setVisible(!banners_.isEmpty());
}

void MainWindow::refreshBannerPreloading() {
    for (CameraSourceBannerView* banner : banners_) {
        banner->setPreloading(cameraService_->isPreloading(banner->source()));
    }
}

CameraBrowserView* MainWindow::cameraBrowser() const {
    return browser_.data();
}

void MainWindow::openCameraBrowser(const CameraSource& source) {
    if (!cameraService_ || browser_) {
        return;
    }
    std::shared_ptr<CameraImportService> service = cameraService_->importService(source);
    if (!service) {
        return;
    }
    if (source.type == CameraSource::SourceType::volume) {
        // A card's previews come from the conversion pipeline's thumbnail maker, as the batch
        // list's do: RAW and TIFF files get theirs too.
        service->setLocalThumbnailMaker(
            [backend = services_.backend](const std::filesystem::path& path, int maxSize) {
                return FileListModel::imageOf(backend->thumbnail(path, maxSize));
            });
    }
    browser_ = new CameraBrowserView(
        source, std::move(service),
        [this](std::vector<std::filesystem::path> locations, const QStringList& failures) {
            addURLsLater(std::move(locations));
            if (!failures.isEmpty() && services_.desktop.messages) {
                // Every file the user chose and did not get is named, never only counted.
                services_.desktop.messages->showInformation(
                    this, tr("Import"),
                    tr("These files could not be imported:\n%1").arg(failures.join(QLatin1Char('\n'))));
            }
        },
        this);
    browser_->setAttribute(Qt::WA_DeleteOnClose);
    // A closed sheet is only deleted on a later turn; the next click may open a new one at once.
    connect(browser_.data(), &QDialog::finished, this, [this] { browser_.clear(); });
    browser_->open();
}

QWidget* MainWindow::buildSettingsColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("settingsColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // At least 400 wide, and wider when a card's row needs it (the column never cuts a control).
    auto* scroll = new VerticalScrollArea(kSettingsMinWidth, column);
    nameScrollArea(scroll, tr("Settings"));
    settingsContent_ = new QWidget(scroll);
    auto* cards = new QVBoxLayout(settingsContent_);
    cards->setContentsMargins(14, 14, 14, 14);
    cards->setSpacing(14);

    if (services_.presets != nullptr) {
        presetsView_ = new PresetsView(
            *vm_, *services_.presets, [this](QWidget* anchor) { openPresetLibrary(anchor); },
            settingsContent_);
        cards->addWidget(presetsView_);
    } else {
        cards->addWidget(
            new PlaceholderArea(tr("Presets are not part of this build yet."), settingsContent_));
    }
    rawCard_ = new RawRenderingCard(*vm_, settingsContent_);
    cards->addWidget(rawCard_);
    formatCard_ = new FormatCard(*vm_, *profiles_, {services_.desktop.files, services_.installedProfiles},
                                 settingsContent_);
    cards->addWidget(formatCard_);
    sizeCard_ = new SizeResolutionCard(*vm_, settingsContent_);
    cards->addWidget(sizeCard_);
    outputCard_ = new OutputNamingCard(
        *vm_, services_.settings != nullptr ? *services_.settings : UserSettings::standard(),
        services_.desktop.files, settingsContent_);
    cards->addWidget(outputCard_);
    cards->addStretch(1);
    scroll->setWidget(settingsContent_);
    layout->addWidget(scroll, 1);
    layout->addWidget(new Divider(column));

    convertBar_ = new ConvertBar(
        *vm_, [this](ConvertBar::Operation operation) { runOnViewModel(operation); }, column);
    layout->addWidget(convertBar_);
    return column;
}

QWidget* MainWindow::buildInspector() {
    // A scrolling list: at the window's minimum height the watermark and metadata sections scroll
    // instead of squeezing their controls.
    auto* scroll = new VerticalScrollArea(kInspectorMinWidth, this);
    scroll->setMaximumWidth(kInspectorWidth);
    nameScrollArea(scroll, tr("Inspector"));
    inspector_ = scroll;
    inspector_->setObjectName(QStringLiteral("inspector"));
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    watermark_ = new WatermarkInspector(
        *vm_, services_.settings != nullptr ? *services_.settings : UserSettings::standard(), nullptr,
        content);
    layout->addWidget(watermark_);
    layout->addWidget(new MetadataCard(*vm_, content));
    layout->addStretch(1);
    scroll->setWidget(content);
    inspector_->hide();
    return inspector_;
}

void MainWindow::buildToolbar() {
    auto* toolbar = new QToolBar(tr("Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(18, 18));
    toolbar->toggleViewAction()->setEnabled(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    inspectorAction_ =
        new QAction(symbolIcon(QStringLiteral("sidebar.right"), theme::secondaryText(palette())),
                    tr("Show Inspector"), this);
    inspectorAction_->setObjectName(QStringLiteral("inspectorToolbarAction"));
    inspectorAction_->setToolTip(tr("Show Inspector"));
    inspectorAction_->setCheckable(true);
    // The action's check state is the user's edit (refresh() sets it under a signal blocker). A click
    // on the toolbar button triggers the action; the accessible toggle action flips only the button,
    // so the button's state is handed to the action as well.
    connect(inspectorAction_, &QAction::toggled, this,
            [this](bool presented) { vm_->setIsInspectorPresented(presented); });
    toolbar->addAction(inspectorAction_);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(inspectorAction_))) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(tr("Show Inspector"));
        connect(button, &QToolButton::toggled, inspectorAction_, &QAction::setChecked);
    }
    addToolBar(Qt::TopToolBarArea, toolbar);
}

void MainWindow::addURLsLater(std::vector<std::filesystem::path> locations) {
    applyBindingLater(vm_, [vm = vm_, locations = std::move(locations)] { vm->addFiles(locations); });
}

void MainWindow::runOnViewModel(ConvertBar::Operation operation) {
    (vm_->*operation)();
}

PresetLibraryView* MainWindow::presetLibrary() const {
    return presetLibrary_;
}

void MainWindow::openPresetLibrary(QWidget* anchor) {
    if (services_.presets == nullptr) {
        return;
    }
    if (presetLibrary_ != nullptr) {
        presetLibrary_->raise();
        presetLibrary_->activateWindow();
        return;
    }
    presetLibrary_ = new PresetLibraryView(
        *vm_, *services_.presets,
        [this](const std::string& marker) {
            if (presetsView_ != nullptr) {
                presetsView_->setActivePreset(marker);
            }
        },
        services_.presetFileDialogs, this);
    presetLibrary_->popUp(anchor);
}

void MainWindow::toggleInspector() {
    vm_->setIsInspectorPresented(!vm_->isInspectorPresented());
}

void MainWindow::itemsChanged() {
    // A change of the number of items is shown at once. A change that keeps it changes only rows
    // (the view model only appends and removes), so it is merged into one pass over the list on
    // the next turn.
    if (vm_->items().size() != shownItemCount_) {
        refresh();
        return;
    }
    fullRowSync_ = true;
    scheduleRowSync();
}

void MainWindow::itemChanged(std::size_t index) {
    // Thumbnails and run results arrive one item at a time, hundreds a second: each costs a note
    // here, and their rows are updated together once kRowSyncIntervalMs has passed.
    changedItemIDs_.push_back(vm_->items()[index].id());
    scheduleRowSync();
}

void MainWindow::scheduleRowSync() {
    if (rowSyncPending_) {
        return;
    }
    rowSyncPending_ = true;
    QTimer::singleShot(kRowSyncIntervalMs, this, [this] {
        rowSyncPending_ = false;
        const std::vector<Uuid> changed = std::exchange(changedItemIDs_, {});
        if (std::exchange(fullRowSync_, false)) {
            listModel_->setItems(vm_->items());
            return;
        }
        std::vector<const ConversionItem*> items;
        items.reserve(changed.size());
        for (const Uuid& id : changed) {
            items.push_back(vm_->findItem(id));
        }
        listModel_->updateItems(items);
    });
}

void MainWindow::refresh() {
    const std::vector<ConversionItem>& items = vm_->items();
    listModel_->setItems(items);
    shownItemCount_ = items.size();
    const bool listShown = !items.empty();
    QWidget* page = sourceStack_->widget(listShown ? 1 : 0);
    if (sourceStack_->currentWidget() != page) {
        const bool hadFocus = sourceStack_->currentWidget()->isAncestorOf(focusWidget());
        sourceStack_->setCurrentWidget(page);
        if (hadFocus) {
            (listShown ? static_cast<QWidget*>(fileList_) : dropZone_->addFilesButton())->setFocus();
        }
    }
    header_->setCount(static_cast<qint64>(items.size()));
    rawCard_->setVisible(vm_->sourceMode() == SourceMode::raw);

    const bool presented = vm_->isInspectorPresented();
    {
        const QSignalBlocker blocker(inspectorAction_);
        inspectorAction_->setChecked(presented);
    }
    if (presented != inspectorShown_) {
        inspectorShown_ = presented;
        if (presented) {
            growForInspector();
        }
        inspector_->setVisible(presented);
        updateMinimumWidth();
        if (presented) {
            QList<int> sizes = splitter_->sizes();
            sizes[2] = kInspectorWidth;
            sizes[0] = std::max(kSourceMinWidth, sizes[0] - kInspectorWidth);
            splitter_->setSizes(sizes);
        }
    }
}

void MainWindow::updateMinimumWidth() {
    // The columns side by side at their minimums (each follows its content), and never below the
    // window's own minimum. Only the width: every column scrolls or fills vertically.
    setMinimumWidth(std::max(fitted_.minimum.width(), splitter_->minimumSizeHint().width()));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == splitter_ && event->type() == QEvent::LayoutRequest) {
        updateMinimumWidth();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::growForInspector() {
    const int settingsMinWidth = splitter_->widget(1)->minimumSizeHint().width();
    const int needed = kSourceMinWidth + settingsMinWidth + kInspectorWidth + 2 * splitter_->handleWidth();
    const int spare = width() - centralWidget()->width();
    if (centralWidget()->width() < needed) {
        // The wider frame is kept on screen once the window manager has resized it.
        keepInsideAfterResize_ = true;
        resize(needed + spare, height());
    }
}

void MainWindow::fitToScreen(const QMargins& frame) {
    const QScreen* shownOn = screen();
    fitted_ = shownOn != nullptr
                  ? fitWindowToScreen(shownOn->availableGeometry(), frame, kDefaultSize, kMinimumSize)
                  : WindowSizeLimits{kDefaultSize, kMinimumSize};
    setMinimumSize(fitted_.minimum);
    resize(fitted_.size);
}

void MainWindow::settleOnScreen() {
    if (!settlePending_) {
        return;
    }
    const QMargins frame = frameOf(*this);
    if (frame.isNull()) {
        return;  // not framed yet; the wait's end settles it as it is
    }
    settlePending_ = false;
    if (size() == fitted_.size) {
        fitToScreen(frame);
        updateMinimumWidth();
    }
    keepInsideScreen();
}

void MainWindow::keepInsideScreen() {
    const QScreen* shownOn = screen();
    if (shownOn == nullptr || !isVisible()) {
        return;
    }
    const QRect frame = frameGeometry();
    const QPoint inside = frameTopLeftInside(shownOn->availableGeometry(), frame);
    if (inside != frame.topLeft()) {
        move(inside);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        if (!shownOnce_) {
            shownOnce_ = true;
            settlePending_ = true;
            settleOnScreen();
            QTimer::singleShot(kFrameWaitMs, this, [this] {
                if (settlePending_) {
                    settlePending_ = false;
                    keepInsideScreen();
                }
            });
        }
        emit appeared();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (std::exchange(keepInsideAfterResize_, false)) {
        keepInsideScreen();
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // A window manager frames a window and then places it: the move tells the frame is known.
    settleOnScreen();
}

}  // namespace ketro
