#include "ui/preset_library_list.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <utility>

#include "presets/preset_list_model.h"
#include "ui/menu_button.h"
#include "ui/open_menus_accessibility.h"
#include "ui/preset_library_accessible.h"

namespace ketro {

PresetLibraryList::PresetLibraryList(PresetListModel& model, QWidget* parent)
    : QListView(parent), model_(model) {
    installPresetLibraryAccessibility();
    // A row's menu, while open, is in the accessibility tree with its items.
    exposeOpenMenusToAssistiveTechnology();
    setObjectName(QStringLiteral("presetList"));
    setAccessibleName(tr("My Presets"));
    setModel(&model_);
    setItemDelegate(new PresetLibraryDelegate(this));
    // Every row has the same height, so laying out any number of rows costs nothing.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(PresetLibraryDelegate::itemHeight() / 2);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setCursor(Qt::PointingHandCursor);
    // Interfaces of deleted presets go a turn later: one of them may be running the deleting action.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &PresetLibraryList::dropGoneRowAccessibles,
            Qt::QueuedConnection);
    connect(&model_, &QAbstractItemModel::modelReset, this, &PresetLibraryList::dropGoneRowAccessibles,
            Qt::QueuedConnection);
}

PresetLibraryList::~PresetLibraryList() {
    for (const auto& [id, accessible] : rowAccessibles_) {
        QAccessible::deleteAccessibleInterface(accessible);
    }
}

int PresetLibraryList::contentHeight() const {
    return model_.rowCount() * PresetLibraryDelegate::itemHeight();
}

void PresetLibraryList::applyRow(int row) {
    if (const std::optional<Uuid> id = idOfRow(row)) {
        emit applyRequested(*id);
    }
}

void PresetLibraryList::togglePinOfRow(int row) {
    const std::optional<Uuid> id = idOfRow(row);
    if (id && model_.index(row).data(PresetListModel::PinEnabledRole).toBool()) {
        emit pinRequested(*id);
    }
}

void PresetLibraryList::editRow(int row) {
    if (const std::optional<Uuid> id = idOfRow(row)) {
        emit editRequested(*id);
    }
}

void PresetLibraryList::deleteRow(int row) {
    if (const std::optional<Uuid> id = idOfRow(row)) {
        emit deleteRequested(*id);
    }
}

std::optional<Uuid> PresetLibraryList::idOfRow(int row) const {
    // A copy: what a command does may replace the store's list, and the preset with it.
    const UserPreset* preset = model_.presetAt(row);
    return preset != nullptr ? std::optional<Uuid>(preset->id) : std::nullopt;
}

void PresetLibraryList::showRowMenu(int row, bool withPin, bool byPointer) {
    const QModelIndex index = model_.index(row);
    if (!index.isValid()) {
        return;
    }
    scrollTo(index);
    const QRect menuButton = PresetLibraryDelegate::geometry(visualRect(index)).menu;
    showMenuAt(row, withPin, viewport()->mapToGlobal(menuButton.bottomLeft()));
    if (!byPointer && menu_ != nullptr) {
        makeFirstItemCurrent(menu_);
    }
}

void PresetLibraryList::showMenuAt(int row, bool withPin, const QPoint& globalPosition) {
    const UserPreset* preset = model_.presetAt(row);
    if (preset == nullptr) {
        return;
    }
    if (menu_ != nullptr) {
        menu_->close();
    }
    const Uuid id = preset->id;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Queued: the menu is still closing when an entry fires, and an entry may change the rows.
    if (withPin) {
        const QModelIndex index = model_.index(row);
        QAction* pin = menu->addAction(index.data(PresetListModel::PinHelpRole).toString());
        pin->setEnabled(index.data(PresetListModel::PinEnabledRole).toBool());
        connect(
            pin, &QAction::triggered, this, [this, id] { emit pinRequested(id); }, Qt::QueuedConnection);
        menu->addSeparator();
    }
    QAction* edit = menu->addAction(tr("Edit…"));
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("destructive"));
    connect(
        edit, &QAction::triggered, this, [this, id] { emit editRequested(id); }, Qt::QueuedConnection);
    connect(
        remove, &QAction::triggered, this, [this, id] { emit deleteRequested(id); }, Qt::QueuedConnection);
    menu_ = menu;
    menu->popup(globalPosition);
}

