#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace ketro {

/// The windows that the menu commands open besides main windows.
enum class AuxiliaryWindowKind { about, help, settings };

/// The window's identifier ("about", "help", "settings"), title and default size.
struct AuxiliaryWindowSpec {
    QString identifier;
    QString title;
    QSize defaultSize;
};
[[nodiscard]] AuxiliaryWindowSpec auxiliaryWindowSpec(AuxiliaryWindowKind kind);

/// The About, Help and Settings windows' frame with the right title and size. Their content is not
/// part of this build: each shows a labelled empty area.
[[nodiscard]] QWidget* makeAuxiliaryWindow(AuxiliaryWindowKind kind);

}  // namespace ketro
