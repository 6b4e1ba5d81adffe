#include "ui/camera_file_list_view.h"

#include <QKeyEvent>
#include <algorithm>

namespace ketro {
namespace {

bool isMoveKey(int key) {
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
    }
}

}  // namespace

CameraFileListView::CameraFileListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::MultiSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

QItemSelectionModel::SelectionFlags CameraFileListView::selectionCommand(const QModelIndex& /*index*/,
                                                                         const QEvent* event) const {
    if (event != nullptr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            return QItemSelectionModel::Toggle;
        }
    }
    // Moves keep what is chosen (Shift's range is added in keyPressEvent); clicks toggle through the
    // sheet's model, never here as well.
    return QItemSelectionModel::NoUpdate;
}

void CameraFileListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (!event->modifiers().testFlag(Qt::ShiftModifier) || !isMoveKey(event->key()) || !after.isValid() ||
        after == before || selectionModel() == nullptr) {
        return;
    }
    // Rows in the model's order, which is the reading order of the list and of the grid.
    const int from = before.isValid() ? before.row() : after.row();
    const QModelIndex first = model()->index(std::min(from, after.row()), 0, rootIndex());
    const QModelIndex last = model()->index(std::max(from, after.row()), 0, rootIndex());
    selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::Select);
}

}  // namespace ketro
