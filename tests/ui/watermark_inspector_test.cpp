/*
 * Tests the watermark inspector against a real ConversionViewModel that has a GateBackend, a
 * settings file in a scratch folder and a fake logo picker. Each test builds an InspectorFixture,
 * works the inspector's controls by clicks, emitted signals or slider actions, and then reads back
 * the view model's watermark settings, the stored user settings, and the widgets' visibility and
 * accessible text. Some control writes reach the view model only after a queued call is delivered,
 * which oneTurn() does. Several tests check the settings both before and after that turn.
 */
#include "ui/watermark_inspector.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QSignalSpy>

#include "engine/conversion_view_model.h"
#include "support/peak_memory.h"
#include "ui/position_grid.h"
#include "ui/segmented_control.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

// Returns whatever `next` holds, so an empty `next` makes the choose button behave as when the
// user cancels the file dialog.
class FakeLogoPicker final : public LogoFilePicker {
  public:
    std::optional<std::filesystem::path> pickLogoFile() override { return next; }
    std::optional<std::filesystem::path> next;
};

struct InspectorFixture {
    // The view model must exist before the inspector, which takes it by reference. `settings` and
    // `picker` are members declared above `vm`, so they are already built when this body runs.
    InspectorFixture() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
        inspector = std::make_unique<WatermarkInspector>(*vm, settings, picker);
    }
    // Delivers only MetaCall events posted to the view model, that is its queued calls; any other
    // posted events stay queued.
    void oneTurn() const { QCoreApplication::sendPostedEvents(vm.get(), QEvent::MetaCall); }
    // isVisibleTo(inspector) ignores whether the inspector itself is on screen, so visibility can
    // be checked without showing a window.
    [[nodiscard]] bool shown(QWidget* w) const { return w->isVisibleTo(inspector.get()); }
    [[nodiscard]] const WatermarkSettings& settingsNow() const { return vm->watermarkSettings(); }

    // Declaration order matters: `settings` needs `scratch`'s path, and reverse destruction
    // removes `inspector` before `vm` and both before the folder.
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::shared_ptr<FakeLogoPicker> picker = std::make_shared<FakeLogoPicker>();
    std::unique_ptr<ConversionViewModel> vm;
    std::unique_ptr<WatermarkInspector> inspector;
};

// Relies on findChildren returning the segment buttons in segment order; in the mode picker, index
// 1 gives image and index 2 gives both.
void clickSegment(SegmentedControl* control, int index) {
    control->findChildren<QAbstractButton*>()[index]->click();
}

// Before enabling, the mode picker is hidden; enabling shows the text defaults of 80% opacity, 4%
// size, Helvetica Neue and bottom-right.
TEST(WatermarkInspector, ModeShowsItsControlsOneTurnAfterTheChoice) {
    InspectorFixture f;
    EXPECT_FALSE(f.shown(f.inspector->modePicker()));
    f.inspector->enableSwitch()->click();
    EXPECT_TRUE(f.settingsNow().isEnabled);
    EXPECT_TRUE(f.shown(f.inspector->textControls()));
    EXPECT_FALSE(f.shown(f.inspector->logoControls()));
    EXPECT_EQ(f.inspector->opacityText()->text(), QStringLiteral("80%"));
    EXPECT_EQ(f.inspector->textSizeText()->text(), QStringLiteral("4%"));
    EXPECT_EQ(f.inspector->fontMenu()->currentText(), QStringLiteral("Helvetica Neue"));
    EXPECT_TRUE(f.inspector->textPositionGrid()->isLit(WatermarkPosition::bottomRight));

    // Counts view-model change signals from here on, so the mode change below is shown to make
    // exactly one write.
    QSignalSpy writes(f.vm.get(), &ConversionViewModel::watermarkSettingsChanged);
    clickSegment(f.inspector->modePicker(), 1);
    EXPECT_EQ(f.settingsNow().mode, WatermarkMode::text);
    f.oneTurn();
    EXPECT_EQ(f.settingsNow().mode, WatermarkMode::image);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(f.shown(f.inspector->logoControls()));
    EXPECT_FALSE(f.shown(f.inspector->textControls()));
    EXPECT_EQ(f.inspector->logoPositionLabel()->text(), QStringLiteral("Position"));

    // Segment 2 shows both groups with a divider between them, and each position label is renamed
    // to say whose grid it is.
    clickSegment(f.inspector->modePicker(), 2);
    f.oneTurn();
    EXPECT_TRUE(f.shown(f.inspector->logoControls()));
    EXPECT_TRUE(f.shown(f.inspector->modeDivider()));
    EXPECT_TRUE(f.shown(f.inspector->textControls()));
    EXPECT_EQ(f.inspector->logoPositionLabel()->text(), QStringLiteral("Logo Position"));
    EXPECT_EQ(f.inspector->textPositionLabel()->text(), QStringLiteral("Text Position"));
}

