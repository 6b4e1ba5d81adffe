/*
 * Builds the Help window's content once, in the constructor: a fixed-width column of centred
 * widgets laid out top to bottom, ending in three LinkButtons that all share the one UrlOpener
 * passed in. The muted palette made for the invitation is reused by the mail label, so both show
 * the same secondary colour. Nothing changes after construction, and the final stretch keeps the
 * content at the top when the window is taller than it needs.
 */
#include "app/help_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/app_links.h"
#include "app/link_button.h"
#include "ui/divider.h"
#include "ui/theme.h"

namespace ketro {

HelpView::HelpView(std::shared_ptr<UrlOpener> opener, const QIcon& icon, QWidget* parent) : QWidget(parent) {
    // The fixed width gives the word-wrapped invitation a set line length, so its height follows
    // from how many lines the text takes.
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("appIcon"));
        // The pixmap is requested at 72×72 and the label is fixed to that size, so the icon never
        // takes more room than that.
        iconLabel->setPixmap(icon.pixmap(QSize(72, 72)));
        iconLabel->setFixedSize(72, 72);
        layout->addWidget(iconLabel, 0, Qt::AlignHCenter);
    }

    auto* title = new QLabel(tr("Ketro Convert Help"), this);
    title->setObjectName(QStringLiteral("helpTitle"));
    title->setFont(theme::fontPx(22, QFont::Bold));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto* invitation = new QLabel(
        tr("Questions, bug reports, and feature requests are always welcome — we read every message."), this);
    invitation->setObjectName(QStringLiteral("invitation"));
    invitation->setFont(theme::fontPx(13));
    invitation->setWordWrap(true);
    invitation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Kept as a named copy so the mail label below can take the same secondary colour, which is
    // derived from the view's palette.
    QPalette secondary = invitation->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText(palette()));
    invitation->setPalette(secondary);
    // Wraps within the width and takes the height its lines need, never cut short.
    invitation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(invitation);

    layout->addWidget(new Divider(this));

    const QFont body = theme::fontPx(13);
    auto* links = new QVBoxLayout;
    links->setSpacing(10);
    auto* mailRow = new QHBoxLayout;
    mailRow->setSpacing(4);
    auto* mailLabel = new QLabel(tr("Email us:"), this);
    mailLabel->setFont(body);
    mailLabel->setPalette(secondary);
    mailRow->addWidget(mailLabel);
    // The button shows one string and opens another: its label is the support address, and its
    // target is the support mail link.
    auto* mail = new LinkButton(QString::fromLatin1(app_links::supportAddress),
                                QString::fromLatin1(app_links::supportMail), opener, this);
    mail->setFont(body);
    mailRow->addWidget(mail);
    mailRow->setAlignment(Qt::AlignHCenter);
    links->addLayout(mailRow);

    // The label is the product page's address with its scheme removed by withoutScheme, while a
    // click opens the full address.
    auto* product = new LinkButton(app_links::withoutScheme(QString::fromLatin1(app_links::productPage)),
                                   QString::fromLatin1(app_links::productPage), opener, this);
    product->setFont(body);
    links->addWidget(product, 0, Qt::AlignHCenter);
    auto* license =
        new LinkButton(tr("License Agreement"), QString::fromLatin1(app_links::licensePage), opener, this);
    license->setFont(body);
    links->addWidget(license, 0, Qt::AlignHCenter);
    layout->addLayout(links);
    layout->addStretch(1);
}

}  // namespace ketro
