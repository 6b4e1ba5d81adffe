#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <vector>

#include "model/uuid.h"

namespace ketro {

class FileListModel;
class FileListDelegate;

/// The batch list: one row per queued file (FileListDelegate), built lazily as rows scroll into
/// view. A row's remove button, or Delete on the current row, reports the item through `onRemove`;
/// files dropped onto the list pass the drop filter and go to `onDrop`. Without `onRemove` no
/// remove buttons show; without `onDrop` the list refuses drops and never lights up. The list
/// changes no item itself.
///
/// The current row's remove button is also a real button (`removeButton()`, named "Remove <file>"),
/// laid over the painted one: keyboard users reach it with Tab after the list and screen readers
/// see it as the row's own press action. It hides while the current row cannot be removed. It is a
/// child of the list's parent widget, not of the list's viewport: the list's accessible object lists
/// only its rows, so a button inside the list would be outside the window's accessibility tree.
/// Clipped to the viewport, it shows only where its row does.
///
/// Qt 6.4's interface for the rows reports the current row as focused also while the list has not
/// the focus, and no public interface replaces it (test ToolkitLimits); the current row cannot be
/// dropped while the list is unfocused either, as the remove button after the list belongs to it.
class FileListView final : public QListView {
    Q_OBJECT
    Q_PROPERTY(bool isTargeted READ isTargeted)

  public:
    FileListView(FileListModel* model, std::function<void(const Uuid&)> onRemove,
                 std::function<void(std::vector<std::filesystem::path>)> onDrop, QWidget* parent = nullptr);
    ~FileListView() override;
    FileListView(const FileListView&) = delete;
    FileListView& operator=(const FileListView&) = delete;

    [[nodiscard]] bool isTargeted() const { return isTargeted_; }
    /// The drop action: refuses at once without `onDrop`; otherwise filters `dropped`, hands what
    /// passed to `onDrop` (only when something did) and returns whether anything passed.
    bool acceptDroppedLocations(const std::vector<std::filesystem::path>& dropped);
    /// Presses the remove button of `row` (what a click on it does); false when the row shows none.
    bool pressRemoveButton(int row);
    [[nodiscard]] bool showsRemoveButtons() const;
    /// The current row's remove button (see above); null only once the list's parent has deleted it.
    [[nodiscard]] QToolButton* removeButton() const { return removeButton_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setTargeted(bool targeted);
    void animateSpinners();
    /// Puts the current row's remove button over that row, or hides it.
    void placeRemoveButton();

    FileListModel* model_;
    FileListDelegate* delegate_;
    std::function<void(const Uuid&)> onRemove_;
    std::function<void(std::vector<std::filesystem::path>)> onDrop_;
    bool isTargeted_ = false;
    int pressedRemoveRow_ = -1;
    int spinnerStep_ = 0;
    QTimer spinnerTimer_;
    QPointer<QToolButton> removeButton_;  ///< a sibling: gone first when the parent deletes its children
};

}  // namespace ketro
