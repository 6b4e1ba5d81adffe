#pragma once

#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "camera/camera_source.h"
#include "ui/camera_browser_model.h"

namespace ketro {

class SegmentedControl;

/// The sheet in which the user browses one source's image files, narrows them to RAW or JPEG,
/// selects some and imports them into the window's batch. A window-modal dialog over the source's
/// import service: header (name, filter, list/grid), the file area ("Loading files…", "No files
/// found", the list or the grid, or the notice that the card was removed, which also turns Select
/// All and Import off), and the footer (selection and buttons, or the import's progress).
///
/// Ctrl+A (also with Shift or Alt) toggles select-all while the focus is anywhere in the sheet. In
/// the list and the grid the keyboard chooses single files too (`CameraFileListView`); both views
/// share one selection, a mirror of the model's, so that each row reports whether it is chosen.
/// While an import runs nothing closes the sheet (Cancel is hidden with the footer; Escape and the
/// window's close button are refused); the import's end hands the locations to `onImport` and
/// closes it. When the sheet closes, the latest import's temporary folder is removed; a sheet
/// destroyed during an import (its window closing) leaves that to the import's end.
///
/// GUI thread only.
class CameraBrowserView final : public QDialog {
    Q_OBJECT

  public:
    /// Receives the imported files' locations, and one line (name and reason) per selected file
    /// that could not be imported.
    using ImportHandler = std::function<void(std::vector<std::filesystem::path>, QStringList failures)>;

    static constexpr QSize kMinimumSize{600, 450};

    CameraBrowserView(CameraSource source, std::shared_ptr<CameraImportService> service,
                      ImportHandler onImport, QWidget* parent = nullptr);
    ~CameraBrowserView() override;

    [[nodiscard]] CameraBrowserModel& model() const { return *model_; }
    [[nodiscard]] const CameraSource& source() const noexcept { return source_; }

    /// The Import button's action: imports the whole selection, hidden files included.
    void startImport();
    /// The import's completion: hands the locations and the failures on and closes the sheet.
    void finishImport(const CameraImportService::ImportResult& result);

    /// Refused while an import runs.
    void done(int result) override;

    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    [[nodiscard]] SegmentedControl* filterControl() const { return filterControl_; }
    [[nodiscard]] SegmentedControl* viewModeControl() const { return viewModeControl_; }
    /// The page of the file area that shows: loading, empty, list or grid.
    [[nodiscard]] QWidget* currentArea() const { return area_->currentWidget(); }
    [[nodiscard]] QWidget* loadingPage() const { return loadingPage_; }
    [[nodiscard]] QLabel* emptyLabel() const { return emptyLabel_; }
    /// Shown in place of the files once the card has been unmounted.
    [[nodiscard]] QLabel* cardRemovedLabel() const { return cardRemovedLabel_; }
    [[nodiscard]] QListView* listView() const { return list_; }
    [[nodiscard]] QListView* gridView() const { return grid_; }
    [[nodiscard]] QPushButton* selectAllButton() const { return selectAll_; }
    [[nodiscard]] QLabel* selectionLabel() const { return selectionCount_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QPushButton* importButton() const { return import_; }
    /// Whether the footer shows the import's progress (else the buttons).
    [[nodiscard]] bool showsProgress() const { return footer_->currentIndex() == 1; }
    [[nodiscard]] QProgressBar* progressBar() const { return progress_; }
    [[nodiscard]] QLabel* progressLabel() const { return progressText_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    QListView* buildView(bool grid);
    /// Model to views: the views' selection becomes the chosen files that the filter lists.
    void showSelectionInViews();
    /// Views to model: a change made by keyboard or assistive technology chooses or lets go of
    /// those files.
    void takeSelectionFromViews(const QItemSelection& selected, const QItemSelection& deselected);
    void refreshArea();
    void refreshFooter();
    void refreshProgress();
    void layOutGrid();
    void applyColors();
    void removeTempFolderWhenIdle();

    CameraSource source_;
    ImportHandler onImport_;
    CameraBrowserModel* model_;
    bool filterInstalled_ = false;
    bool cleanedUp_ = false;

    QLabel* title_ = nullptr;
    SegmentedControl* filterControl_ = nullptr;
    SegmentedControl* viewModeControl_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QLabel* cardRemovedLabel_ = nullptr;
    QListView* list_ = nullptr;
    QListView* grid_ = nullptr;
    QItemSelectionModel* viewSelection_ = nullptr;
    bool showingSelection_ = false;  ///< the views' selection is being set from the model
    QStackedWidget* footer_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QLabel* selectionCount_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* import_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
};

}  // namespace ketro