// A cell lights alone and writes its own grid's field only.
TEST(WatermarkInspector, PositionGridsWriteTheirOwnField) {
    InspectorFixture f;
    f.inspector->logoPositionGrid()->cell(WatermarkPosition::topCenter)->click();
    EXPECT_EQ(f.settingsNow().logoPosition, WatermarkPosition::topCenter);
    EXPECT_EQ(f.settingsNow().position, WatermarkPosition::bottomRight);
    // Casts 0 to 8 to WatermarkPosition to visit all nine cells, so a second lit cell anywhere
    // would fail the count.
    int lit = 0;
    for (int i = 0; i < 9; ++i) {
        lit += f.inspector->logoPositionGrid()->isLit(static_cast<WatermarkPosition>(i)) ? 1 : 0;
    }
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(f.inspector->logoPositionGrid()->isLit(WatermarkPosition::topCenter));
    EXPECT_TRUE(f.inspector->textPositionGrid()->isLit(WatermarkPosition::bottomRight));

    f.inspector->textPositionGrid()->cell(WatermarkPosition::middleLeft)->click();
    EXPECT_EQ(f.settingsNow().position, WatermarkPosition::middleLeft);
    EXPECT_EQ(f.settingsNow().logoPosition, WatermarkPosition::topCenter);
}

// Choose stores the bytes; a cancelled choice keeps the logo; Remove clears it and the stored bytes.
TEST(WatermarkInspector, LogoChooseCancelAndRemove) {
    InspectorFixture f;
    // With no logo, the preview shows text, and its accessible name follows that text.
    EXPECT_EQ(f.inspector->logoPreview()->text(), QStringLiteral("No logo"));
    EXPECT_EQ(f.inspector->logoPreview()->accessibleName(), QStringLiteral("No logo"));  // read as shown
    EXPECT_TRUE(f.inspector->removeLogoButton()->isHidden());
    const auto logo = f.scratch.path() / "logo.png";
    writeImage(logo, 30, 10);
    f.picker->next = logo;
    f.inspector->chooseLogoButton()->click();
    ASSERT_TRUE(f.settingsNow().imageData.has_value());
    // Choosing writes the bytes both into the view model and into the user settings under
    // "watermarkLogoData"; Remove later clears both.
    EXPECT_TRUE(f.settings.contains("watermarkLogoData"));
    EXPECT_FALSE(f.inspector->logoPreview()->pixmap().isNull());
    EXPECT_EQ(f.inspector->logoPreview()->accessibleName(), QStringLiteral("Logo"));
    EXPECT_FALSE(f.inspector->removeLogoButton()->isHidden());

    // An empty `next` makes the picker report a cancelled choice, which must leave the earlier
    // logo in place.
    f.picker->next.reset();
    f.inspector->chooseLogoButton()->click();
    EXPECT_TRUE(f.settingsNow().imageData.has_value());

    f.inspector->removeLogoButton()->click();
    EXPECT_FALSE(f.settingsNow().imageData.has_value());
    EXPECT_FALSE(f.settings.contains("watermarkLogoData"));
    EXPECT_EQ(f.inspector->logoPreview()->text(), QStringLiteral("No logo"));
    EXPECT_EQ(f.inspector->logoPreview()->accessibleName(), QStringLiteral("No logo"));
    EXPECT_TRUE(f.inspector->removeLogoButton()->isHidden());

    // Bytes that are no image: "No logo", yet Remove is offered and the bytes stay.
    WatermarkSettings s = f.settingsNow();
    // Three bytes that do not decode as an image: the preview falls back to text, but the data
    // counts as present.
    s.imageData = std::vector<std::uint8_t>{1, 2, 3};
    f.vm->setWatermarkSettings(s);
    EXPECT_EQ(f.inspector->logoPreview()->text(), QStringLiteral("No logo"));
    EXPECT_FALSE(f.inspector->removeLogoButton()->isHidden());
}

