#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/desktop_services.h"

namespace ketro {

class PrivilegedRunner;
class ThumbnailDiskCache;
class UpdateChecker;
class UserSettings;

/// The windows that the menu commands open besides main windows.
enum class AuxiliaryWindowKind { about, help, settings };

/// The window's identifier ("about", "help", "settings"), title and default size.
struct AuxiliaryWindowSpec {
    QString identifier;
    QString title;
    QSize defaultSize;
};
[[nodiscard]] AuxiliaryWindowSpec auxiliaryWindowSpec(AuxiliaryWindowKind kind);

/// What the auxiliary windows' content needs; the Settings window needs every member, About and Help
/// only `urls` and `icon`. Everything referenced outlives the windows.
struct AuxiliaryWindowServices {
    std::shared_ptr<UrlOpener> urls;
    QIcon icon;
    UserSettings* settings = nullptr;
    std::function<ThumbnailDiskCache&()> thumbnailCache;
    PrivilegedRunner* privilegedRunner = nullptr;
    QString cliLinkPath;
    QString cliProgramPath;
    UpdateChecker* updater = nullptr;
};

/// The About, Help or Settings window with its title and content, at the default width. Settings is
/// fixed to that width and opens as tall as its tallest tab needs; About and Help are fixed to their
/// content's size.
/// The platform's Close shortcut (Ctrl+W) and Escape close it.
[[nodiscard]] QWidget* makeAuxiliaryWindow(AuxiliaryWindowKind kind, const AuxiliaryWindowServices& services);

}  // namespace ketro
