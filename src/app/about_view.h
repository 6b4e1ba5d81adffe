#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <memory>

#include "ui/desktop_services.h"

namespace ketro {

/// "Version SHORT (BUILD)"; an empty value leaves its place empty, parentheses included.
[[nodiscard]] QString aboutVersionLine(const QString& shortVersion, const QString& build);

/// The About window's content: the application icon (left out when `icon` is null), the name, the
/// version line and the links to the product page, the feedback address and the licence agreement,
/// each opened through `opener`.
class AboutView final : public QWidget {
    Q_OBJECT

  public:
    AboutView(std::shared_ptr<UrlOpener> opener, const QIcon& icon, const QString& shortVersion,
              const QString& build, QWidget* parent = nullptr);
};

}  // namespace ketro
