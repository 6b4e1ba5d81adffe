/*
 * Implements the real desktop services: an information presenter built on QMessageBox, a URL
 * opener built on QDesktopServices, and a factory that bundles them with a dialog file chooser
 * into one DesktopServices value.
 */
#include "ui/desktop_services.h"

#include <QDesktopServices>
#include <QMessageBox>

#include "ui/plain_text.h"

namespace ketro {

void DialogMessagePresenter::showInformation(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // open() returns at once, so the box deletes itself when closed instead of being owned by the
    // caller.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Messages carry file names, paths and other programs' words.
    showTextsPlain(*box);
    // With no parent window to be modal to, the box blocks the whole application instead.
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void DesktopUrlOpener::open(const QUrl& url) {
    // The success flag is discarded, so a failed open is not reported.
    static_cast<void>(QDesktopServices::openUrl(url));
}

DesktopServices standardDesktopServices() {
    return DesktopServices{std::make_shared<DialogFileChooser>(), std::make_shared<DialogMessagePresenter>(),
                           std::make_shared<DesktopUrlOpener>()};
}

}  // namespace ketro
