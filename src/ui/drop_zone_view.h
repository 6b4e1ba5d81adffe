#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

namespace ketro {

class AddFilesActions;
class SymbolIcon;

/// What the source column shows while the batch list is empty: an invitation to drop files or
/// folders, and the "Add Files" button. Dropped locations that pass the drop filter and locations
/// chosen in the dialogs (unfiltered) go to `onDrop`. Highlights itself while a drag with file
/// locations hovers over it.
class DropZoneView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isTargeted READ isTargeted)

  public:
    DropZoneView(AddFilesActions& addFiles, std::function<void(std::vector<std::filesystem::path>)> onDrop,
                 QWidget* parent = nullptr);

    [[nodiscard]] bool isTargeted() const { return isTargeted_; }
    /// The drop action: filters `dropped`, hands what passed to `onDrop` (only when something did) and
    /// returns whether anything passed.
    bool acceptDroppedLocations(const std::vector<std::filesystem::path>& dropped);
    [[nodiscard]] QPushButton* addFilesButton() const { return addButton_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void setTargeted(bool targeted);
    void applyColors();

    std::function<void(std::vector<std::filesystem::path>)> onDrop_;
    bool isTargeted_ = false;
    QPushButton* addButton_;
    QLabel* text_;
    SymbolIcon* symbol_;
};

}  // namespace ketro