// A logo (from an imported preset, say) whose PNG text chunk claims 1.9 GB in a file of under
// 300 bytes shows "No logo" and takes no more memory than it holds.
TEST(WatermarkInspector, DamagedLogoTakesNoMoreMemoryThanItHolds) {
    InspectorFixture f;
    const auto file = f.scratch.path() / "logo.png";
    writeImage(file, 30, 10);
    const std::string bytes = readText(file);
    std::vector<std::uint8_t> logo(bytes.begin(), bytes.end());
    const std::vector<std::uint8_t> claim = {0x70, 0x48, 0x59, 0x73, 'i', 'T', 'X', 't', 0, 0, 0xB1, 0x8F};
    // Offset 33 is the 8-byte PNG signature plus the 25-byte IHDR chunk (length, type, 13 data
    // bytes and CRC), so the inserted bytes follow the header.
    logo.insert(logo.begin() + 33, claim.begin(), claim.end());  // after the signature and header
    WatermarkSettings s = f.settingsNow();
    s.imageData = logo;
    // Resetting the peak makes the measurement cover only the setWatermarkSettings call below. The
    // limit, 256 << 20, is 268,435,456 bytes.
    ASSERT_TRUE(restartPeakResident());
    const std::uint64_t before = peakResidentBytes();
    f.vm->setWatermarkSettings(s);
    EXPECT_LT(peakResidentBytes() - before, std::uint64_t{256} << 20U);
    EXPECT_EQ(f.inspector->logoPreview()->text(), QStringLiteral("No logo"));
}

