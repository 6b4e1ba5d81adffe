/*
 * Drives the batch list: it shows the FileListModel through FileListDelegate and funnels every way
 * of removing a row into pressRemoveButton, which hands the item's id to onRemove. The ways are a
 * click on the painted remove area, Delete or Backspace, and the real QToolButton laid over the
 * current row. Files dropped on the list pass the drop filter and go to onDrop. Because the
 * overlay button lives in the list's parent, the handlers for geometry, scrolling, model signals,
 * show, hide, move, parent and current-row changes call placeRemoveButton to move, clip or hide
 * it. A timer advances one spinner phase that is shared by all converting rows.
 */
#include "ui/file_list_view.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/accessible_labels.h"
#include "ui/drop_filter.h"
#include "ui/file_list_delegate.h"
#include "ui/file_list_model.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// The spinner cycles through eight phases of step / 8 (step 3 gives 0.375), so one full turn takes
// 8 × 100 ms = 800 ms.
constexpr int kSpinnerSteps = 8;
constexpr int kSpinnerFrameMs = 100;

}  // namespace

// Both callbacks may be empty. Their emptiness is read here to switch remove buttons and drops on
// or off, and it is checked again at each use.
FileListView::FileListView(FileListModel* model, std::function<void(const Uuid&)> onRemove,
                           std::function<void(std::vector<std::filesystem::path>)> onDrop, QWidget* parent)
    : QListView(parent),
      model_(model),
      delegate_(new FileListDelegate(this)),
      onRemove_(std::move(onRemove)),
      onDrop_(std::move(onDrop)) {
    setObjectName(QStringLiteral("fileList"));
    setAccessibleName(tr("Files"));
    setModel(model_);
    setItemDelegate(delegate_);
    // The delegate paints remove buttons only when there is a remove callback, matching the checks
    // in placeRemoveButton and the mouse handlers.
    delegate_->setShowsRemoveButtons(static_cast<bool>(onRemove_));
    setUniformItemSizes(true);  // every row is 52 px: 10,000 rows lay out without measuring each
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragDropMode(QAbstractItemView::NoDragDrop);  // rows are not dragged; also clears acceptDrops
    // This must follow setDragDropMode, which clears acceptDrops. The viewport gets the same flag
    // because drag events reach the list through its viewport.
    setAcceptDrops(static_cast<bool>(onDrop_));
    viewport()->setAcceptDrops(static_cast<bool>(onDrop_));
    setDropIndicatorShown(false);
    setMouseTracking(true);
    spinnerTimer_.setInterval(kSpinnerFrameMs);
    connect(&spinnerTimer_, &QTimer::timeout, this, &FileListView::animateSpinners);
    // The timer runs for the list's whole life; animateSpinners returns at once when nothing on
    // screen is converting.
    spinnerTimer_.start();

    // Transparent: the delegate paints the button; this one adds focus, a name and the action.
    auto* button = new QToolButton(parent != nullptr ? parent : this);
    // The button is kept in a QPointer because its holder, the parent widget, may delete it before
    // the list is destroyed.
    removeButton_ = button;
    button->setObjectName(QStringLiteral("removeButton"));
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoRaise(true);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; }"
                       "QToolButton:focus { border: 2px solid palette(highlight); border-radius: 9px; }"));
    button->hide();
    // The button only ever sits over the current row, so that row is the one pressed. After a
    // removal the same row number becomes current, or the new last row: removing row 4 of 5 leaves
    // 4 rows, and min(4, 3) selects row 3.
    connect(button, &QToolButton::clicked, this, [this, button] {
        const int row = currentIndex().row();
        if (pressRemoveButton(row) && model_->rowCount() > 0) {
            setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1)));
        }
        placeRemoveButton();
        // If no removable row is left the button is hidden, so focus moves back to the list
        // instead of staying on a hidden widget.
        if (!button->isVisible()) {
            setFocus(Qt::TabFocusReason);
        }
    });
    // Model changes and scrolling can move or remove the current row without a currentChanged
    // call, so each of them places the button again.
    const auto place = [this] { placeRemoveButton(); };
    connect(model_, &QAbstractItemModel::dataChanged, this, place);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, place);
    connect(model_, &QAbstractItemModel::rowsInserted, this, place);
    connect(model_, &QAbstractItemModel::modelReset, this, place);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, place);
}

FileListView::~FileListView() {
    delete removeButton_.data();  // a child of the parent, which may outlive the list
}

void FileListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    QToolButton* button = removeButton_.data();
    if (event->type() != QEvent::ParentChange || button == nullptr) {
        return;
    }
    // On reparenting, the button follows the list to its new parent (or to the list itself when it
    // has none). It keeps its Tab position right after the list and is placed again in the new
    // coordinates.
    QWidget* holder = parentWidget() != nullptr ? parentWidget() : this;
    if (button->parent() != holder) {
        button->setParent(holder);
        setTabOrder(this, button);
        placeRemoveButton();
    }
}

void FileListView::moveEvent(QMoveEvent* event) {
    QListView::moveEvent(event);
    placeRemoveButton();
}

void FileListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    placeRemoveButton();
}

void FileListView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    placeRemoveButton();
}

void FileListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    placeRemoveButton();
}

void FileListView::updateGeometries() {
    QListView::updateGeometries();
    placeRemoveButton();
}

