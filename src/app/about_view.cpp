/*
 * Builds the About panel as one centred column: an optional icon, the name, the version line, a
 * divider, then a nested column of three links, with a final stretch. Every link shares the one
 * opener passed in and the 12 px callout font. The secondary-text palette made for the version
 * line is reused for the feedback caption.
 */
#include "app/about_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/app_links.h"
#include "app/link_button.h"
#include "ui/divider.h"
#include "ui/theme.h"

namespace ketro {

// The two-argument arg() fills %1 and %2 in one pass, so "1.4" and "212" give "Version 1.4 (212)"
// even if a value itself contains a percent marker.
QString aboutVersionLine(const QString& shortVersion, const QString& build) {
    return QObject::tr("Version %1 (%2)").arg(shortVersion, build);
}

AboutView::AboutView(std::shared_ptr<UrlOpener> opener, const QIcon& icon, const QString& shortVersion,
                     const QString& build, QWidget* parent)
    : QWidget(parent) {
    // The 400 px width, less the 28 px margins on each side, leaves 344 px for the content.
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignHCenter);

    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("appIcon"));
        iconLabel->setPixmap(icon.pixmap(QSize(80, 80)));
        iconLabel->setFixedSize(80, 80);
        layout->addWidget(iconLabel, 0, Qt::AlignHCenter);
    }

    auto* name = new QLabel(tr("Ketro Convert"), this);
    name->setObjectName(QStringLiteral("appName"));
    name->setFont(theme::fontPx(22, QFont::Bold));
    layout->addWidget(name, 0, Qt::AlignHCenter);

    auto* version = new QLabel(aboutVersionLine(shortVersion, build), this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setFont(theme::fontPx(13));
    QPalette versionPalette = version->palette();
    // The colour comes from the view's palette and goes into a copy of the label's palette, so
    // only the label's text colour changes.
    versionPalette.setColor(QPalette::WindowText, theme::secondaryText(palette()));
    version->setPalette(versionPalette);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    layout->addWidget(new Divider(this));

    const QFont callout = theme::fontPx(12);
    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    // The label drops the scheme ("ketroconvert.app"), while the button opens the full address.
    auto* product = new LinkButton(app_links::withoutScheme(QString::fromLatin1(app_links::productPage)),
                                   QString::fromLatin1(app_links::productPage), opener, this);
    product->setFont(callout);
    links->addWidget(product, 0, Qt::AlignHCenter);

    auto* feedbackRow = new QHBoxLayout;
    feedbackRow->setSpacing(4);
    auto* feedbackLabel = new QLabel(tr("Feedback & bug reports:"), this);
    feedbackLabel->setFont(callout);
    feedbackLabel->setPalette(versionPalette);
    feedbackRow->addWidget(feedbackLabel);
    auto* mail = new LinkButton(QString::fromLatin1(app_links::supportAddress),
                                QString::fromLatin1(app_links::feedbackMail), opener, this);
    mail->setFont(callout);
    feedbackRow->addWidget(mail);
    links->addLayout(feedbackRow);
    // Centres the caption and the address together as one group.
    feedbackRow->setAlignment(Qt::AlignHCenter);

    auto* license = new LinkButton(tr("View License Agreement"), QString::fromLatin1(app_links::licensePage),
                                   opener, this);
    license->setFont(callout);
    links->addWidget(license, 0, Qt::AlignHCenter);
    layout->addLayout(links);
    layout->addStretch(1);
}

}  // namespace ketro
