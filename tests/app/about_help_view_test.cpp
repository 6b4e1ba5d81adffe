/*
 * Checks the About and Help views by reading their label texts and clicking each link button
 * against a recording opener. A view takes its UrlOpener as a shared pointer, so the test keeps
 * its own handle and reads what each click sent. Links are compared as label and fully encoded URL
 * pairs, in the order findChildren returns them, so both the set of links and their order are
 * pinned down.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QUrl>

#include "app/about_view.h"
#include "app/app_links.h"
#include "app/help_view.h"
#include "app/link_button.h"

namespace ketro::testing {
namespace {

class RecordingOpener final : public UrlOpener {
  public:
    // Stores the fully encoded form, so spaces and the em dash in mailto subjects are compared as
    // percent escapes, a space as %20.
    void open(const QUrl& url) override { opened << url.toString(QUrl::FullyEncoded); }
    QStringList opened;
};

QStringList labelTexts(const QWidget& view) {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        // Labels with empty text, such as an icon label, are left out of the texts.
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

/// Clicks every link in order; returns label -> what reached the opener.
std::vector<std::pair<QString, QString>> clickLinks(QWidget& view, RecordingOpener& opener) {
    std::vector<std::pair<QString, QString>> clicked;
    for (LinkButton* link : view.findChildren<LinkButton*>()) {
        // Clearing before each click makes value(0) the URL of this click alone; a link that opens
        // nothing pairs with an empty string rather than an earlier URL.
        opener.opened.clear();
        link->click();
        clicked.emplace_back(link->text(), opener.opened.value(0));
    }
    return clicked;
}

TEST(AboutView, TextsVersionAndEncodedLinks) {
    auto opener = std::make_shared<RecordingOpener>();
    AboutView view(opener, QIcon(), QStringLiteral("1.4"), QStringLiteral("27"));
    const QStringList texts = labelTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("Ketro Convert")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 1.4 (27)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Feedback & bug reports:")));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("appIcon")) == nullptr);  // no icon, no element

    const std::vector<std::pair<QString, QString>> expected{
        {"ketroconvert.app", "https://ketroconvert.app"},
        {"support@ketroconvert.app", "mailto:support@ketroconvert.app?subject=Ketro%20Convert%20Feedback"},
        {"View License Agreement", "https://ketroconvert.app/eula"},
    };
    EXPECT_EQ(clickLinks(view, *opener), expected);
}

TEST(AboutView, MissingVersionValuesLeaveTheirPlacesEmpty) {
    // Null version and build are filled in as empty, so only the template's spaces and parentheses
    // remain.
    EXPECT_EQ(aboutVersionLine(QString(), QString()), QStringLiteral("Version  ()"));
}

TEST(HelpView, TextsWrappedInvitationAndEncodedLinks) {
    auto opener = std::make_shared<RecordingOpener>();
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::green);
    HelpView view(opener, QIcon(pixmap));
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("appIcon")), nullptr);
    const QStringList texts = labelTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("Ketro Convert Help")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Email us:")));
    auto* invitation = view.findChild<QLabel*>(QStringLiteral("invitation"));
    ASSERT_NE(invitation, nullptr);
    EXPECT_EQ(invitation->text(),
              QString::fromUtf8("Questions, bug reports, and feature requests are always welcome — we read "
                                "every message."));
    // Laid out at the window's width it wraps onto several lines and gets their full height.
    view.resize(400, 360);
    // Showing runs the layout, so the label's size reflects the 400-pixel width before it is
    // measured.
    view.show();
    const int oneLine = invitation->fontMetrics().height();
    EXPECT_LE(invitation->width(), 400);
    // A height of at least two font lines means the text wrapped and the label got room for every
    // line instead of being clipped to one.
    EXPECT_GE(invitation->height(), 2 * oneLine);

    const std::vector<std::pair<QString, QString>> expected{
        {"support@ketroconvert.app",
         "mailto:support@ketroconvert.app?subject=Ketro%20Convert%20%E2%80%94%20Support"},
        {"ketroconvert.app", "https://ketroconvert.app"},
        {"License Agreement", "https://ketroconvert.app/eula"},
    };
    EXPECT_EQ(clickLinks(view, *opener), expected);
}

}  // namespace
}  // namespace ketro::testing