// Positions are computed in the holder's coordinates, because the button is the list's sibling and
// not a viewport child.
void FileListView::placeRemoveButton() {
    QToolButton* removeButton = removeButton_.data();
    QWidget* holder = removeButton != nullptr ? removeButton->parentWidget() : nullptr;
    if (holder == nullptr) {
        return;  // the parent is deleting its children
    }
    const QModelIndex current = currentIndex();
    if (!onRemove_ || !current.isValid() || !current.data(FileListModel::RemovableRole).toBool() ||
        (holder != this && !isVisibleTo(holder))) {
        removeButton->hide();
        return;
    }
    // This maps the viewport's origin into the holder, so delegate rectangles, which are in
    // viewport coordinates, land over the painted button.
    const QPoint offset = viewport()->mapTo(holder, QPoint(0, 0));
    const QRect button = FileListDelegate::removeButtonRect(visualRect(current)).translated(offset);
    const QRect shown = button.intersected(viewport()->rect().translated(offset));
    if (shown.isEmpty()) {
        removeButton->hide();
        return;
    }
    const QString name = current.data(Qt::DisplayRole).toString();
    setAccessibleNameIfChanged(removeButton, tr("Remove %1").arg(name));
    removeButton->setToolTip(tr("Remove"));
    removeButton->setGeometry(button);
    // A mask cuts off the part outside the viewport. If a 20 px button starts 8 px above the
    // viewport top, shown keeps its lower 12 px, and the mask is y 8 to 20 in the button's own
    // coordinates.
    if (shown == button) {
        removeButton->clearMask();
    } else {
        removeButton->setMask(QRegion(shown.translated(-button.topLeft())));
    }
    // Raising keeps the button above the list, which may be stacked over it within the same
    // parent.
    removeButton->raise();
    removeButton->show();
}

bool FileListView::showsRemoveButtons() const {
    return delegate_->showsRemoveButtons();
}

bool FileListView::acceptDroppedLocations(const std::vector<std::filesystem::path>& dropped) {
    if (!onDrop_) {
        return false;
    }
    std::vector<std::filesystem::path> accepted = ketro::acceptDroppedLocations(dropped);
    if (accepted.empty()) {
        return false;
    }
    onDrop_(std::move(accepted));
    return true;
}

bool FileListView::pressRemoveButton(int row) {
    // Keyboard, mouse and overlay all go through this check, so a row that is not removable, or an
    // out-of-range row, can never reach onRemove.
    if (!onRemove_ || row < 0 || row >= model_->rowCount() ||
        !model_->index(row).data(FileListModel::RemovableRole).toBool()) {
        return false;
    }
    // Copy the id: the callback may remove the row and with it the item.
    const Uuid id = model_->itemAt(row).id();
    onRemove_(id);
    return true;
}

// A press on the painted button is swallowed so it neither selects nor drags. Removal waits for
// the release.
void FileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressedRemoveRow_ = -1;
    if (index.isValid() && onRemove_ &&
        FileListDelegate::removeButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        pressedRemoveRow_ = index.row();
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

// The removal happens only when the release lands on the same row's button, so moving off before
// releasing cancels it. The release is consumed either way.
void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedRemoveRow_ >= 0) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const int row = pressedRemoveRow_;
        pressedRemoveRow_ = -1;
        if (index.isValid() && index.row() == row &&
            FileListDelegate::removeButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            static_cast<void>(pressRemoveButton(row));
        }
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // If the current row cannot be removed, the key falls through to QListView's own handling.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && currentIndex().isValid()) {
        const int row = currentIndex().row();
        if (pressRemoveButton(row)) {
            if (model_->rowCount() > 0) {
                setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1)));
            }
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Whether to accept is decided once, on entry. dragMoveEvent only follows isTargeted_, so a drag
// refused at entry stays refused.
void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (onDrop_ && event->mimeData() != nullptr && carriesFileLocations(*event->mimeData())) {
        event->acceptProposedAction();
        setTargeted(true);
        return;
    }
    event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (isTargeted_) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void FileListView::dragLeaveEvent(QDragLeaveEvent* event) {
    QListView::dragLeaveEvent(event);
    setTargeted(false);
}

void FileListView::dropEvent(QDropEvent* event) {
    // The highlight is cleared first, whatever the outcome. acceptDroppedLocations may still
    // refuse when the filter passes nothing.
    setTargeted(false);
    if (event->mimeData() != nullptr && acceptDroppedLocations(droppedFileLocations(*event->mimeData()))) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

// The viewport is repainted only on a real change; paintEvent draws the outline over the rows.
void FileListView::setTargeted(bool targeted) {
    if (isTargeted_ != targeted) {
        isTargeted_ = targeted;
        viewport()->update();
    }
}

void FileListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (isTargeted_) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        // The 1 px inset keeps the 2 px pen wholly inside the viewport.
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Only converting rows that are on screen are repainted, and the phase advances only when one is
// found. The update calls are queued, so the repaint uses the phase set after the loop.
void FileListView::animateSpinners() {
    if (!isVisible() || model_->rowCount() == 0) {
        return;
    }
    // Only rows on screen are looked at, so the cost does not grow with the list.
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid()) {
        return;
    }
    bool any = false;
    for (int row = first.row(); row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        const QRect rect = visualRect(index);
        // Rows are laid out top to bottom, so the first row that starts below the viewport ends
        // the scan.
        if (rect.top() > viewport()->height()) {
            break;
        }
        if (index.data(FileListModel::StatusRole).toInt() ==
            static_cast<int>(ConversionStatus::Kind::converting)) {
            any = true;
            viewport()->update(rect);
        }
    }
    if (any) {
        spinnerStep_ = (spinnerStep_ + 1) % kSpinnerSteps;
        delegate_->setSpinnerPhase(static_cast<double>(spinnerStep_) / kSpinnerSteps);
    }
}

}  // namespace ketro
