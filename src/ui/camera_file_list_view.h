#pragma once

#include <QListView>

namespace ketro {

/// The browser sheet's list or grid of files, chosen by keyboard as well as by mouse. The sheet's
/// model keeps which files are chosen and mirrors them into this view's selection, so that the
/// rows report their chosen state to assistive technology and a row's accessible toggle action
/// chooses it.
///
/// Keys: the arrows, Home, End and the page keys move between files without changing what is
/// chosen; Space (with or without Control) toggles the current file; with Shift, a move also
/// chooses every file from the one it left to the one it reached. Mouse presses change nothing
/// here: a click reaches the sheet through `clicked`, which toggles the file as before.
///
/// GUI thread only.
class CameraFileListView final : public QListView {
    Q_OBJECT

  public:
    explicit CameraFileListView(QWidget* parent = nullptr);

  protected:
    [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ketro