QAccessibleInterface* PresetLibraryList::rowAccessible(int row) {
    const UserPreset* preset = model_.presetAt(row);
    if (preset == nullptr) {
        return nullptr;
    }
    const auto found = rowAccessibles_.find(preset->id);
    if (found != rowAccessibles_.end()) {
        if (QAccessibleInterface* accessible = QAccessible::accessibleInterface(found->second)) {
            return accessible;
        }
    }
    auto* accessible = new PresetRowAccessible(this, preset->id);
    rowAccessibles_[preset->id] = QAccessible::registerAccessibleInterface(accessible);
    return accessible;
}

void PresetLibraryList::dropGoneRowAccessibles() {
    for (auto entry = rowAccessibles_.begin(); entry != rowAccessibles_.end();) {
        if (model_.rowOf(entry->first) < 0) {
            QAccessible::deleteAccessibleInterface(entry->second);
            entry = rowAccessibles_.erase(entry);
        } else {
            ++entry;
        }
    }
}

void PresetLibraryList::focusInEvent(QFocusEvent* event) {
    // Whatever brings the focus (Tab, the window's activation, a click), it lands on a row: Return
    // must never apply a row that was never heard.
    if (!currentIndex().isValid() && model_.rowCount() > 0) {
        selectionModel()->setCurrentIndex(model_.index(0), QItemSelectionModel::NoUpdate);
    }
    QListView::focusInEvent(event);
    // Qt tells the list's own focus after this handler, over the row it told on making it current:
    // the row's focus is told again once that has gone, so that it is what a reader hears.
    QTimer::singleShot(0, this, &PresetLibraryList::tellCurrentRowFocused);
}

void PresetLibraryList::tellCurrentRowFocused() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    QAccessibleEvent focused(this, QAccessible::Focus);
    focused.setChild(current.row());
    QAccessible::updateAccessibility(&focused);
}

void PresetLibraryList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const PresetLibraryDelegate::Part part =
        index.isValid() ? PresetLibraryDelegate::partAt(visualRect(index), event->position().toPoint())
                        : PresetLibraryDelegate::Part::none;
    press_.reset();
    if (part == PresetLibraryDelegate::Part::none) {
        event->ignore();
        return;
    }
    // The row becomes current, so that the keys go on from it.
    setCurrentIndex(index);
    const UserPreset* preset = model_.presetAt(index.row());
    if (event->button() == Qt::LeftButton && preset != nullptr) {
        press_ = Press{preset->id, part};
    }
    event->accept();
}

void PresetLibraryList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click counts as a click of its own, as on a button.
    mousePressEvent(event);
}

void PresetLibraryList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const std::optional<Press> press = std::exchange(press_, std::nullopt);
    const QModelIndex index = indexAt(event->position().toPoint());
    const UserPreset* preset = index.isValid() ? model_.presetAt(index.row()) : nullptr;
    // A click: released on the same part of the same preset it was pressed on.
    if (!press || event->button() != Qt::LeftButton || preset == nullptr || preset->id != press->id ||
        press->part != PresetLibraryDelegate::partAt(visualRect(index), event->position().toPoint())) {
        return;
    }
    switch (press->part) {
        case PresetLibraryDelegate::Part::pin:
            togglePinOfRow(index.row());
            break;
        case PresetLibraryDelegate::Part::menu:
            showRowMenu(index.row(), false, true);
            break;
        case PresetLibraryDelegate::Part::body:
            applyRow(index.row());
            break;
        case PresetLibraryDelegate::Part::none:
            break;
    }
}

void PresetLibraryList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool apply = plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                                 event->key() == Qt::Key_Space);
    const bool menu = (plain && event->key() == Qt::Key_Menu) ||
                      (modifiers == Qt::ShiftModifier && event->key() == Qt::Key_F10);
    if (current.isValid() && (apply || menu)) {
        event->accept();
        if (apply) {
            applyRow(current.row());
        } else {
            showRowMenu(current.row(), true);
        }
        return;
    }
    QListView::keyPressEvent(event);
}

void PresetLibraryList::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid()) {
            return;
        }
        setCurrentIndex(index);
        showMenuAt(index.row(), true, event->globalPos());
        return;
    }
    if (currentIndex().isValid()) {
        showRowMenu(currentIndex().row(), true);
    }
}

}  // namespace ketro
