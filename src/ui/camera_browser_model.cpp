/*
 * Lists one camera import service's files through a filter as a Qt list model and keeps the
 * browser's selection as file ids. rows_ maps each model row to an index in the service's list;
 * ids_ and rowById_ are rebuilt from it whenever the list the views show changes, so that id
 * lookups and change detection agree with the views. Service signals arrive in
 * serviceFilesChanged, which tells a picture-only change from a new list, and in
 * serviceThumbnailChanged, which gathers repaints into one queued flush.
 */
#include "ui/camera_browser_model.h"

#include <QMetaObject>
#include <algorithm>
#include <array>

#include "model/number_format.h"

namespace ketro {
namespace {

// Lower case only: isRawExtension compares exactly, so "NEF" would not match.
constexpr std::array<const char*, 25> kRawExtensions{
    "cr2", "cr3", "nef", "arw", "raf", "dng", "rw2", "orf", "pef", "srw", "x3f", "3fr", "mef",
    "mrw", "iiq", "fff", "rwl", "sr2", "srf", "erf", "kdc", "dcr", "k25", "mos", "nrw"};

}  // namespace

CameraBrowserModel::CameraBrowserModel(std::shared_ptr<CameraImportService> service, QObject* parent)
    : QAbstractListModel(parent), service_(std::move(service)) {
    // rebuildIds reads rows_, so rows_ is filled first.
    rows_ = computeRows();
    rebuildIds();
    connect(service_.get(), &CameraImportService::filesChanged, this,
            &CameraBrowserModel::serviceFilesChanged);
    connect(service_.get(), &CameraImportService::thumbnailChanged, this,
            &CameraBrowserModel::serviceThumbnailChanged);
}

void CameraBrowserModel::rebuildIds() {
    const CameraFileList& files = service_->files();
    ids_.clear();
    ids_.reserve(rows_.size());
    rowById_.clear();
    rowById_.reserve(static_cast<qsizetype>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QUuid& id = files.at(rows_[i]).id;
        ids_.push_back(id);
        rowById_.insert(id, static_cast<int>(i));
    }
}

QString CameraBrowserModel::filterLabel(FileFilter filter) {
    // `all`, and any value outside the enum, end up as "All".
    switch (filter) {
        case FileFilter::raw:
            return QStringLiteral("RAW");
        case FileFilter::jpeg:
            return QStringLiteral("JPEG");
        case FileFilter::all:
            break;
    }
    return QStringLiteral("All");
}

bool CameraBrowserModel::isRawExtension(const QString& extension) {
    for (const char* raw : kRawExtensions) {
        if (extension == QLatin1String(raw)) {
            return true;
        }
    }
    return false;
}

QString CameraBrowserModel::fileSizeText(qint64 bytes) {
    // Sizes are counted in MiB and KiB: 1,572,864 bytes gives "1.5 MB"; 512,000 bytes is under one
    // MiB and gives "500 KB".
    const double megabytes = static_cast<double>(bytes) / 1'048'576.0;
    if (megabytes >= 1.0) {
        return QString::fromStdString(formatFixed(megabytes, 1)) + QStringLiteral(" MB");
    }
    return QString::fromStdString(formatFixed(static_cast<double>(bytes) / 1024.0, 0)) +
           QStringLiteral(" KB");
}

QString CameraBrowserModel::detailsText(const CameraFile& file) {
    // A reason, when present, replaces the size entirely.
    const QString what = file.notImportableReason.isEmpty()
                             ? fileSizeText(file.fileSize)
                             : tr("cannot be imported: %1").arg(file.notImportableReason);
    return file.fileExtension.toUpper() + QStringLiteral(" \u00B7 ") + what;
}

QString CameraBrowserModel::accessibleText(const CameraFile& file) {
    QString preview;
    // A known thumbnail wins; "loading" is said only while the file is importable and no load has
    // failed.
    if (!file.thumbnail.isNull()) {
        preview = tr("preview");
    } else if (file.notImportableReason.isEmpty() && !file.thumbnailFailed) {
        preview = tr("loading preview");
    } else {
        preview = tr("no preview");  // none is coming: the file cannot be read, or its picture
    }
    return file.name + QStringLiteral(", ") + detailsText(file) + QStringLiteral(", ") + preview;
}

bool CameraBrowserModel::isSelectAllKey(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_A && modifiers.testFlag(Qt::ControlModifier);
}

bool CameraBrowserModel::passes(const CameraFile& file) const {
    switch (filter_) {
        case FileFilter::raw:
            return isRawExtension(file.fileExtension);
        case FileFilter::jpeg:
            // Exact matches only, so an upper-case "JPG" passes only the "All" filter.
            return file.fileExtension == QLatin1String("jpg") || file.fileExtension == QLatin1String("jpeg");
        case FileFilter::all:
            break;
    }
    return true;
}

std::vector<int> CameraBrowserModel::computeRows() const {
    std::vector<int> rows;
    const CameraFileList& files = service_->files();
    rows.reserve(static_cast<std::size_t>(files.size()));
    // Indices, not copies, in the service's order; they hold only until the service's list
    // changes.
    for (int i = 0; i < files.size(); ++i) {
        if (passes(files.at(i))) {
            rows.push_back(i);
        }
    }
    return rows;
}

void CameraBrowserModel::serviceFilesChanged() {
    std::vector<int> rows = computeRows();
    const CameraFileList& files = service_->files();
    // The list counts as the same only when the filtered ids match ids_ in number and order: [a,
    // b] with a new thumbnail for b is the same, while [a, b] becoming [b, a] or [a] resets the
    // model.
    bool sameList = rows.size() == ids_.size();
    for (std::size_t i = 0; sameList && i < rows.size(); ++i) {
        sameList = files.at(rows[i]).id == ids_[i];
    }
    if (sameList) {
        // Only pictures changed: the views keep their scroll position and repaint what shows.
        rows_ = std::move(rows);
        if (!rows_.empty()) {
            emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                             {ThumbnailRole, Qt::DecorationRole, Qt::AccessibleTextRole});
        }
        return;
    }
    // A different list resets the views; ids_ and rowById_ are rebuilt inside the reset, before
    // the views read rows again.
    beginResetModel();
    rows_ = std::move(rows);
    rebuildIds();
    endResetModel();
    emit selectionChanged();  // the select-all title depends on the listed files
}

