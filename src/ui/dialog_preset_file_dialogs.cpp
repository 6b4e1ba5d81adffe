#include "ui/dialog_preset_file_dialogs.h"

#include <QFileDialog>
#include <QPointer>

namespace ketro {
namespace {

const QString kJsonFilter = QStringLiteral("JSON (*.json)");

/// Runs the dialog modally and answers its one chosen file, deleting the dialog before it returns.
/// The dialog lives on the heap as a child of the parent: should the parent go while the dialog runs,
/// the dialog goes with it and counts as cancelled.
std::optional<std::filesystem::path> runForOneFile(QFileDialog* created) {
    const QPointer<QFileDialog> dialog(created);
    const int result = dialog->exec();
    if (dialog.isNull()) {
        return std::nullopt;
    }
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    if (result != QDialog::Accepted || chosen.size() != 1 || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace

std::optional<std::filesystem::path> DialogPresetFileDialogs::chooseExportLocation(
    std::string_view proposedName) {
    auto* dialog = new QFileDialog(parent_, QObject::tr("Export Presets"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(kJsonFilter);
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->selectFile(QString::fromUtf8(proposedName.data(), static_cast<qsizetype>(proposedName.size())));
    return runForOneFile(dialog);
}

std::optional<std::filesystem::path> DialogPresetFileDialogs::chooseImportFile() {
    auto* dialog = new QFileDialog(parent_, QObject::tr("Import Presets"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(kJsonFilter);
    return runForOneFile(dialog);
}

}  // namespace ketro
