#include "app/auxiliary_window.h"

#include <QVBoxLayout>

#include "ui/placeholder_area.h"

namespace ketro {

AuxiliaryWindowSpec auxiliaryWindowSpec(AuxiliaryWindowKind kind) {
    switch (kind) {
        case AuxiliaryWindowKind::about:
            return {QStringLiteral("about"), QObject::tr("About Ketro Convert"), QSize(400, 400)};
        case AuxiliaryWindowKind::help:
            return {QStringLiteral("help"), QObject::tr("Ketro Convert Help"), QSize(400, 360)};
        case AuxiliaryWindowKind::settings:
            return {QStringLiteral("settings"), QObject::tr("Settings"), QSize(400, 300)};
    }
    return {};
}

QWidget* makeAuxiliaryWindow(AuxiliaryWindowKind kind) {
    const AuxiliaryWindowSpec spec = auxiliaryWindowSpec(kind);
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(spec.identifier);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(spec.title);
    window->resize(spec.defaultSize);
    if (kind == AuxiliaryWindowKind::settings) {
        window->setFixedWidth(spec.defaultSize.width());
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new PlaceholderArea(
        spec.identifier, QObject::tr("The contents of this window are not part of this build yet."), window));
    layout->addStretch(1);
    return window;
}

}  // namespace ketro
