/*
 * Checks that the metadata card writes each edit straight into the view model and that changes
 * made on the model only refresh the card's widgets. Both tests build the same chain of a scratch
 * settings file, a view model on a `GateBackend` and a card bound to that model. The second test
 * shows the card and clicks on the label text to prove that the text and the GPS checkbox act as
 * one control.
 */
#include "ui/metadata_card.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "engine/conversion_view_model.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

TEST(MetadataCard, EditsWriteAtOnceAndModelChangesDoNotWriteBack) {
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    ConversionViewModel vm(services);
    MetadataCard card(vm);
    // Counts every metadata write, so an extra write caused by the card echoing a model change
    // would show up as a higher count.
    QSignalSpy writes(&vm, &ConversionViewModel::metadataSettingsChanged);

    // The typed text holds five characters (©, space, M, e, space), so five writes are expected,
    // and the trailing space must reach the model.
    QTest::keyClicks(card.copyrightField(), QStringLiteral("© Me "));
    EXPECT_EQ(vm.metadataSettings().copyright, "© Me ");  // untrimmed
    EXPECT_EQ(writes.count(), 5);                         // one per keystroke
    QTest::keyClicks(card.captionField(), QStringLiteral("x"));
    card.copyrightField()->selectAll();
    QTest::keyClick(card.copyrightField(), Qt::Key_Delete);
    EXPECT_EQ(vm.metadataSettings().copyright, "");
    EXPECT_EQ(vm.metadataSettings().caption, "x");

    // Toggling GPS must also leave the text fields as they were.
    card.removeGPS()->click();
    EXPECT_TRUE(vm.metadataSettings().removeGPS);
    EXPECT_EQ(vm.metadataSettings().caption, "x");

    writes.clear();
    vm.setMetadataSettings(MetadataSettings{"c", "a", "cap", false});
    // One model change gives exactly one signal; if the card's field refresh wrote back, this
    // count would be higher.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(card.authorField()->text(), QStringLiteral("a"));
    EXPECT_EQ(card.captionField()->text(), QStringLiteral("cap"));
    EXPECT_FALSE(card.removeGPS()->isChecked());
    EXPECT_TRUE(card.note()->wordWrap());
}

// "Remove GPS from export" is one control with its text: a click on the words toggles it.
TEST(MetadataCard, ClickOnTheRemoveGPSTextTogglesIt) {
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    ConversionViewModel vm(services);
    MetadataCard card(vm);
    // Showing the card at a fixed width lays it out, which gives the label a real width to click
    // against.
    card.resize(300, card.sizeHint().height());
    card.show();
    QApplication::processEvents();

    QWidget* words = nullptr;
    // The label is found by its text, and if more than one matches, the last one found is used.
    for (QWidget* child : card.findChildren<QWidget*>()) {
        if (child->property("text").toString() == QStringLiteral("Remove GPS from export")) {
            words = child;
        }
    }
    ASSERT_NE(words, nullptr);
    // Clicking 4 px from the right edge hits the end of the words, well away from the box itself.
    const int textEnd = words->width() - 4;  // the words end at the control's right edge
    QTest::mouseClick(words, Qt::LeftButton, Qt::NoModifier, QPoint(textEnd, words->height() / 2));
    EXPECT_TRUE(vm.metadataSettings().removeGPS);
    // A second click on the same spot must toggle the setting back off.
    QTest::mouseClick(words, Qt::LeftButton, Qt::NoModifier, QPoint(textEnd, words->height() / 2));
    EXPECT_FALSE(vm.metadataSettings().removeGPS);
}

}  // namespace
}  // namespace ketro::testing