void CameraBrowserModel::serviceThumbnailChanged(const QUuid& id) {
    if (!rowById_.contains(id)) {
        return;  // hidden by the filter: a later filter change re-reads every row
    }
    // The set gives one repaint for a file however many notices arrive before the flush.
    pendingThumbnails_.insert(id);
    // Only the first notice in a turn queues the flush; later ones just add to the set.
    if (!thumbnailFlushQueued_) {
        thumbnailFlushQueued_ = true;
        QMetaObject::invokeMethod(this, &CameraBrowserModel::flushThumbnailRows, Qt::QueuedConnection);
    }
}

void CameraBrowserModel::flushThumbnailRows() {
    // Cleared first: the set is emptied before any range is emitted, so a notice that arrives from
    // a dataChanged handler queues a fresh flush rather than being lost.
    thumbnailFlushQueued_ = false;
    // Rows are looked up now, not when noted: the list may have been reset in between.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(pendingThumbnails_.size()));
    for (const QUuid& id : std::as_const(pendingThumbnails_)) {
        const auto row = rowById_.constFind(id);
        if (row != rowById_.constEnd()) {
            rows.push_back(*row);
        }
    }
    pendingThumbnails_.clear();
    // Sorting lets neighbouring rows merge: rows 3, 4, 5 and 9 give two signals, 3 to 5 and 9.
    std::sort(rows.begin(), rows.end());
    const QList<int> roles{ThumbnailRole, Qt::DecorationRole, Qt::AccessibleTextRole};
    std::size_t first = 0;
    while (first < rows.size()) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) {
            ++last;
        }
        emit dataChanged(index(rows[first]), index(rows[last]), roles);
        first = last + 1;
    }
}

void CameraBrowserModel::setFilter(FileFilter filter) {
    // An unchanged filter costs no reset and no signal.
    if (filter_ == filter) {
        return;
    }
    beginResetModel();
    filter_ = filter;
    rows_ = computeRows();
    rebuildIds();
    endResetModel();
    // The selection itself is unchanged, but the select-all title depends on which files are
    // listed.
    emit selectionChanged();
}

void CameraBrowserModel::setViewMode(ViewMode mode) {
    if (viewMode_ != mode) {
        viewMode_ = mode;
        emit viewModeChanged();
    }
}

