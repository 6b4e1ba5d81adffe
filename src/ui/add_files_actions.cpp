/*
 * Builds the add dialog's type filter and the two add actions. Each action's trigger hands the
 * dialog parent and the stored `chosen` callback to the shared chooser, and makeMenu only groups
 * the actions already made.
 */
#include "ui/add_files_actions.h"

#include <algorithm>
#include <string>

#include "engine/image_file_types.h"

namespace ketro {

QString addFilesNameFilter() {
    std::vector<std::string> extensions(imageTypeExtensions().begin(), imageTypeExtensions().end());
    extensions.insert(extensions.end(), extraRawExtensions().begin(), extraRawExtensions().end());
    // The image and RAW lists may share extensions; sort then unique leaves one of each, so an
    // extension in both lists gives one lower and one upper pattern, not two pairs.
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    QStringList patterns;
    for (const std::string& extension : extensions) {
        const QString lower = QString::fromStdString(extension);
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    // Two filters joined by ";;", the separator Qt's file dialog splits on: "Images (*.x *.X
    // …);;All files (*)".
    return QObject::tr("Images") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QStringLiteral(");;") + QObject::tr("All files") + QStringLiteral(" (*)");
}

AddFilesActions::AddFilesActions(QWidget* dialogParent, std::shared_ptr<FileChooser> chooser,
                                 std::function<void(std::vector<std::filesystem::path>)> chosen)
    : QObject(dialogParent),
      dialogParent_(dialogParent),
      chooser_(std::move(chooser)),
      chosen_(std::move(chosen)),
      addFiles_(new QAction(tr("Add Files…"), this)),
      addFolder_(new QAction(tr("Add Folder…"), this)) {
    // The filter is built again on each trigger, and both connections end with this object, so the
    // lambdas never run with `this` gone.
    connect(addFiles_, &QAction::triggered, this,
            [this] { chooser_->chooseFiles(dialogParent_, addFilesNameFilter(), chosen_); });
    connect(addFolder_, &QAction::triggered, this,
            [this] { chooser_->chooseFolder(dialogParent_, chosen_); });
}

QMenu* AddFilesActions::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->addAction(addFiles_);
    menu->addAction(addFolder_);
    return menu;
}

}  // namespace ketro
