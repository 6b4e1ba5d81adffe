#include "ui/menu_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QStyleOptionButton>

#include "ui/open_menus_accessibility.h"

namespace ketro {
namespace {

/// The button to assistive technology: a menu button with a popup, named like a push button, whose
/// actions open the menu without waiting for it.
class MenuButtonAccessible final : public QAccessibleWidget {
  public:
    explicit MenuButtonAccessible(MenuButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = button()->text().remove(QLatin1Char('&'));
        }
        return text;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        return state;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() || actionName == showMenuAction()) {
            if (button()->isEnabled()) {
                button()->popUpMenu();
            }
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

  private:
    [[nodiscard]] MenuButton* button() const { return static_cast<MenuButton*>(widget()); }
};

QAccessibleInterface* makeAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(MenuButton::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType()) {
        return new MenuButtonAccessible(static_cast<MenuButton*>(object));
    }
    return nullptr;
}

}  // namespace

void makeFirstItemCurrent(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu->setActiveAction(action);
            return;
        }
    }
}

MenuButton::MenuButton(const QString& text, QMenu* menu, QWidget* parent)
    : QPushButton(text, parent), menu_(menu) {
    // Qt's factories are process-wide; this one is added once, before any button is looked up.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeAccessible);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    // While open, the menu and its items are in the accessibility tree.
    exposeOpenMenusToAssistiveTechnology();
    menu_->setParent(this, menu_->windowFlags());
    // A click on the button while the menu is open only closes the menu.
    menu_->setNoReplayFor(this);
    connect(this, &QPushButton::pressed, this, &MenuButton::popUpMenu);
    // The button stays down while its menu is open, as a button with a menu does.
    connect(menu_, &QMenu::aboutToHide, this, [this] { setDown(false); });
}

void MenuButton::popUpMenu() {
    if (menu_->isVisible()) {
        return;
    }
    menu_->popup(mapToGlobal(QPoint(0, height())));
    if (!pointerPress_) {
        makeFirstItemCurrent(menu_);
    }
}

void MenuButton::mousePressEvent(QMouseEvent* event) {
    pointerPress_ = true;
    QPushButton::mousePressEvent(event);
    pointerPress_ = false;
}

QSize MenuButton::sizeHint() const {
    // Room for the menu indicator, as QPushButton makes for a menu of its own.
    QStyleOptionButton option;
    initStyleOption(&option);
    QSize hint = QPushButton::sizeHint();
    hint.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    return hint;
}

void MenuButton::initStyleOption(QStyleOptionButton* option) const {
    QPushButton::initStyleOption(option);
    option->features |= QStyleOptionButton::HasMenu;
}

}  // namespace ketro
