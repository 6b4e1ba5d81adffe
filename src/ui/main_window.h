#pragma once

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/conversion_backend.h"
#include "settings/user_settings.h"
#include "ui/convert_bar.h"
#include "ui/desktop_services.h"
#include "ui/dialog_preset_file_dialogs.h"
#include "ui/profile_browser_model.h"
#include "ui/window_fit.h"

namespace ketro {

/// How long the list gathers row changes (a run's results, thumbnails) before it shows them in one
/// pass. A run of small files completes hundreds a second; painting each as it came took a fifth
/// of two CPUs from the conversions themselves.
inline constexpr int kRowSyncIntervalMs = 50;

class AddFilesActions;
class CameraBrowserView;
class CameraDetectionService;
class CameraSourceBannerView;
struct CameraSource;
class ConversionViewModel;
class DropZoneView;
class FileListHeader;
class FileListModel;
class FileListView;
class PresetStore;
class PresetLibraryView;
class PresetsView;
class FormatCard;
class OutputProfileList;
class RawRenderingCard;
class OutputNamingCard;
class RunKeeper;
class WatermarkInspector;
class SizeResolutionCard;

/// What a main window is built with. `backend` is required and shared by every window of the process.
struct MainWindowServices {
    std::shared_ptr<ConversionBackend> backend;
    /// Null: UserSettings::standard().
    UserSettings* settings = nullptr;
    DesktopServices desktop;
    /// When set, a window closed during a batch run hands its view model to the keeper, which keeps
    /// the run going to its end; when null the model ends with the window.
    RunKeeper* runKeeper = nullptr;
    /// The process's one preset store, shared by every window; must outlive the window. When null the
    /// presets card stays a placeholder.
    PresetStore* presets = nullptr;
    /// The process's one list of saved output profiles, shared by every window so that an import or
    /// a removal in one window shows in all; must outlive the window. Null: the window keeps a list
    /// of its own over the standard folder.
    OutputProfileList* outputProfiles = nullptr;
    /// Lists the installed profiles for the profile browser; empty: the system's colour folders.
    InstalledProfilesSource installedProfiles;
    /// The file dialogs of the preset library's export and import; null: the toolkit's file dialogs.
    PresetFileDialogsFactory presetFileDialogs;
    /// Makes the window's own detection of cameras and memory cards (the application passes
    /// makeCameraDetectionService); when null the window detects nothing and shows no banners.
    std::function<std::unique_ptr<CameraDetectionService>()> cameraDetection;
};

/// One main window: the source column (drop zone while the list is empty, else the list header and
/// the file list), the settings column (presets, RAW rendering, format, size and output cards above
/// the convert bar) and the inspector pane at the right, shown from the toolbar. The window creates
/// and owns its own view model and only places the child views and carries file locations to the
/// view model; it converts nothing and keeps no list of its own.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    /// The content's size when the screen has room for it, and the least it may be made; on a
    /// smaller screen both are cut to the room the screen leaves (fitWindowToScreen).
    static constexpr QSize kDefaultSize{1240, 880};
    static constexpr QSize kMinimumSize{800, 760};

    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] ConversionViewModel& viewModel() const { return *vm_; }

    /// Hands `locations` to the view model's add operation one event-loop turn later (one queued call
    /// with the view model as context); returns at once.
    void addURLsLater(std::vector<std::filesystem::path> locations);
    /// Calls one view-model operation at once (the convert bar's buttons).
    void runOnViewModel(ConvertBar::Operation operation);
    /// Opens the "My Presets" library below `anchor` (brings it forward when it is open already).
    /// Does nothing without a preset store.
    void openPresetLibrary(QWidget* anchor);
    /// Flips the view model's `isInspectorPresented`.
    void toggleInspector();
    /// A banner's click: opens the browser sheet over the source's import service. Does nothing
    /// when the source has no service (it has gone) or a sheet is already open.
    void openCameraBrowser(const CameraSource& source);

    /// Re-reads the view model into the window's own parts (column state, count, cards, inspector).
    void refresh();

    [[nodiscard]] QAction* inspectorToolbarAction() const { return inspectorAction_; }
    [[nodiscard]] AddFilesActions& addFilesActions() const { return *addFiles_; }
    [[nodiscard]] DropZoneView* dropZone() const { return dropZone_; }
    [[nodiscard]] FileListView* fileList() const { return fileList_; }
    [[nodiscard]] FileListModel* fileListModel() const { return listModel_; }
    [[nodiscard]] FileListHeader* fileListHeader() const { return header_; }
    [[nodiscard]] ConvertBar* convertBar() const { return convertBar_; }
    [[nodiscard]] RawRenderingCard* rawRenderingCard() const { return rawCard_; }
    /// The preset bar; null when the window was built without a preset store.
    [[nodiscard]] PresetsView* presetsView() const { return presetsView_; }
    /// The open preset library; null while it is closed.
    [[nodiscard]] PresetLibraryView* presetLibrary() const;
    [[nodiscard]] FormatCard* formatCard() const { return formatCard_; }
    [[nodiscard]] SizeResolutionCard* sizeCard() const { return sizeCard_; }
    [[nodiscard]] OutputNamingCard* outputCard() const { return outputCard_; }
    [[nodiscard]] WatermarkInspector* watermarkInspector() const { return watermark_; }
    [[nodiscard]] OutputProfileList& outputProfiles() const { return *profiles_; }
    [[nodiscard]] QWidget* inspectorPane() const { return inspector_; }
    [[nodiscard]] QStackedWidget* sourceColumn() const { return sourceStack_; }
    [[nodiscard]] QSplitter* splitter() const { return splitter_; }
    /// The window's detection service; null when the window was built without one.
    [[nodiscard]] CameraDetectionService* cameraDetection() const { return cameraService_.get(); }
    /// The banners shown for the detected sources, in detection order.
    [[nodiscard]] const QList<CameraSourceBannerView*>& cameraBanners() const { return banners_; }
    /// The open browser sheet, or null.
    [[nodiscard]] CameraBrowserView* cameraBrowser() const;
    /// The size the window opened at and its least size, as fitted to its screen.
    [[nodiscard]] const WindowSizeLimits& fittedSize() const { return fitted_; }

  signals:
    /// The window has been shown (each time it appears).
    void appeared();

  protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildSourceColumn();
    QWidget* buildSettingsColumn();
    QWidget* buildInspector();
    void buildToolbar();
    void growForInspector();
    /// Sets the size and least size fitted to the window's screen with `frame` around the content.
    void fitToScreen(const QMargins& frame);
    /// Once the window manager has framed the shown window: fits it again with the real frame, unless
    /// the user has resized it meanwhile, and moves its frame inside the screen's free area.
    void settleOnScreen();
    /// Moves the frame inside the screen's free area when it reaches past it.
    void keepInsideScreen();
    /// The window's minimum width: its own minimum, or the columns' minimums side by side when wider.
    void updateMinimumWidth();
    void itemsChanged();
    void rebuildBanners();
    void refreshBannerPreloading();
    void itemChanged(std::size_t index);
    /// Shows the row changes gathered meanwhile in one pass, kRowSyncIntervalMs after the first.
    void scheduleRowSync();

    MainWindowServices services_;
    ConversionViewModel* vm_;
    OutputProfileList* profiles_;
    AddFilesActions* addFiles_ = nullptr;
    FileListModel* listModel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* sourceStack_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    std::unique_ptr<CameraDetectionService> cameraService_;
    QList<CameraSourceBannerView*> banners_;
    QPointer<CameraBrowserView> browser_;
    DropZoneView* dropZone_ = nullptr;
    FileListHeader* header_ = nullptr;
    FileListView* fileList_ = nullptr;
    RawRenderingCard* rawCard_ = nullptr;
    PresetsView* presetsView_ = nullptr;
    QPointer<PresetLibraryView> presetLibrary_;
    FormatCard* formatCard_ = nullptr;
    SizeResolutionCard* sizeCard_ = nullptr;
    OutputNamingCard* outputCard_ = nullptr;
    WatermarkInspector* watermark_ = nullptr;
    QWidget* settingsContent_ = nullptr;
    ConvertBar* convertBar_ = nullptr;
    QWidget* inspector_ = nullptr;
    QAction* inspectorAction_ = nullptr;
    bool inspectorShown_ = false;
    WindowSizeLimits fitted_;
    bool shownOnce_ = false;
    /// Between the first show and the moment the window manager's frame is known.
    bool settlePending_ = false;
    /// Set while the window grows for the inspector, until its resize has come.
    bool keepInsideAfterResize_ = false;
    std::size_t shownItemCount_ = 0;
    bool rowSyncPending_ = false;
    /// Whether the next row sync compares every row (after a change of many items).
    bool fullRowSync_ = false;
    /// Items that changed alone since the last row sync (an id may repeat).
    std::vector<Uuid> changedItemIDs_;
};

}  // namespace ketro
