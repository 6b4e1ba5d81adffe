#pragma once

#include <QMenu>
#include <QPushButton>

namespace ketro {

/// A push button that opens a menu below itself and returns at once. QPushButton::setMenu runs its
/// menu in a nested event loop (QMenu::exec), which holds whoever pressed the button until the menu
/// closes: an assistive client's "ShowMenu" or "Press" call then waits for the user. Here a press by
/// pointer or keyboard, click(), and the accessible "Press" and "ShowMenu" actions all pop the menu
/// up without waiting. To assistive technology the button is a menu button that has a popup, and the
/// open menu with its items is in the tree under the application. Opened other than by the pointer
/// (Space, Return, an assistive client's action, click()), the menu starts with its first item
/// current, so that the keyboard and a reader are on an item at once.
class MenuButton final : public QPushButton {
    Q_OBJECT

  public:
    /// `menu` becomes the button's child.
    MenuButton(const QString& text, QMenu* menu, QWidget* parent = nullptr);

    /// Shows the menu below the button (where the screen has room) unless it is open; returns at once.
    void popUpMenu();

    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void initStyleOption(QStyleOptionButton* option) const override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QMenu* menu_;
    bool pointerPress_ = false;  ///< set while a mouse press is being handled
};

/// Makes the first item of the open `menu` that can be chosen its current one. A menu opened by
/// the keyboard or an assistive client starts on an item, so that arrows, Return and a reader are
/// on it at once; one opened by the pointer starts on none. GUI thread.
void makeFirstItemCurrent(QMenu* menu);

}  // namespace ketro
