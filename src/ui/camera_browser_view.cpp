/*
 * Builds the window-modal import sheet from a header, a stacked file area and a stacked footer,
 * all wired to one `CameraBrowserModel` and the import service behind it. Signals from the service
 * and the model call `refreshArea`, `refreshFooter` and `refreshProgress`, which pick the page to
 * show from the current state. The selection is mirrored both ways between the model and one
 * `QItemSelectionModel` shared by the list and the grid, and `showingSelection_` keeps the two
 * directions from feeding each other. Closing is refused while an import runs. The temporary
 * folder is removed when the sheet finishes, or by the destructor, which waits for a running
 * import to end.
 */
#include "ui/camera_browser_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/busy_spinner.h"
#include "ui/camera_file_delegate.h"
#include "ui/camera_file_list_view.h"
#include "ui/divider.h"
#include "ui/segmented_control.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Grid slots are 100 to 120 points wide plus this spacing; `layOutGrid` turns the viewport width
// into a column count and a slot size from these three values.
constexpr int kGridSpacing = 12;
constexpr int kGridMinColumn = 100;
constexpr int kGridMaxColumn = 120;

}  // namespace

CameraBrowserView::CameraBrowserView(CameraSource source, std::shared_ptr<CameraImportService> service,
                                     ImportHandler onImport, QWidget* parent)
    : QDialog(parent),
      source_(std::move(source)),
      onImport_(std::move(onImport)),
      model_(new CameraBrowserModel(std::move(service), this)) {
    setObjectName(QStringLiteral("cameraBrowser"));
    setWindowTitle(source_.name);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumSize);
    resize(720, 540);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Divider(this));

    // The area must exist before `buildView`, which parents both views to it. Its pages are
    // loading, empty, card removed, list and grid, and `refreshArea` switches between them by
    // widget, not by index.
    area_ = new QStackedWidget(this);
    loadingPage_ = new QWidget(area_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addStretch(1);
    auto* spinner = new BusySpinner(20, loadingPage_);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(tr("Loading files…"), loadingPage_);
    loadingText->setObjectName(QStringLiteral("loadingFilesLabel"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    area_->addWidget(loadingPage_);
    emptyLabel_ = new QLabel(tr("No files found"), area_);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    area_->addWidget(emptyLabel_);
    cardRemovedLabel_ = new QLabel(tr("The card was removed. Its files can no longer be imported."), area_);
    cardRemovedLabel_->setObjectName(QStringLiteral("cardRemovedLabel"));
    cardRemovedLabel_->setAlignment(Qt::AlignCenter);
    cardRemovedLabel_->setWordWrap(true);
    cardRemovedLabel_->setContentsMargins(24, 0, 24, 0);
    area_->addWidget(cardRemovedLabel_);
    list_ = buildView(false);
    grid_ = buildView(true);
    // One selection for both views, so switching between them keeps the current file as well.
    viewSelection_ = list_->selectionModel();
    // The grid drops its own selection model and uses the list's, so a selection made in one view
    // shows in the other.
    grid_->setSelectionModel(viewSelection_);
    connect(viewSelection_, &QItemSelectionModel::selectionChanged, this,
            &CameraBrowserView::takeSelectionFromViews);
    area_->addWidget(list_);
    area_->addWidget(grid_);
    root->addWidget(area_, 1);

    root->addWidget(new Divider(this));
    root->addWidget(buildFooter());

    CameraImportService& importService = model_->service();
    // Each change of service or model state repaints the parts it affects: the area for loading,
    // card removal, resets and the view mode, and the footer for importing, card removal and
    // selection.
    connect(&importService, &CameraImportService::isLoadingChanged, this, &CameraBrowserView::refreshArea);
    connect(&importService, &CameraImportService::isImportingChanged, this,
            &CameraBrowserView::refreshFooter);
    connect(&importService, &CameraImportService::importProgressChanged, this,
            &CameraBrowserView::refreshProgress);
    connect(&importService, &CameraImportService::cardRemoved, this, &CameraBrowserView::refreshArea);
    connect(&importService, &CameraImportService::cardRemoved, this, &CameraBrowserView::refreshFooter);
    connect(model_, &QAbstractItemModel::modelReset, this, &CameraBrowserView::refreshArea);
    connect(model_, &CameraBrowserModel::viewModeChanged, this, &CameraBrowserView::refreshArea);
    connect(model_, &CameraBrowserModel::selectionChanged, this, &CameraBrowserView::refreshFooter);
    // Also after a reset (a filter, a changed list), which empties the views' selection.
    connect(model_, &CameraBrowserModel::selectionChanged, this, &CameraBrowserView::showSelectionInViews);
    // Escape, Cancel, the end of an import: whatever closes the sheet removes the temporary folder.
    connect(this, &QDialog::finished, this, &CameraBrowserView::removeTempFolderWhenIdle);

    // Runs after header and footer exist, since it styles their buttons and labels; the two
    // refreshes then set the first page and the button texts.
    applyColors();
    refreshArea();
    refreshFooter();
}

CameraBrowserView::~CameraBrowserView() {
    // The application keeps a pointer to its filters, so the filter is removed before the object
    // goes away.
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
    }
    // `cleanedUp_` is set only when `removeTempFolderWhenIdle` has already removed the folder, so
    // there is nothing left to do here.
    if (cleanedUp_) {
        return;
    }
    // A shared copy of the service, held by the lambda below, keeps it alive after the dialog and
    // its model are gone.
    std::shared_ptr<CameraImportService> service = model_->sharedService();
    if (!service->isImporting()) {
        service->removeTempFolder();
        return;
    }
    // Destroyed mid-import (its window closed): the service goes on to the import's end, kept alive
    // here, and only then loses its temporary folder; the sheet's completion is not called anymore.
    auto keep = std::make_shared<QMetaObject::Connection>();
    *keep = connect(service.get(), &CameraImportService::importFinished, service.get(), [keep, service] {
        QObject::disconnect(*keep);
        service->removeTempFolder();
        // Released on a later turn: the service is still inside its own signal here.
        QTimer::singleShot(0, qApp, [service] {});
    });
}

QWidget* CameraBrowserView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    title_ = new QLabel(source_.name, header);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(theme::fontPx(13, QFont::DemiBold));
    row->addWidget(title_);
    row->addStretch(1);

    QStringList labels;
    // The labels follow `kFilters` in order, so a segment's index is also that filter's index in
    // `kFilters` below.
    for (const auto filter : CameraBrowserModel::kFilters) {
        labels << CameraBrowserModel::filterLabel(filter);
    }
    filterControl_ = new SegmentedControl(labels, header);
    filterControl_->setObjectName(QStringLiteral("cameraFilter"));
    filterControl_->setFixedWidth(180);
    filterControl_->setCurrentIndex(0);
    connect(filterControl_, &SegmentedControl::activated, this, [this](int index) {
        model_->setFilter(CameraBrowserModel::kFilters.at(static_cast<std::size_t>(index)));
    });
    row->addWidget(filterControl_);

    // Both segments start without text; `applyColors` gives them their icons and accessible names.
    viewModeControl_ = new SegmentedControl({QString(), QString()}, header);
    viewModeControl_->setObjectName(QStringLiteral("cameraViewMode"));
    viewModeControl_->setFixedWidth(64);
    viewModeControl_->setCurrentIndex(0);
    connect(viewModeControl_, &SegmentedControl::activated, this, [this](int index) {
        // Segment 1 is the grid and any other index is the list, matching `refreshArea`, which
        // sets the control back with `grid ? 1 : 0`.
        model_->setViewMode(index == 1 ? CameraBrowserModel::ViewMode::grid
                                       : CameraBrowserModel::ViewMode::list);
    });
    row->addWidget(viewModeControl_);
    return header;
}

