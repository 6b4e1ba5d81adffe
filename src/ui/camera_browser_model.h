#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <array>
#include <memory>
#include <vector>

#include "camera/camera_file.h"
#include "camera/camera_import_service.h"

namespace ketro {

/// What the browser sheet keeps of its own over one source's import service: the filter, the
/// view mode and the selected files, and the files the current filter lists, as a list model that
/// the sheet's list and grid both show. Each presentation makes a new one, so each starts with an
/// empty selection, the filter "All" and the list.
///
/// The selection is the model's, not the views' (theirs only mirrors the listed files of it), and
/// outlives the filter: files that the filter hides stay selected, are counted and are imported.
///
/// GUI thread only; no widgets, so tests drive it without a window.
class CameraBrowserModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    enum class FileFilter { all, raw, jpeg };
    enum class ViewMode { list, grid };
    enum Role {
        NameRole = Qt::UserRole + 1,  ///< QString, the file's name
        DetailsRole,                  ///< QString, "NEF · 24.0 MB"
        SelectedRole,                 ///< bool
        ThumbnailRole,                ///< QImage, null until one is known
        IdRole,                       ///< QUuid
        ImportableRole,               ///< bool; false: listed only to say why it cannot be imported
    };

    static constexpr std::array<FileFilter, 3> kFilters{FileFilter::all, FileFilter::raw, FileFilter::jpeg};

    explicit CameraBrowserModel(std::shared_ptr<CameraImportService> service, QObject* parent = nullptr);

    /// "All", "RAW", "JPEG": also the labels of the filter's segments.
    [[nodiscard]] static QString filterLabel(FileFilter filter);
    /// Whether a lower-case extension is one of the 25 camera RAW extensions.
    [[nodiscard]] static bool isRawExtension(const QString& extension);
    /// "%.1f MB" from one MiB up, else "%.0f KB", in any locale.
    [[nodiscard]] static QString fileSizeText(qint64 bytes);
    /// The extension in upper case, a middle dot and the size: "NEF · 1024 KB"; for a file that
    /// cannot be imported, the reason in place of the size.
    [[nodiscard]] static QString detailsText(const CameraFile& file);
    /// What a row says to assistive technology: the name, the details and what its thumbnail
    /// shows ("a.jpg, JPG · 12 KB, preview", "…, loading preview", "…, no preview").
    [[nodiscard]] static QString accessibleText(const CameraFile& file);
    /// Whether a key press is the select-all command: A with Control, other modifiers allowed.
    [[nodiscard]] static bool isSelectAllKey(int key, Qt::KeyboardModifiers modifiers);

    [[nodiscard]] CameraImportService& service() const noexcept { return *service_; }
    [[nodiscard]] const std::shared_ptr<CameraImportService>& sharedService() const noexcept {
        return service_;
    }

    [[nodiscard]] FileFilter filter() const noexcept { return filter_; }
    void setFilter(FileFilter filter);
    [[nodiscard]] ViewMode viewMode() const noexcept { return viewMode_; }
    void setViewMode(ViewMode mode);

    /// The service's files that the filter lists, in the service's order.
    [[nodiscard]] CameraFileList filteredFiles() const;
    [[nodiscard]] const CameraFile& fileAt(int row) const;

    [[nodiscard]] const QSet<QUuid>& selectedIDs() const noexcept { return selected_; }
    void toggleSelection(const QUuid& id);
    /// Chooses the files `chosen` and lets go of the files `released`, as one change (one
    /// `selectionChanged`): the keyboard's and assistive technology's way through the views.
    void changeSelection(const QSet<QUuid>& chosen, const QSet<QUuid>& released);
    /// Whether the filter lists at least one file and every listed file is selected (the sets are
    /// compared: hidden selections neither count for nor against it).
    [[nodiscard]] bool allVisibleSelected() const;
    /// Deselects everything when every listed file is selected; else selects exactly the listed
    /// files (selections the filter hides are dropped).
    void toggleSelectAll();

    /// "Deselect All" or "Select All".
    [[nodiscard]] QString selectAllTitle() const;
    /// "N selected", hidden selections included.
    [[nodiscard]] QString selectedCountText() const;
    /// "Import files" with nothing selected, else "Import N files".
    [[nodiscard]] QString importTitle() const;
    /// "Importing D of T…" from the service's progress.
    [[nodiscard]] QString progressText() const;

    /// Hands the whole selection, hidden files included, to the service's import.
    void startImport(CameraImportService::Completion completion);

    /// A row has come on screen: asks the service for its file's thumbnail, once per file.
    void rowShown(int row);
    /// How many thumbnails this model has asked the service for.
    [[nodiscard]] int thumbnailRequests() const noexcept { return static_cast<int>(requested_.size()); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

  signals:
    void selectionChanged();
    void viewModeChanged();

  private:
    [[nodiscard]] bool passes(const CameraFile& file) const;
    [[nodiscard]] std::vector<int> computeRows() const;
    void serviceFilesChanged();
    /// Notes the file's row for repainting; the rows noted in one turn of the event loop are
    /// announced together, as few ranges as they make.
    void serviceThumbnailChanged(const QUuid& id);
    void flushThumbnailRows();
    /// Rebuilds ids_ and rowById_ from rows_.
    void rebuildIds();
    void selectedRowsChanged();

    std::shared_ptr<CameraImportService> service_;
    FileFilter filter_ = FileFilter::all;
    ViewMode viewMode_ = ViewMode::list;
    QSet<QUuid> selected_;
    QSet<QUuid> requested_;
    std::vector<int> rows_;          ///< indices into the service's files
    std::vector<QUuid> ids_;         ///< the ids of rows_, to tell a changed picture from a changed list
    QHash<QUuid, int> rowById_;      ///< the model row of each listed id
    QSet<QUuid> pendingThumbnails_;  ///< files whose new thumbnail is not announced yet
    bool thumbnailFlushQueued_ = false;
};

}  // namespace ketro
