#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ui/file_chooser.h"

namespace ketro {

/// The name filter of the "Add Files…" dialog: every image and camera RAW extension that adding
/// files accepts, in lower and upper case (the dialog matches names case-sensitively), then
/// "All files (*)".
[[nodiscard]] QString addFilesNameFilter();

/// "Add Files…" and "Add Folder…": one Qt file dialog cannot offer files and folders at once, so the
/// add buttons open a menu with both. The chosen locations go to `chosen` unfiltered, in the order
/// the dialog gives them.
class AddFilesActions final : public QObject {
    Q_OBJECT

  public:
    AddFilesActions(QWidget* dialogParent, std::shared_ptr<FileChooser> chooser,
                    std::function<void(std::vector<std::filesystem::path>)> chosen);

    [[nodiscard]] QAction* addFilesAction() const { return addFiles_; }
    [[nodiscard]] QAction* addFolderAction() const { return addFolder_; }
    /// A new menu holding both actions, owned by `parent`.
    [[nodiscard]] QMenu* makeMenu(QWidget* parent) const;

  private:
    QWidget* dialogParent_;
    std::shared_ptr<FileChooser> chooser_;
    std::function<void(std::vector<std::filesystem::path>)> chosen_;
    QAction* addFiles_;
    QAction* addFolder_;
};

}  // namespace ketro