TEST(WatermarkInspector, FontsColourBackgroundAndSliderBounds) {
    InspectorFixture f;
    auto& font = *f.inspector->fontMenu();
    // Emits activated directly instead of changing the selection. The menu shows "SF Pro" but
    // stores ".AppleSystemUIFont".
    emit font.activated(font.findText(QStringLiteral("SF Pro")));
    EXPECT_EQ(f.settingsNow().fontName, ".AppleSystemUIFont");
    emit font.activated(font.findText(QStringLiteral("Helvetica Neue")));
    EXPECT_EQ(f.settingsNow().fontName, "Helvetica Neue");
    WatermarkSettings s = f.settingsNow();
    s.fontName = "Comic";
    // A font name missing from the menu leaves the menu with no selection (index -1) and keeps the
    // name stored rather than replacing it.
    f.vm->setWatermarkSettings(s);
    EXPECT_EQ(font.currentIndex(), -1);
    EXPECT_EQ(f.settingsNow().fontName, "Comic");

    QSignalSpy writes(f.vm.get(), &ConversionViewModel::watermarkSettingsChanged);
    // The picked colour lands only after the queued turn: right after the call, green still holds
    // the white default's 1.0. Once the turn is delivered, three writes are seen and the opacity
    // keeps its 0.8.
    f.inspector->pickColor(QColor::fromRgbF(1.0F, 0.5F, 0.0F, 0.3F));
    EXPECT_DOUBLE_EQ(f.settingsNow().colorG, 1.0);
    f.oneTurn();
    EXPECT_EQ(writes.count(), 3);
    EXPECT_NEAR(f.settingsNow().colorR, 1.0, 1e-3);
    EXPECT_NEAR(f.settingsNow().colorG, 0.5, 1e-3);
    EXPECT_NEAR(f.settingsNow().colorB, 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(f.settingsNow().opacity, 0.8);  // the picked alpha is not stored

    // Turning remove-background on disables the background picker, so the segment click below
    // changes nothing. Turning it off again lets segment 2 select multiply.
    f.inspector->removeBackgroundSwitch()->click();
    EXPECT_FALSE(f.inspector->backgroundPicker()->isEnabled());
    clickSegment(f.inspector->backgroundPicker(), 2);  // disabled: no write
    f.oneTurn();
    EXPECT_EQ(f.settingsNow().blendMode, WatermarkBlendMode::normal);
    f.inspector->removeBackgroundSwitch()->click();
    clickSegment(f.inspector->backgroundPicker(), 2);
    f.oneTurn();
    EXPECT_EQ(f.settingsNow().blendMode, WatermarkBlendMode::multiply);

    // Each slider's extremes must map exactly to these bounds of its settings field.
    const std::vector<std::tuple<QSlider*, double, double>> bounds{
        {f.inspector->opacitySlider(), 0.1, 1.0},
        {f.inspector->logoSizeSlider(), 0.05, 0.4},
        {f.inspector->textSizeSlider(), 0.01, 0.15},
    };
    for (const auto& [slider, low, high] : bounds) {
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        // Reread after each action; the conditional picks the settings field that belongs to this
        // slider.
        const WatermarkSettings& now = f.settingsNow();
        const double atMin = slider == f.inspector->opacitySlider()    ? now.opacity
                             : slider == f.inspector->logoSizeSlider() ? now.imageSizePercent
                                                                       : now.fontSizePercent;
        EXPECT_DOUBLE_EQ(atMin, low);
        slider->triggerAction(QAbstractSlider::SliderToMaximum);
        const WatermarkSettings& later = f.settingsNow();
        const double atMax = slider == f.inspector->opacitySlider()    ? later.opacity
                             : slider == f.inspector->logoSizeSlider() ? later.imageSizePercent
                                                                       : later.fontSizePercent;
        EXPECT_DOUBLE_EQ(atMax, high);
    }
    // 0.29 gives "28%" because 0.29 × 100 in double arithmetic is just under 29 and the result
    // matches truncation; 0.15 × 100 lands just above 15, so "15%".
    EXPECT_EQ(WatermarkInspector::percentText(0.29), QStringLiteral("28%"));
    EXPECT_EQ(WatermarkInspector::percentText(0.15), QStringLiteral("15%"));
}

// The colour button shows only a swatch: to assistive technology it says its colour, before and
// after a colour is chosen.
TEST(WatermarkInspector, ColorButtonSaysItsColour) {
    InspectorFixture f;
    // Enabling first puts the colour button in place with its initial white.
    f.inspector->enableSwitch()->click();
    QAccessibleInterface* button = nullptr;
    // Scans every push button for an accessible name starting with "Color"; if several match, the
    // last one is kept.
    for (QPushButton* candidate : f.inspector->findChildren<QPushButton*>()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(candidate);
        if (accessible->text(QAccessible::Name).startsWith(QStringLiteral("Color"))) {
            button = accessible;
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    // The name gives the colour as hex and the description as decimal channels; both must follow a
    // picked colour after the queued turn.
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Color: #FFFFFF"));
    EXPECT_EQ(button->text(QAccessible::Description), QStringLiteral("Red 255, green 255, blue 255"));
    f.inspector->pickColor(QColor(255, 0, 0));
    f.oneTurn();
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Color: #FF0000"));
    EXPECT_EQ(button->text(QAccessible::Description), QStringLiteral("Red 255, green 0, blue 0"));
}

// The two size sliders, both captioned "Size", tell a reader which is which; each is labelled by its
// caption, and the font menu, whose name a reader hears as its entry, by its own.
TEST(WatermarkInspector, ControlsOfTheSameCaptionAreToldApart) {
    InspectorFixture f;
    // Collects the names of the widgets the control's accessible interface reports as its labels.
    const auto labels = [](QWidget* control) {
        QStringList texts;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label)) {
            texts << label->text(QAccessible::Name);
        }
        return texts;
    };
    QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(f.inspector->logoSizeSlider());
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(f.inspector->textSizeSlider());
    // Both sliders are captioned "Size", so their accessible names carry the group to tell them
    // apart, while their label relation still points at the shared caption.
    EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("Logo Size"));
    EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Text Size"));
    EXPECT_EQ(labels(f.inspector->logoSizeSlider()), QStringList{QStringLiteral("Size")});
    EXPECT_EQ(labels(f.inspector->textSizeSlider()), QStringList{QStringLiteral("Size")});
    EXPECT_EQ(labels(f.inspector->fontMenu()), QStringList{QStringLiteral("Font")});
}

}  // namespace
}  // namespace ketro::testing
