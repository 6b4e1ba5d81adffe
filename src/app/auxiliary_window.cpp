#include "app/auxiliary_window.h"

#include <QAction>
#include <QMainWindow>

#include "app/about_view.h"
#include "app/cache_settings_model.h"
#include "app/cli_link_installer.h"
#include "app/help_view.h"
#include "app/settings_view.h"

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

namespace {

QWidget* makeContent(AuxiliaryWindowKind kind, const AuxiliaryWindowServices& services, QWidget* window) {
    switch (kind) {
        case AuxiliaryWindowKind::about:
            return new AboutView(services.urls, services.icon, QStringLiteral(KETRO_VERSION),
                                 QStringLiteral(KETRO_BUILD_NUMBER), window);
        case AuxiliaryWindowKind::help:
            return new HelpView(services.urls, services.icon, window);
        case AuxiliaryWindowKind::settings: {
            // The models live as long as the window.
            auto* cache = new CacheSettingsModel(services.thumbnailCache(), *services.settings, window);
            auto* cli = new CliLinkInstaller(services.cliLinkPath, services.cliProgramPath,
                                             *services.privilegedRunner, window);
            return new SettingsView(*cache, *cli, *services.updater, window);
        }
    }
    return nullptr;
}

}  // namespace

QWidget* makeAuxiliaryWindow(AuxiliaryWindowKind kind, const AuxiliaryWindowServices& services) {
    const AuxiliaryWindowSpec spec = auxiliaryWindowSpec(kind);
    // A main window without bars rather than a plain widget: assistive technology lists it as a
    // window under its title, where a plain top-level widget is an anonymous filler.
    auto* window = new QMainWindow;
    window->setObjectName(spec.identifier);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(spec.title);
    if (!services.icon.isNull()) {
        window->setWindowIcon(services.icon);
    }
    // The keyboard closes it as any secondary window: the platform's Close shortcut (Ctrl+W), and
    // Escape, as for a panel. A combo box's open list takes Escape first: it is a window of its own.
    auto* close = new QAction(window);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys << QKeySequence(Qt::Key_Escape);
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    QWidget* content = makeContent(kind, services, window);
    window->setCentralWidget(content);
    if (kind == AuxiliaryWindowKind::settings) {
        // Always 400 wide; as tall as the tallest tab needs.
        window->setFixedWidth(spec.defaultSize.width());
        window->resize(spec.defaultSize.width(), content->sizeHint().height());
        return window;
    }
    // About and Help follow their content's size: the content is as wide as the window and exactly
    // as tall as its lines need (wrapped text included), so the window neither leaves an empty band
    // below the links nor cuts them off.
    const int width = spec.defaultSize.width();
    const int height =
        content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    window->setFixedSize(width, height);
    return window;
}

}  // namespace ketro
