#pragma once

#include <QIcon>
#include <QWidget>
#include <memory>

#include "ui/desktop_services.h"

namespace ketro {

/// The Help window's content: the application icon (left out when `icon` is null), the title, the
/// invitation to write (wrapped, centred) and the links to the support address, the product page and
/// the licence agreement, each opened through `opener`.
class HelpView final : public QWidget {
    Q_OBJECT

  public:
    HelpView(std::shared_ptr<UrlOpener> opener, const QIcon& icon, QWidget* parent = nullptr);
};

}  // namespace ketro
