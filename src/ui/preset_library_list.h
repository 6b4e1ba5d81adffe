#pragma once

#include <QAccessible>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <optional>
#include <unordered_map>

#include "model/uuid.h"
#include "ui/preset_library_delegate.h"

namespace ketro {

class PresetListModel;

/// The list of the "My Presets" library: a list view over PresetListModel drawn by
/// PresetLibraryDelegate, so that only the rows on screen are drawn, however many presets there are.
///
/// Pointer: a click on a row applies its preset, on its pin toggles the pin (unless it cannot be
/// pinned), on its ellipsis opens the row menu ("Edit…", "Delete"). Keyboard: the list is a Tab
/// stop (the first row becomes current when it has none, and a screen reader hears the row, not the
/// bare list); the arrow keys, Home, End and the page
/// keys move between rows; Return, Enter and Space apply the current row; the menu key and
/// Shift+F10 open its menu with the pin command first ("Pin to bar", "Unpin" or the disabled
/// "Max 6 pinned"), as does a right click. Screen readers see each row as a list item named by the
/// preset, described by its summary, with the actions press (apply), show menu, the pin command,
/// "Edit…" and "Delete"; an open row menu is in their tree under the application.
///
/// The list only reports what is asked, by preset id; the library decides. A command from a menu
/// arrives on a later turn of the event loop, once the menu has closed. GUI thread.
class PresetLibraryList final : public QListView {
    Q_OBJECT

  public:
    /// `model` must outlive the list.
    explicit PresetLibraryList(PresetListModel& model, QWidget* parent = nullptr);
    ~PresetLibraryList() override;

    [[nodiscard]] PresetListModel& presetModel() const { return model_; }
    /// The height that shows every row without scrolling.
    [[nodiscard]] int contentHeight() const;

    /// The commands of a row, as the pointer, the keys, the menu and the accessible actions give them.
    void applyRow(int row);
    void togglePinOfRow(int row);
    void editRow(int row);
    void deleteRow(int row);
    /// Opens the menu of `row` below its ellipsis, with the pin command when `withPin`; opened other
    /// than `byPointer` (keys, an assistive client), it starts on its first item.
    void showRowMenu(int row, bool withPin, bool byPointer = false);
    /// The row menu shown last while it is open; null otherwise.
    [[nodiscard]] QMenu* openMenu() const { return menu_; }

    /// The accessible interface of `row`, made on first use and kept while its preset is listed.
    [[nodiscard]] QAccessibleInterface* rowAccessible(int row);

  signals:
    void applyRequested(const ketro::Uuid& id);
    void pinRequested(const ketro::Uuid& id);
    void editRequested(const ketro::Uuid& id);
    void deleteRequested(const ketro::Uuid& id);

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    /// The id of the preset in `row`, copied; none for a row that does not exist.
    [[nodiscard]] std::optional<Uuid> idOfRow(int row) const;
    void showMenuAt(int row, bool withPin, const QPoint& globalPosition);
    /// Drops the accessible interfaces of rows whose preset is gone.
    void dropGoneRowAccessibles();
    /// Tells assistive technology that the current row has the focus (while the list has it).
    void tellCurrentRowFocused();

    PresetListModel& model_;
    QPointer<QMenu> menu_;
    /// The row and part a left press hit; a release on the same part of the same preset acts.
    struct Press {
        Uuid id;
        PresetLibraryDelegate::Part part = PresetLibraryDelegate::Part::none;
    };
    std::optional<Press> press_;
    std::unordered_map<Uuid, QAccessible::Id> rowAccessibles_;
};

}  // namespace ketro
