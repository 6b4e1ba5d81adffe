#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

class QWidget;

namespace ketro {

/// Asks the user for files or a folder. Both operations return at once; `accepted` runs later on the
/// GUI thread with the chosen locations, and never when the user cancels. Behind an interface so
/// that tests choose files without a real dialog.
class FileChooser {
  public:
    virtual ~FileChooser() = default;

    /// Several existing files, offered through `nameFilter` (Qt's "Label (*.a *.b);;..." form).
    virtual void chooseFiles(QWidget* parent, const QString& nameFilter,
                             std::function<void(std::vector<std::filesystem::path>)> accepted) = 0;
    /// One existing file, offered through `nameFilter`. The base version asks through chooseFiles()
    /// and takes the first file chosen.
    virtual void chooseFile(QWidget* parent, const QString& nameFilter,
                            std::function<void(std::filesystem::path)> accepted);
    /// One existing folder.
    virtual void chooseFolder(QWidget* parent,
                              std::function<void(std::vector<std::filesystem::path>)> accepted) = 0;

  protected:
    FileChooser() = default;
    FileChooser(const FileChooser&) = default;
    FileChooser& operator=(const FileChooser&) = default;
};

/// Qt's file dialogs, opened window-modal over `parent` with open() (never a nested event loop).
class DialogFileChooser final : public FileChooser {
  public:
    void chooseFiles(QWidget* parent, const QString& nameFilter,
                     std::function<void(std::vector<std::filesystem::path>)> accepted) override;
    void chooseFile(QWidget* parent, const QString& nameFilter,
                    std::function<void(std::filesystem::path)> accepted) override;
    void chooseFolder(QWidget* parent,
                      std::function<void(std::vector<std::filesystem::path>)> accepted) override;
};

}  // namespace ketro
