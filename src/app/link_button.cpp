/*
 * Styles a push button as a green link and, on each click, passes its stored address to the shared
 * opener; when no opener was given, a click does nothing.
 */
#include "app/link_button.h"

#include <QUrl>

#include "ui/theme.h"

namespace ketro {

LinkButton::LinkButton(const QString& label, QString address, std::shared_ptr<UrlOpener> opener,
                       QWidget* parent)
    : QPushButton(label, parent), address_(std::move(address)), opener_(std::move(opener)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0px; }")
                      .arg(theme::cssColor(theme::systemGreen(palette()))));
    connect(this, &QPushButton::clicked, this, &LinkButton::openAddress);
}

void LinkButton::openAddress() {
    if (opener_) {
        // StrictMode keeps the percent-encoding exactly as written.
        opener_->open(QUrl(address_, QUrl::StrictMode));
    }
}

}  // namespace ketro
