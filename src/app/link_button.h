#pragma once

#include <QPushButton>
#include <QString>
#include <memory>

#include "ui/desktop_services.h"

namespace ketro {

/// A flat button with green text that hands its fixed address, unchanged, to the URL opener when
/// clicked. It neither checks nor reports whether the address could be opened.
class LinkButton final : public QPushButton {
    Q_OBJECT

  public:
    LinkButton(const QString& label, QString address, std::shared_ptr<UrlOpener> opener,
               QWidget* parent = nullptr);

  private:
    void openAddress();

    QString address_;
    std::shared_ptr<UrlOpener> opener_;
};

}  // namespace ketro
