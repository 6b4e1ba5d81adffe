/*
 * Supplies the views that assistive technologies get of the preset library list. A factory,
 * installed once per process, gives each PresetLibraryList a list interface whose children are row
 * interfaces obtained from the list's rowAccessible(). Each row interface holds the list through a
 * QPointer and the preset's Uuid, and looks up its model index again on every query. It therefore
 * follows its preset when rows move, and reports itself invalid once the preset or the list is
 * gone. Texts, state and geometry come from model roles and the view. Actions call the list's row
 * commands with the row found at call time.
 */
#include "ui/preset_library_accessible.h"

#include <QAccessibleWidget>
#include <QWindow>

#include "presets/preset_list_model.h"
#include "ui/preset_library_list.h"

namespace ketro {
namespace {

// Same source text and translation context as the list's own menu entry, so the action name
// matches what the menu shows.
QString editAction() {
    return PresetLibraryList::tr("Edit…");
}

QString deleteAction() {
    return PresetLibraryList::tr("Delete");
}

/// The list itself: a list whose children are the rows.
class PresetLibraryListAccessible final : public QAccessibleWidget {
  public:
    explicit PresetLibraryListAccessible(PresetLibraryList* list)
        : QAccessibleWidget(list, QAccessible::List) {}

    // One child per model row; child() asks the list, which keeps one interface per preset id.
    [[nodiscard]] int childCount() const override { return list()->presetModel().rowCount(); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        return list()->rowAccessible(index);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Any interface that is not a row of this list yields -1. A row's index is its preset's
        // current row, not the row it had when the interface was made.
        const auto* row = dynamic_cast<const PresetRowAccessible*>(child);
        return row != nullptr && row->parent() == this ? row->row() : -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // Qt passes screen coordinates; they are mapped into the viewport, whose coordinates
        // indexAt() uses.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list()->currentIndex();
        // A row is the focus child only while the list itself has focus, which matches the focused
        // flag set in PresetRowAccessible::state().
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

  private:
    [[nodiscard]] PresetLibraryList* list() const { return static_cast<PresetLibraryList*>(widget()); }
};

QAccessibleInterface* presetLibraryFactory(const QString& className, QObject* object) {
    // Matches on the class name first, then checks the object's type. Anything else gets nullptr,
    // so other factories and Qt's defaults handle it.
    if (className == QLatin1String(PresetLibraryList::staticMetaObject.className())) {
        if (auto* list = qobject_cast<PresetLibraryList*>(object)) {
            return new PresetLibraryListAccessible(list);
        }
    }
    return nullptr;
}

}  // namespace

void installPresetLibraryAccessibility() {
    // A static local is initialised once, so the factory is installed once even though every
    // list's constructor calls this function.
    static const bool installed = [] {
        QAccessible::installFactory(&presetLibraryFactory);
        return true;
    }();
    (void)installed;
}

PresetRowAccessible::PresetRowAccessible(PresetLibraryList* list, const Uuid& id) : list_(list), id_(id) {}

QModelIndex PresetRowAccessible::index() const {
    const PresetLibraryList* list = list_.data();
    if (list == nullptr) {
        return {};
    }
    // The lookup is by id on every call, so inserts and reorders carry the interface along with
    // its preset; rowOf() < 0 means the preset is gone.
    const int row = list->presetModel().rowOf(id_);
    return row < 0 ? QModelIndex() : list->presetModel().index(row);
}

int PresetRowAccessible::row() const {
    const QModelIndex current = index();
    return current.isValid() ? current.row() : -1;
}

bool PresetRowAccessible::isValid() const {
    return index().isValid();
}

QWindow* PresetRowAccessible::window() const {
    const PresetLibraryList* list = list_.data();
    return list != nullptr ? list->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PresetRowAccessible::childAt(int /*x*/, int /*y*/) const {
    return nullptr;
}

QAccessibleInterface* PresetRowAccessible::parent() const {
    PresetLibraryList* list = list_.data();
    // The parent is whatever interface Qt has for the list, which the factory above makes a
    // PresetLibraryListAccessible.
    return list != nullptr ? QAccessible::queryAccessibleInterface(list) : nullptr;
}

QAccessibleInterface* PresetRowAccessible::child(int /*index*/) const {
    return nullptr;
}

int PresetRowAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
    return -1;
}

QString PresetRowAccessible::text(QAccessible::Text t) const {
    const QModelIndex current = index();
    if (!current.isValid()) {
        return {};
    }
    switch (t) {
        case QAccessible::Name:
            return current.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description: {
            QString description = current.data(Qt::AccessibleDescriptionRole).toString();
            if (current.data(PresetListModel::PinnedRole).toBool()) {
                // The pinned marker is appended to the model's description only while PinnedRole
                // is true.
                description += PresetLibraryList::tr(" · pinned");
            }
            return description;
        }
        default:
            return {};
    }
}

// The rows' texts are read-only, so setting one does nothing.
void PresetRowAccessible::setText(QAccessible::Text /*t*/, const QString& /*text*/) {}

QRect PresetRowAccessible::rect() const {
    const QModelIndex current = index();
    const PresetLibraryList* list = list_.data();
    if (!current.isValid() || list == nullptr) {
        return {};
    }
    const QRect visual = list->visualRect(current);
    // visualRect() is in viewport coordinates; only the corner is moved to screen coordinates, and
    // the size is kept.
    return {list->viewport()->mapToGlobal(visual.topLeft()), visual.size()};
}

QAccessible::State PresetRowAccessible::state() const {
    QAccessible::State state;
    const QModelIndex current = index();
    const PresetLibraryList* list = list_.data();
    if (!current.isValid() || list == nullptr) {
        state.invalid = true;
        return state;
    }
    state.focusable = true;
    state.selectable = true;
    const bool isCurrent = list->currentIndex() == current;
    // Selected follows the current row, since the list's selection mode is NoSelection.
    state.selected = isCurrent;
    state.focused = isCurrent && list->hasFocus();
    // Offscreen when the row's rectangle lies wholly outside the viewport, for example after it
    // has been scrolled away.
    state.offscreen = !list->viewport()->rect().intersects(list->visualRect(current));
    return state;
}

void* PresetRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The action interface is the only extra interface offered; any other type gets nullptr.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList PresetRowAccessible::actionNames() const {
    const QModelIndex current = index();
    if (!current.isValid()) {
        return {};
    }
    // The order is press, show menu, the pin command (only while pinning is enabled), then edit
    // and delete. The pin action's name is the PinHelpRole text, so it can change with the pin
    // state.
    QStringList names{pressAction(), showMenuAction()};
    if (current.data(PresetListModel::PinEnabledRole).toBool()) {
        names.push_back(current.data(PresetListModel::PinHelpRole).toString());
    }
    names.push_back(editAction());
    names.push_back(deleteAction());
    return names;
}

QString PresetRowAccessible::localizedActionDescription(const QString& name) const {
    if (name == pressAction()) {
        return PresetLibraryList::tr("Apply the preset");
    }
    if (name == showMenuAction()) {
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    // The pin, edit and delete names are already readable text, so each serves as its own
    // description.
    return name;
}

void PresetRowAccessible::doAction(const QString& name) {
    const QModelIndex current = index();
    PresetLibraryList* list = list_.data();
    if (!current.isValid() || list == nullptr) {
        return;
    }
    if (name == pressAction()) {
        // The row comes from index() at call time, and the list's commands turn it back into the
        // preset's id before acting.
        list->applyRow(current.row());
    } else if (name == showMenuAction()) {
        list->showRowMenu(current.row(), true);
    } else if (name == editAction()) {
        list->editRow(current.row());
    } else if (name == deleteAction()) {
        list->deleteRow(current.row());
    } else if (name == current.data(PresetListModel::PinHelpRole).toString()) {
        list->togglePinOfRow(current.row());
    }
}

QStringList PresetRowAccessible::keyBindingsForAction(const QString& name) const {
    if (name == pressAction()) {
        // Return and Shift+F10 are the keys that PresetLibraryList::keyPressEvent handles for
        // applying and for opening the menu.
        return {QStringLiteral("Return")};
    }
    if (name == showMenuAction()) {
        return {QStringLiteral("Shift+F10")};
    }
    return {};
}

}  // namespace ketro
