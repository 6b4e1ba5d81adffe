/*
 * Qt file dialogs behind the FileChooser interface, plus the base single-file adapter. Each dialog
 * method creates a heap QFileDialog, sets its file mode and passes it to openDialog. openDialog
 * makes the dialog delete itself on close, opens it window-modal without blocking, and turns the
 * selected names into paths before calling the callback.
 */
#include "ui/file_chooser.h"

#include <QFileDialog>

namespace ketro {
namespace {

void openDialog(QFileDialog* dialog, std::function<void(std::vector<std::filesystem::path>)> accepted) {
    // Nothing else keeps the dialog, so it frees itself on close. Because the connection below
    // uses the dialog as its context, that connection also ends when the dialog is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [accepted = std::move(accepted)](const QStringList& files) {
                         std::vector<std::filesystem::path> locations;
                         locations.reserve(static_cast<std::size_t>(files.size()));
                         for (const QString& file : files) {
                             // Each selected name becomes a path through toStdString.
                             locations.emplace_back(file.toStdString());
                         }
                         // An empty selection never reaches the callback. The single-file lambda
                         // below relies on this.
                         if (!locations.empty()) {
                             accepted(std::move(locations));
                         }
                     });
    dialog->open();
}

}  // namespace

void FileChooser::chooseFile(QWidget* parent, const QString& nameFilter,
                             std::function<void(std::filesystem::path)> accepted) {
    chooseFiles(parent, nameFilter,
                [accepted = std::move(accepted)](std::vector<std::filesystem::path> chosen) {
                    // The base version may wrap a chooser that delivers an empty list, so it
                    // checks before taking the first path.
                    if (!chosen.empty()) {
                        accepted(std::move(chosen.front()));
                    }
                });
}

void DialogFileChooser::chooseFile(QWidget* parent, const QString& nameFilter,
                                   std::function<void(std::filesystem::path)> accepted) {
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter);
    openDialog(dialog, [accepted = std::move(accepted)](std::vector<std::filesystem::path> chosen) {
        // Calling `front()` without a check is valid because openDialog calls this lambda only
        // when at least one path was selected.
        accepted(std::move(chosen.front()));
    });
}

void DialogFileChooser::chooseFiles(QWidget* parent, const QString& nameFilter,
                                    std::function<void(std::vector<std::filesystem::path>)> accepted) {
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(nameFilter);
    openDialog(dialog, std::move(accepted));
}

void DialogFileChooser::chooseFolder(QWidget* parent,
                                     std::function<void(std::vector<std::filesystem::path>)> accepted) {
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    // ShowDirsOnly hides files, so the user sees only folders.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    openDialog(dialog, std::move(accepted));
}

}  // namespace ketro