QListView* CameraBrowserView::buildView(bool grid) {
    // Called with `grid` false and then true; each view gets its own delegate of the matching
    // mode, and both read the same model.
    auto* view = new CameraFileListView(area_);
    view->setObjectName(grid ? QStringLiteral("cameraGrid") : QStringLiteral("cameraList"));
    view->setAccessibleName(tr("Files"));
    view->setModel(model_);
    view->setItemDelegate(new CameraFileDelegate(
        grid ? CameraFileDelegate::Mode::grid : CameraFileDelegate::Mode::list, *model_, view));
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setMouseTracking(false);
    if (grid) {
        view->setViewMode(QListView::IconMode);
        view->setMovement(QListView::Static);
        view->setResizeMode(QListView::Adjust);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setSpacing(0);
    }
    if (grid) {
        // The columns follow the viewport's own width, known only once the view is laid out.
        view->viewport()->installEventFilter(this);
    }
    // A click toggles the file by its ID rather than its row, so the choice stays with the file
    // when a filter changes the rows.
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        model_->toggleSelection(index.data(CameraBrowserModel::IdRole).toUuid());
    });
    return view;
}

// Groups consecutive chosen rows into ranges. For example, with six rows and chosen files at rows
// 1, 2, 3 and 5, it selects 1–3 and 5–5 as two ranges instead of four single rows.
void CameraBrowserView::showSelectionInViews() {
    QItemSelection selection;
    const QSet<QUuid>& chosen = model_->selectedIDs();
    const int rows = model_->rowCount();
    int row = 0;
    while (row < rows) {
        if (!chosen.contains(model_->fileAt(row).id)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < rows && chosen.contains(model_->fileAt(last + 1).id)) {
            ++last;
        }
        selection.select(model_->index(row), model_->index(last));
        row = last + 1;
    }
    // The flag makes `takeSelectionFromViews` ignore the `selectionChanged` this causes, so the
    // model is not told back what it just said. `ClearAndSelect` also drops rows that are no
    // longer chosen.
    showingSelection_ = true;
    viewSelection_->select(selection, QItemSelectionModel::ClearAndSelect);
    showingSelection_ = false;
}