CameraFileList CameraBrowserModel::filteredFiles() const {
    CameraFileList files;
    files.reserve(static_cast<qsizetype>(rows_.size()));
    for (const int row : rows_) {
        // Each listed file is copied out of the service's list.
        files.append(service_->files().at(row));
    }
    return files;
}

const CameraFile& CameraBrowserModel::fileAt(int row) const {
    // `row` is a model row; rows_.at throws std::out_of_range for one past the list.
    return service_->files().at(rows_.at(static_cast<std::size_t>(row)));
}

void CameraBrowserModel::toggleSelection(const QUuid& id) {
    // QSet::remove reports whether the id was there; when it was not, the id is added instead. An
    // id that is not listed still toggles, but no row repaints.
    if (!selected_.remove(id)) {
        selected_.insert(id);
    }
    if (const auto row = rowById_.constFind(id); row != rowById_.constEnd()) {
        const QModelIndex changed = index(*row);
        emit dataChanged(changed, changed, {SelectedRole});
    }
    emit selectionChanged();
}

void CameraBrowserModel::changeSelection(const QSet<QUuid>& chosen, const QSet<QUuid>& released) {
    // Compared against a copy, so choosing files already chosen, or releasing ones not chosen,
    // emits nothing.
    const QSet<QUuid> before = selected_;
    selected_.subtract(released);
    selected_.unite(chosen);
    if (selected_ != before) {
        selectedRowsChanged();
    }
}

bool CameraBrowserModel::allVisibleSelected() const {
    // An empty listing is never all selected, so the title stays "Select All" and toggling selects
    // nothing.
    if (ids_.empty()) {
        return false;
    }
    for (const QUuid& id : ids_) {
        if (!selected_.contains(id)) {
            return false;
        }
    }
    return true;
}

void CameraBrowserModel::toggleSelectAll() {
    if (allVisibleSelected()) {
        selected_.clear();
    } else {
        // Replaces the whole selection, dropping any files that the filter hides.
        selected_ = QSet<QUuid>(ids_.begin(), ids_.end());
    }
    selectedRowsChanged();
}

void CameraBrowserModel::selectedRowsChanged() {
    if (!ids_.empty()) {
        // Any listed row may have changed, so the whole range is repainted.
        emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1), {SelectedRole});
    }
    emit selectionChanged();
}

QString CameraBrowserModel::selectAllTitle() const {
    return allVisibleSelected() ? tr("Deselect All") : tr("Select All");
}

QString CameraBrowserModel::selectedCountText() const {
    return tr("%1 selected").arg(selected_.size());
}

QString CameraBrowserModel::importTitle() const {
    if (selected_.isEmpty()) {
        return tr("Import files");
    }
    return tr("Import %1 files").arg(selected_.size());
}

QString CameraBrowserModel::progressText() const {
    return tr("Importing %1 of %2…").arg(service_->importDone()).arg(service_->importTotal());
}

void CameraBrowserModel::startImport(CameraImportService::Completion completion) {
    service_->importFiles(selected_, std::move(completion));
}

void CameraBrowserModel::rowShown(int row) {
    // Rows outside the list, negative ones included, are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return;
    }
    const CameraFile& file = fileAt(row);
    if (requested_.contains(file.id)) {
        return;
    }
    // The id is noted even when the file already has a thumbnail, so it is never looked at again
    // and still counts in thumbnailRequests.
    requested_.insert(file.id);
    if (file.thumbnail.isNull()) {
        // The service may answer at once and change its list: nothing here touches `file` after.
        service_->loadThumbnails(CameraFile(file));
    }
}

int CameraBrowserModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CameraBrowserModel::data(const QModelIndex& index, int role) const {
    // Rows past the list answer nothing, as a view may ask after the list has shrunk.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const CameraFile& file = fileAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return file.name;
        case Qt::AccessibleTextRole:
            return accessibleText(file);
        case DetailsRole:
            return detailsText(file);
        case SelectedRole:
            return selected_.contains(file.id);
        case ThumbnailRole:
        case Qt::DecorationRole:
            return file.thumbnail;
        case IdRole:
            return file.id;
        case ImportableRole:
            return file.notImportableReason.isEmpty();
        case Qt::ToolTipRole:
            // The grid shows no details line: the reason is its cell's tooltip.
            if (!file.notImportableReason.isEmpty()) {
                return detailsText(file);
            }
            return {};
        default:
            return {};
    }
}

}  // namespace ketro
