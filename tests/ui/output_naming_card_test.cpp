/*
 * Tests the output naming card, which covers choosing and resetting the output folder, the four
 * token checkboxes, the custom pattern field and the file-name preview. `namingPreview` is checked
 * on its own against fixed patterns. The other tests share a fixture that wires one view model,
 * one settings file and a fake file chooser into a card. They then drive the card's buttons, menu
 * actions and fields and check the model, the saved settings and which widgets show. The last test
 * also checks that changes made on the model refresh the card without the card answering with
 * writes of its own.
 */
#include "ui/output_naming_card.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "engine/conversion_view_model.h"
#include "ui/check_row.h"
#include "ui/elided_label.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

// The sample values are `DSC_9874`, `2026-04-14`, `NIKON_Z7` and `001`, and `.jpg` is always
// appended. Tokens with the wrong case and unknown tokens stay as literal text, and an empty
// pattern gives just `.jpg`.
TEST(OutputNamingCard, PreviewReplacesTheFourTokensLiterally) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{original}", "DSC_9874.jpg"},
        {"{original}_{date}", "DSC_9874_2026-04-14.jpg"},
        {"{original}_{date}_{camera}_{counter}", "DSC_9874_2026-04-14_NIKON_Z7_001.jpg"},
        {"{date}_{camera}_{original}", "2026-04-14_NIKON_Z7_DSC_9874.jpg"},
        {"{original}-{original}", "DSC_9874-DSC_9874.jpg"},
        {"{Original}/{other}", "{Original}/{other}.jpg"},
        {"", ".jpg"},
    };
    for (const auto& [pattern, expected] : cases) {
        EXPECT_EQ(namingPreview(pattern), expected) << pattern;
    }
}

// The member order matters because `scratch` must exist before `settings` takes its path. Because
// `card` is declared after `vm`, it is destroyed first, while the model it refers to is still
// alive.
struct OutputCardFixture {
    OutputCardFixture() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
        card = std::make_unique<OutputNamingCard>(*vm, settings, files);
    }
    // Visibility is judged relative to the card, so this works even though the card is never
    // shown.
    [[nodiscard]] bool shown(QWidget* w) const { return w->isVisibleTo(card.get()); }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::shared_ptr<FakeFileChooser> files = std::make_shared<FakeFileChooser>();
    std::unique_ptr<ConversionViewModel> vm;
    std::unique_ptr<OutputNamingCard> card;
};

TEST(OutputNamingCard, ChooseAndResetTheFolder) {
    OutputCardFixture f;
    // By default there is no folder, no folder menu entries and the reset button is hidden.
    EXPECT_EQ(f.card->folderText()->text(), QStringLiteral("Same as source"));
    EXPECT_TRUE(f.card->folderMenuActions().isEmpty());
    EXPECT_FALSE(f.shown(f.card->resetButton()));

    // When the chooser is cancelled, the output folder must stay unset.
    f.files->cancel = true;
    f.card->chooseFolderButton()->click();
    EXPECT_FALSE(f.vm->outputFolder().has_value());

    const auto exports = f.scratch.path() / "Exports";
    std::filesystem::create_directories(exports);
    f.files->cancel = false;
    // The fake chooser returns this path on the next choose.
    f.files->next = {exports};
    f.card->chooseFolderButton()->click();
    EXPECT_EQ(f.vm->outputFolder(), exports);
    // Only the folder's last path component is shown, and the choice is saved as a bookmark in the
    // settings.
    EXPECT_EQ(f.card->folderText()->text(), QStringLiteral("Exports"));
    EXPECT_TRUE(f.settings.contains("outputFolderBookmark"));
    ASSERT_EQ(f.card->folderMenuActions().size(), 1);
    EXPECT_EQ(f.card->folderMenuActions()[0]->text(), QStringLiteral("Reset to default"));
    EXPECT_TRUE(f.shown(f.card->resetButton()));

    // The single menu action clears the model's folder, the saved bookmark and the label.
    f.card->folderMenuActions()[0]->trigger();
    EXPECT_FALSE(f.vm->outputFolder().has_value());
    EXPECT_FALSE(f.settings.contains("outputFolderBookmark"));
    EXPECT_EQ(f.card->folderText()->text(), QStringLiteral("Same as source"));

    // The reset button does the same for keyboard users.
    f.card->chooseFolderButton()->click();
    f.card->resetButton()->click();
    EXPECT_FALSE(f.vm->outputFolder().has_value());
    EXPECT_FALSE(f.settings.contains("outputFolderBookmark"));
}

TEST(OutputNamingCard, TokensCustomPatternAndTheirReactions) {
    OutputCardFixture f;
    // The rows follow the token order original, date, camera, counter. Only original starts
    // ticked, so the preview is the bare name.
    ASSERT_EQ(f.card->tokenRows().size(), 4u);
    EXPECT_EQ(f.card->preview()->text(), QStringLiteral("DSC_9874.jpg"));
    EXPECT_FALSE(f.shown(f.card->patternField()));

    f.card->tokenRows()[1]->checkBox()->click();  // Date
    EXPECT_EQ(f.card->preview()->text(), QStringLiteral("DSC_9874_2026-04-14.jpg"));

    f.card->customRow()->checkBox()->click();
    EXPECT_TRUE(f.vm->customTemplateEnabled());
    EXPECT_TRUE(f.shown(f.card->patternField()));
    // Turning on Custom fills the pattern field from the tokens ticked at that moment.
    EXPECT_EQ(f.card->patternField()->text(), QStringLiteral("{original}_{date}"));

    // Selecting all first makes the typing replace the pattern instead of adding to it.
    f.card->patternField()->selectAll();
    QTest::keyClicks(f.card->patternField(), QStringLiteral("{date}_{camera}_{original}"));
    EXPECT_EQ(f.vm->customTemplate(), "{date}_{camera}_{original}");
    EXPECT_EQ(f.card->preview()->text(), QStringLiteral("2026-04-14_NIKON_Z7_DSC_9874.jpg"));

    // Touching a token returns to token naming; the pattern is kept until Custom is ticked again.
    f.card->tokenRows()[2]->checkBox()->click();  // Camera
    EXPECT_FALSE(f.vm->customTemplateEnabled());
    EXPECT_FALSE(f.shown(f.card->patternField()));
    EXPECT_EQ(f.vm->customTemplate(), "{date}_{camera}_{original}");
    // The preview now follows the ticked tokens (original, date, camera) rather than the stored
    // custom pattern.
    EXPECT_EQ(f.card->preview()->text(), QStringLiteral("DSC_9874_2026-04-14_NIKON_Z7.jpg"));
    f.card->customRow()->checkBox()->click();
    // Ticking Custom again overwrites the kept pattern with the current token pattern.
    EXPECT_EQ(f.vm->customTemplate(), "{original}_{date}_{camera}");

    // A model change (a preset) is shown without the card's reactions.
    QSignalSpy templates(f.vm.get(), &ConversionViewModel::customTemplateChanged);
    f.vm->setCustomTemplateEnabled(false);
    f.vm->setCustomTemplate("{counter}");
    f.vm->setCustomTemplateEnabled(true);
    EXPECT_EQ(templates.count(), 1);
    EXPECT_EQ(f.card->preview()->text(), QStringLiteral("001.jpg"));
}

}  // namespace
}  // namespace ketro::testing