void CameraBrowserView::takeSelectionFromViews(const QItemSelection& selected,
                                               const QItemSelection& deselected) {
    if (showingSelection_) {
        return;
    }
    // Rows are turned into file IDs through `IdRole`, so the model receives files rather than row
    // numbers that the filter may change.
    const auto idsOf = [](const QItemSelection& selection) {
        QSet<QUuid> ids;
        for (const QModelIndex& index : selection.indexes()) {
            ids.insert(index.data(CameraBrowserModel::IdRole).toUuid());
        }
        return ids;
    };
    model_->changeSelection(idsOf(selected), idsOf(deselected));
}

QWidget* CameraBrowserView::buildFooter() {
    // Page 0 holds the buttons and page 1 the progress; `refreshFooter` and `showsProgress` depend
    // on this order.
    footer_ = new QStackedWidget(this);

    auto* idle = new QWidget(footer_);
    auto* row = new QHBoxLayout(idle);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    selectAll_ = new QPushButton(idle);
    selectAll_->setObjectName(QStringLiteral("selectAllButton"));
    selectAll_->setFlat(true);
    selectAll_->setCursor(Qt::PointingHandCursor);
    connect(selectAll_, &QPushButton::clicked, model_, &CameraBrowserModel::toggleSelectAll);
    row->addWidget(selectAll_);
    selectionCount_ = new QLabel(idle);
    selectionCount_->setFont(theme::fontPx(12));
    row->addWidget(selectionCount_);
    row->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), idle);
    cancel_->setFlat(true);
    // With auto-default off, neither button becomes the dialog's default, so Enter does not press
    // Cancel or Import.
    cancel_->setAutoDefault(false);
    // `reject` goes through `done`, which refuses while an import runs.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_);
    import_ = new QPushButton(idle);
    import_->setObjectName(QStringLiteral("importButton"));
    import_->setAutoDefault(false);
    connect(import_, &QPushButton::clicked, this, &CameraBrowserView::startImport);
    row->addWidget(import_);
    footer_->addWidget(idle);

    auto* busy = new QWidget(footer_);
    auto* column = new QVBoxLayout(busy);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    progress_ = new QProgressBar(busy);
    // The bar counts in thousandths; `refreshProgress` scales the service's 0–1 fraction to this
    // range.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    progress_->setAccessibleName(tr("Import progress"));
    column->addWidget(progress_);
    progressText_ = new QLabel(busy);
    progressText_->setFont(theme::fontPx(12));
    progressText_->setAlignment(Qt::AlignHCenter);
    column->addWidget(progressText_);
    footer_->addWidget(busy);
    // Both pages keep one height, so the file area does not jump when an import starts.
    footer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return footer_;
}

