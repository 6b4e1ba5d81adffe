#include "ui/desktop_services.h"

#include <QDesktopServices>
#include <QMessageBox>

namespace ketro {

void DialogMessagePresenter::showInformation(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void DesktopUrlOpener::open(const QUrl& url) {
    static_cast<void>(QDesktopServices::openUrl(url));
}

DesktopServices standardDesktopServices() {
    return DesktopServices{std::make_shared<DialogFileChooser>(), std::make_shared<DialogMessagePresenter>(),
                           std::make_shared<DesktopUrlOpener>()};
}

}  // namespace ketro
