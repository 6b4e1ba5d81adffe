/*
 * Tests the size and resolution card and the pure rules under it. The rules parse whole numbers,
 * clamping to the 64-bit range, and link the long and short edge through an aspect ratio. The card
 * tests build a ConversionViewModel over a GateBackend, with settings in a scratch folder, and put
 * the card on that model. They commit text the way a user's edit ends. They check that only user
 * actions write to the model, that resize and target size exclude each other, and which rows show
 * for each model state.
 */
#include "ui/size_resolution_card.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "engine/conversion_view_model.h"
#include "ui/check_row.h"
#include "ui/size_card_rules.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(SizeCardRules, ParsesWholeNumbersAndClampsToTheIntegerRange) {
    // Spaces around the number and one leading sign are accepted; inner spaces, decimals and
    // trailing letters give nullopt. Values past the range clamp instead of failing:
    // 9223372036854775808 is one past the maximum and gives kMax.
    const std::vector<std::pair<QString, std::optional<std::int64_t>>> cases{
        {"1200", 1200},
        {" 0 ", 0},
        {"-5", -5},
        {"+7", 7},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999999", kMin},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"1 000", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseWholeNumber(text), expected);
    }
}

TEST(SizeCardRules, EdgeLinkTruncatesAndClamps) {
    // Results truncate toward zero: 1000 / 1.5 = 666.67 gives 666, 667 * 1.5 = 1000.5 gives 1000,
    // and -1000 gives -666. A ratio that is zero, negative or NaN links nothing. Results beyond
    // the range clamp: kMax * 1.5 and kMax / 1e-300 both give kMax.
    EXPECT_EQ(shortEdgeFor(1000, 1.5), 666);
    EXPECT_EQ(longEdgeFor(400, 1.5), 600);
    EXPECT_EQ(longEdgeFor(667, 1.5), 1000);
    EXPECT_EQ(shortEdgeFor(-1000, 1.5), -666);
    EXPECT_EQ(shortEdgeFor(1000, 0.0), std::nullopt);
    EXPECT_EQ(longEdgeFor(1000, -2.0), std::nullopt);
    EXPECT_EQ(longEdgeFor(1000, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(longEdgeFor(kMax, 1.5), kMax);
    EXPECT_EQ(longEdgeFor(kMin, 1.5), kMin);
    EXPECT_EQ(shortEdgeFor(kMax, 1e-300), kMax);
}

// Members are built in declaration order, so the scratch folder exists before the settings file
// path uses it. The card is declared after the view model it is built over, so it is destroyed
// first.
struct SizeCardFixture {
    SizeCardFixture() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
        card = std::make_unique<SizeResolutionCard>(*vm);
    }
    // Marking the field modified and emitting editingFinished stands in for a user typing and
    // leaving the field; setText alone is a programmatic change.
    static void commit(QLineEdit* field, const QString& text) {
        field->setText(text);
        field->setModified(true);
        emit field->editingFinished();
    }
    // isVisibleTo the card works even though the card itself is never shown.
    [[nodiscard]] bool shown(QWidget* w) const { return w->isVisibleTo(card.get()); }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::unique_ptr<ConversionViewModel> vm;
    std::unique_ptr<SizeResolutionCard> card;
};

// Committing an edge writes it and links the other once: 1000 at ratio 1.5 stays 1000 x 666.
TEST(SizeResolutionCard, EdgeLinkRunsOnceForTheUsersEdit) {
    SizeCardFixture f;
    f.card->resizeCheck()->checkBox()->click();
    ASSERT_TRUE(f.vm->resizeEnabled());
    f.commit(f.card->longEdgeField(), "1200");
    EXPECT_EQ(f.vm->resizeLongEdge(), 1200);
    EXPECT_EQ(f.vm->resizeShortEdge(), 0);  // no ratio yet

    f.vm->setResizeAspectRatio(1.5);
    // The spies start after the ratio is set, so they count only this commit's writes; one write
    // per edge shows the link ran once.
    QSignalSpy longWrites(f.vm.get(), &ConversionViewModel::resizeLongEdgeChanged);
    QSignalSpy shortWrites(f.vm.get(), &ConversionViewModel::resizeShortEdgeChanged);
    f.commit(f.card->longEdgeField(), "1000");
    EXPECT_EQ(f.vm->resizeLongEdge(), 1000);
    EXPECT_EQ(f.vm->resizeShortEdge(), 666);
    EXPECT_EQ(longWrites.count(), 1);
    EXPECT_EQ(shortWrites.count(), 1);
    EXPECT_EQ(f.card->shortEdgeField()->text(), QStringLiteral("666"));

    f.commit(f.card->shortEdgeField(), "400");
    // Short 400 at ratio 1.5 gives long 400 * 1.5 = 600.
    EXPECT_EQ(f.vm->resizeLongEdge(), 600);
    EXPECT_EQ(f.vm->resizeShortEdge(), 400);

    // Unreadable text keeps the value and shows it again; a model change writes nothing back.
    f.commit(f.card->longEdgeField(), "abc");
    EXPECT_EQ(f.vm->resizeLongEdge(), 600);
    EXPECT_EQ(f.card->longEdgeField()->text(), QStringLiteral("600"));
    longWrites.clear();
    shortWrites.clear();
    // Because the change comes from the model, the field refreshes to 3000 but the link does not
    // run, so the short edge stays 400 and is not written.
    f.vm->setResizeLongEdge(3000);
    EXPECT_EQ(f.card->longEdgeField()->text(), QStringLiteral("3000"));
    EXPECT_EQ(f.vm->resizeShortEdge(), 400);
    EXPECT_EQ(longWrites.count(), 1);
    EXPECT_EQ(shortWrites.count(), 0);

    // An enormous edge is clamped before the link's arithmetic.
    f.commit(f.card->shortEdgeField(), "99999999999999999999");
    // The text parses to kMax, and kMax * 1.5 clamps back to kMax.
    EXPECT_EQ(f.vm->resizeShortEdge(), kMax);
    EXPECT_EQ(f.vm->resizeLongEdge(), kMax);
}

// Turning one feature on turns the other off; turning one off leaves the other alone; a model change
// that turns both on is shown as it is.
TEST(SizeResolutionCard, ResizeAndTargetSizeExcludeEachOther) {
    SizeCardFixture f;
    f.card->resizeCheck()->checkBox()->click();
    EXPECT_TRUE(f.shown(f.card->edgeRow()));
    f.card->targetSizeCheck()->checkBox()->click();
    EXPECT_TRUE(f.vm->targetSizeEnabled());
    EXPECT_FALSE(f.vm->resizeEnabled());
    EXPECT_FALSE(f.shown(f.card->edgeRow()));
    EXPECT_TRUE(f.shown(f.card->targetRow()));
    f.card->resizeCheck()->checkBox()->click();
    EXPECT_TRUE(f.vm->resizeEnabled());
    EXPECT_FALSE(f.vm->targetSizeEnabled());
    f.card->resizeCheck()->checkBox()->click();
    EXPECT_FALSE(f.vm->resizeEnabled());
    EXPECT_FALSE(f.vm->targetSizeEnabled());

    f.vm->setResizeEnabled(true);
    f.vm->setTargetSizeEnabled(true);  // as a preset does
    EXPECT_TRUE(f.vm->resizeEnabled());
    EXPECT_TRUE(f.vm->targetSizeEnabled());
    EXPECT_TRUE(f.card->resizeCheck()->isChecked());
    EXPECT_TRUE(f.card->targetSizeCheck()->isChecked());

    // The edge row still shows while both features are on.
    f.vm->setResizeEnabled(true);
    EXPECT_TRUE(f.shown(f.card->edgeRow()));
}

TEST(SizeResolutionCard, ResolutionQuickValuesAndLoadingRow) {
    SizeCardFixture f;
    // Resolution starts off: the field is disabled but shows 300, and the quick values are hidden.
    EXPECT_FALSE(f.card->dpiField()->isEnabled());
    EXPECT_EQ(f.card->dpiField()->text(), QStringLiteral("300"));
    EXPECT_FALSE(f.shown(f.card->quickButtons()));
    f.card->dpiCheck()->checkBox()->click();
    EXPECT_TRUE(f.vm->dpiEnabled());
    EXPECT_TRUE(f.shown(f.card->quickButtons()));
    // With the value 300 the third quick button is highlighted; after the second is clicked the
    // value is 150.
    EXPECT_TRUE(f.card->quickButton(2)->property("highlighted").toBool());
    f.card->quickButton(1)->click();
    EXPECT_EQ(f.vm->dpiValue(), 150);
    EXPECT_TRUE(f.card->quickButton(1)->property("highlighted").toBool());
    EXPECT_FALSE(f.card->quickButton(2)->property("highlighted").toBool());
    // 0 matches no quick value, so no button stays highlighted.
    f.commit(f.card->dpiField(), "0");  // stored as entered
    EXPECT_EQ(f.vm->dpiValue(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(f.card->quickButton(i)->property("highlighted").toBool());
    }

    f.commit(f.card->targetSizeField(), "-3");
    EXPECT_EQ(f.vm->targetSizeValue(), -3);

    // Adding the first file while resize is on shows the loading row until the size is known.
    f.card->resizeCheck()->checkBox()->click();
    const auto image = f.scratch.path() / "a.jpg";
    writeImage(image);
    f.vm->addFiles(std::vector{image});
    ASSERT_TRUE(waitUntil([&] { return !f.vm->isAddingFiles(); }, kUiWait));
    // The size may already be known by now, so the loading row is checked only while loading
    // lasts.
    if (f.vm->isLoadingImageSize()) {
        EXPECT_TRUE(f.shown(f.card->loadingRow()));
        EXPECT_FALSE(f.shown(f.card->edgeRow()));
    }
    ASSERT_TRUE(waitUntil([&] { return !f.vm->isLoadingImageSize(); }, kUiWait));
    EXPECT_FALSE(f.shown(f.card->loadingRow()));
    EXPECT_TRUE(f.shown(f.card->edgeRow()));
}

}  // namespace
}  // namespace ketro::testing