void CameraBrowserView::refreshArea() {
    const bool grid = model_->viewMode() == CameraBrowserModel::ViewMode::grid;
    viewModeControl_->setCurrentIndex(grid ? 1 : 0);
    // Order sets priority: a removed card hides everything, and loading hides the empty notice.
    // Only a loaded, non-empty list shows a view.
    if (model_->service().isCardRemoved()) {
        area_->setCurrentWidget(cardRemovedLabel_);
    } else if (model_->service().isLoading()) {
        area_->setCurrentWidget(loadingPage_);
    } else if (model_->rowCount() == 0) {
        area_->setCurrentWidget(emptyLabel_);
    } else {
        area_->setCurrentWidget(grid ? grid_ : list_);
        if (grid) {
            // The grid may have been hidden while the window was resized, so its slots are worked
            // out again when it comes into view.
            layOutGrid();
        }
    }
}

void CameraBrowserView::refreshFooter() {
    const bool importing = model_->service().isImporting();
    footer_->setCurrentIndex(importing ? 1 : 0);
    selectAll_->setText(model_->selectAllTitle());
    selectionCount_->setText(model_->selectedCountText());
    import_->setText(model_->importTitle());
    const bool removed = model_->service().isCardRemoved();
    selectAll_->setEnabled(!removed);
    // Import needs at least one chosen file and a card that is still present.
    import_->setEnabled(!model_->selectedIDs().isEmpty() && !removed);
    refreshProgress();
}

void CameraBrowserView::refreshProgress() {
    // The fraction is clamped and then rounded to the nearest thousandth: 0.4567 gives 456.7 + 0.5
    // = 457.2, so the bar shows 457.
    const double value = std::clamp(model_->service().importProgress(), 0.0, 1.0);
    progress_->setValue(static_cast<int>(value * 1000.0 + 0.5));
    progressText_->setText(model_->progressText());
}

void CameraBrowserView::layOutGrid() {
    // As many columns of 100 to 120 points, 12 points apart, as the width holds: each column's slot
    // is its cell and the spacing, and the slots together never exceed the width (else the view
    // would wrap one column early).
    // The list view keeps room for a vertical scroll bar when it lays items out, shown or not.
    const int width =
        grid_->viewport()->width() - grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
    // For example, if the viewport is 600 wide and the style's scroll bar is 15, the width is 585.
    // That gives 585 / 112 = 5 columns and a slot of clamp(117, 112, 132) = 117, and 5 × 117 = 585
    // fits. With a width below 112 there is still one column, with a slot of 112.
    const int columns = std::max(1, width / (kGridMinColumn + kGridSpacing));
    const int slot =
        std::clamp(width / columns, kGridMinColumn + kGridSpacing, kGridMaxColumn + kGridSpacing);
    grid_->setGridSize(QSize(slot, CameraFileDelegate::kGridCellHeight + kGridSpacing));
}

void CameraBrowserView::startImport() {
    // The `QPointer` becomes null if the sheet is destroyed during the import, so a late
    // completion does nothing; in that case the destructor handles the temporary folder.
    const QPointer<CameraBrowserView> self(this);
    model_->startImport([self](const CameraImportService::ImportResult& result) {
        if (self) {
            self->finishImport(result);
        }
    });
}

void CameraBrowserView::finishImport(const CameraImportService::ImportResult& result) {
    // The handler may be empty; the sheet closes either way.
    if (onImport_) {
        onImport_(result.locations, result.failures);
    }
    accept();
}

