#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QModelIndex>
#include <QPointer>

#include "model/uuid.h"

namespace ketro {

class PresetLibraryList;

/// Makes Qt's accessibility use the interfaces below for every PresetLibraryList: the list is a
/// list whose children are its rows (not its scroll bars or viewport). Once per process; any later
/// call does nothing. GUI thread.
void installPresetLibraryAccessibility();

/// One row of a PresetLibraryList as assistive technologies see it: a list item named by the preset,
/// described by its summary (and "pinned"), focused while it is the current row of the focused
/// list, with the actions press (applies the preset), show menu, the pin command while it can be
/// used, "Edit…" and "Delete". It follows its preset, not a row number, and is invalid once the
/// preset is gone. The list makes and deletes these (PresetLibraryList::rowAccessible()).
class PresetRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PresetRowAccessible(PresetLibraryList* list, const Uuid& id);

    /// The row of the preset now; -1 when it is gone.
    [[nodiscard]] int row() const;

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    [[nodiscard]] QStringList actionNames() const override;
    [[nodiscard]] QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString& name) const override;

  private:
    /// The preset's index in the list's model; invalid when the preset or the list is gone.
    [[nodiscard]] QModelIndex index() const;

    QPointer<PresetLibraryList> list_;
    Uuid id_;
};

}  // namespace ketro
