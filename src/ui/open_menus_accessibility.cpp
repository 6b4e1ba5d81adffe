#include "ui/open_menus_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QMenu>

namespace ketro {
namespace {

/// The application's root: its windows as Qt lists them, then the open menus whose parent in the
/// tree is the application.
class ApplicationAccessible final : public QAccessibleApplication {
  public:
    [[nodiscard]] int childCount() const override {
        return QAccessibleApplication::childCount() + static_cast<int>(openMenus().size());
    }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) {
            return QAccessibleApplication::child(index);
        }
        const QObjectList menus = openMenus();
        return index - windows < menus.size()
                   ? QAccessible::queryAccessibleInterface(menus.at(index - windows))
                   : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || child == nullptr) {
            return window;
        }
        const auto menu = openMenus().indexOf(child->object());
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(menu);
    }

  private:
    [[nodiscard]] static QObjectList openMenus() {
        QObjectList menus;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu == nullptr || !menu->isVisible()) {
                continue;
            }
            // A menu bar's or a menu's submenu is reached through its parent already.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
            QAccessibleInterface* parent = accessible != nullptr ? accessible->parent() : nullptr;
            if (parent != nullptr && parent->object() == qApp) {
                menus << menu;
            }
        }
        return menus;
    }
};

QAccessibleInterface* applicationFactory(const QString& /*className*/, QObject* object) {
    return object != nullptr && object == qApp ? new ApplicationAccessible : nullptr;
}

}  // namespace

void exposeOpenMenusToAssistiveTechnology() {
    static const bool installed = [] {
        QAccessible::installFactory(&applicationFactory);
        // A root made before the factory was installed is Qt's own: dropped, the next request
        // makes the one above.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        if (root != nullptr && dynamic_cast<ApplicationAccessible*>(root) == nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
        }
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace ketro