// `accept`, `reject` and Escape all go through `done`, so this one check keeps the sheet open for
// each of them while importing.
void CameraBrowserView::done(int result) {
    if (model_->service().isImporting()) {
        return;
    }
    QDialog::done(result);
}

// Connected to `finished`. Setting `cleanedUp_` tells the destructor that the folder has already
// been removed.
void CameraBrowserView::removeTempFolderWhenIdle() {
    if (!model_->service().isImporting()) {
        model_->service().removeTempFolder();
        cleanedUp_ = true;
    }
}

void CameraBrowserView::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window's close button from closing the sheet mid-import.
    if (model_->service().isImporting()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Watches two things: the grid's viewport, installed in `buildView`, and every object in the
// application, installed while the sheet is shown.
bool CameraBrowserView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && grid_ != nullptr && watched == grid_->viewport()) {
        layOutGrid();
        // Returning false lets the viewport still receive its resize event.
        return false;
    }
    // `ShortcutOverride` comes before `KeyPress` for the same keystroke; both are claimed so that
    // no shortcut and no widget acts on the key.
    if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only keys aimed at the sheet or a widget inside it count, so the application-wide filter
        // leaves other windows alone.
        if (widget != nullptr && (widget == this || isAncestorOf(widget)) &&
            CameraBrowserModel::isSelectAllKey(key->key(), key->modifiers())) {
            // The toggle runs on the press only, so one keystroke toggles once even though two
            // events are claimed.
            if (type == QEvent::KeyPress) {
                model_->toggleSelectAll();
            }
            // Accepting the override keeps a shortcut elsewhere from taking the key; the press is
            // consumed so that the focused control does not act on it as well.
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CameraBrowserView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag keeps repeated shows from installing the filter twice; `hideEvent` and the
    // destructor remove it.
    if (!filterInstalled_) {
        qApp->installEventFilter(this);
        filterInstalled_ = true;
    }
    // Once shown, the views have real sizes, so the grid can lay out correctly.
    refreshArea();
}

void CameraBrowserView::hideEvent(QHideEvent* event) {
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
        filterInstalled_ = false;
    }
    QDialog::hideEvent(event);
}

void CameraBrowserView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (model_->viewMode() == CameraBrowserModel::ViewMode::grid) {
        layOutGrid();
    }
}

void CameraBrowserView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Style sheets and the segment icons take colours computed from the palette, so they must
        // be rebuilt when the palette changes.
        applyColors();
    }
}

void CameraBrowserView::applyColors() {
    const QPalette& p = palette();
    const QColor secondary = theme::secondaryText(p);
    // The four secondary labels get their palette colour directly, not through a style sheet.
    for (QLabel* label : {emptyLabel_, cardRemovedLabel_, selectionCount_, progressText_}) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, secondary);
        label->setPalette(labelPalette);
    }
    viewModeControl_->setSegmentIcon(
        0, symbolIcon(QStringLiteral("list.bullet"), p.color(QPalette::ButtonText), 14), tr("List"));
    viewModeControl_->setSegmentIcon(
        1, symbolIcon(QStringLiteral("square.grid.2x2"), p.color(QPalette::ButtonText), 14), tr("Grid"));
    const QColor accent = theme::accent(p);
    selectAll_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0px; }"
                       "QPushButton:focus { text-decoration: underline; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(theme::cssColor(accent), theme::cssColor(theme::tertiaryText(p))));
    cancel_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 8px; }"
                       "QPushButton:focus { text-decoration: underline; }")
            .arg(theme::cssColor(p.color(QPalette::ButtonText))));
    import_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 5px 14px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:disabled { color: %4; background: %5; }")
            .arg(theme::cssColor(p.color(QPalette::HighlightedText)), theme::cssColor(accent),
                 theme::cssColor(accent.lighter(112)), theme::cssColor(theme::tertiaryText(p)),
                 theme::cssColor(theme::withOpacity(theme::separator(p), 0.6))) +
        theme::focusFrameRule(2, theme::isDark(p) ? QColor(Qt::white) : accent.darker(150), 0, QSize(14, 5)));
}

}  // namespace ketro
