// Every checkable control must reach its model whichever way it is toggled: a pointer click, Space
// on the focused control, or an assistive technology's toggle action (what screen readers call),
// which flips the button without a click.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "ui/format_card.h"
#include "ui/metadata_card.h"
#include "ui/output_naming_card.h"
#include "ui/position_grid.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_icon_grid.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "ui/raw_rendering_card.h"
#include "ui/size_resolution_card.h"
#include "ui/watermark_inspector.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// The one button under `scope` whose accessible name is `name`; fails the test unless exactly one.
QAbstractButton* buttonNamed(QWidget* scope, const QString& name) {
    // Every match is counted rather than stopping at the first, so a name shared by two buttons
    // fails the test instead of quietly picking one; a case can narrow the search through its
    // scope.
    QAbstractButton* found = nullptr;
    int count = 0;
    for (QAbstractButton* button : scope->findChildren<QAbstractButton*>()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (accessible != nullptr && accessible->text(QAccessible::Name) == name) {
            found = button;
            ++count;
        }
    }
    // gtest's ASSERT macros only work in functions returning void, so the count is checked with
    // EXPECT and the null return lets the caller's ASSERT_NE stop the case.
    EXPECT_EQ(count, 1) << name.toStdString();
    return count == 1 ? found : nullptr;
}

/// Runs the accessible toggle action of `button`, as a screen reader does.
void toggleAccessibly(QAbstractButton* button) {
    // The toggle action is checked for by name before it is run, so a control that lacks it fails
    // here with its name, not later as an unchanged model value.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << accessible->text(QAccessible::Name).toStdString();
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

/// Lets deferred writes (queued on the view model) land.
void settle(QObject* model) {
    // Slot calls queued on the model arrive as posted MetaCall events, so they are delivered
    // first; processEvents then runs whatever those writes posted in turn, such as widget updates.
    QCoreApplication::sendPostedEvents(model, QEvent::MetaCall);
    QApplication::processEvents();
}

/// One checkable control: its accessible name, what to set before (so it is offered and enabled),
/// the model value it edits and the value that value must have after one toggle.
struct ToggleCase {
    QString name;
    std::function<void()> prepare;
    std::function<QVariant()> read;
    // Held as a QVariant so bools, enum values cast to int and strings all compare through one
    // EXPECT_EQ.
    QVariant expected;
    QWidget* scope = nullptr;  // where to look; the whole window when null
};

void runCases(QWidget* window, QObject* model, const std::vector<ToggleCase>& cases) {
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.prepare) {
            c.prepare();
            settle(model);
        }
        QAbstractButton* button = buttonNamed(c.scope != nullptr ? c.scope : window, c.name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        // A toggle that leaves the value where it was would pass without this check, so a case
        // whose value is already at the target is rejected before the action runs.
        ASSERT_NE(c.read(), c.expected) << "the case must change the value";
        toggleAccessibly(button);
        settle(model);
        EXPECT_EQ(c.read(), c.expected);
        // The button must show checked only when the expected value converts to true: a nonzero
        // int, or a string that is non-empty and not "0" or "false", as "bolt" is.
        EXPECT_TRUE(button->isChecked() || !c.expected.toBool());
    }
}

// Builds its own window rather than a WindowFixture so it can hand the window a preset store,
// which the library test needs.
class ToggleInputPaths : public ::testing::Test {
  protected:
    ToggleInputPaths() {
        MainWindowServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        services.presets = &store;
        window = std::make_unique<MainWindow>(std::move(services));
        window->show();
        QApplication::processEvents();
    }

    [[nodiscard]] ConversionViewModel& vm() const { return window->viewModel(); }
    [[nodiscard]] WatermarkSettings watermark() const { return vm().watermarkSettings(); }
    void editWatermark(const std::function<void(WatermarkSettings&)>& change) const {
        WatermarkSettings s = vm().watermarkSettings();
        change(s);
        vm().setWatermarkSettings(s);
    }

    // Members are built in declaration order, so the scratch folder exists before settings read
    // its path and settings exist before the store takes them; the window, declared last, is
    // destroyed first, before anything it points to.
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, [](const std::string&) { return true; }};
    std::unique_ptr<MainWindow> window;
};

TEST_F(ToggleInputPaths, AccessibleToggleReachesTheViewModelFromEveryMainWindowControl) {
    ConversionViewModel& m = vm();
    // Returns a prepare step that selects `f`; `f` is captured by value so each case keeps its own
    // format.
    const auto format = [&m](OutputFormat f) { return [&m, f] { m.setSelectedFormat(f); }; };
    QWidget* logoGrid = window->watermarkInspector()->logoPositionGrid();
    QWidget* textGrid = window->watermarkInspector()->textPositionGrid();
    // Later cases rely on earlier ones: "Full (4:4:4)" selects JPEG again after "ZIP" has moved to
    // TIFF, and the position cells are found only inside their own grid, since both grids name
    // their cells alike.
    const std::vector<ToggleCase> cases{
        // Toolbar and format card.
        {"Show Inspector", {}, [&m] { return QVariant(m.isInspectorPresented()); }, true},
        {"Lossless", format(OutputFormat::webp), [&m] { return QVariant(m.lossless()); }, true},
        {"Progressive", format(OutputFormat::jpeg), [&m] { return QVariant(m.progressive()); }, true},
        {"Relative colorimetric",
         [&m] {
             m.setSelectedFormat(OutputFormat::jpeg);
             m.setColorProfile(OutputColorProfile::cmyk);
         },
         [&m] { return QVariant(m.cmykRelativeColorimetric()); }, true},
        {"ZIP", format(OutputFormat::tiff8), [&m] { return QVariant(static_cast<int>(m.tiffCompression())); },
         static_cast<int>(TIFFCompression::zip)},
        {"Full (4:4:4)", format(OutputFormat::jpeg), [&m] { return QVariant(m.jpegChroma444()); }, true},
        {"16-bit", format(OutputFormat::png), [&m] { return QVariant(m.pngHighBitDepth()); }, true},
        {"8-bit", format(OutputFormat::jxl), [&m] { return QVariant(m.jxlForce8()); }, true},
        // Size, naming and RAW cards.
        {"Resolution", {}, [&m] { return QVariant(m.dpiEnabled()); }, true},
        {"Enable resize", {}, [&m] { return QVariant(m.resizeEnabled()); }, true},
        {"Enable target size", {}, [&m] { return QVariant(m.targetSizeEnabled()); }, true},
        {"Custom", {}, [&m] { return QVariant(m.customTemplateEnabled()); }, true},
        {"Date", {}, [&m] { return QVariant(m.nameTokens().at(1).enabled); }, true},
        {"Match Camera Look", {}, [&m] { return QVariant(m.matchCameraLook()); }, true},
        // Inspector.
        {"Enable watermark", {}, [this] { return QVariant(watermark().isEnabled); }, true},
        {"Both",
         {},
         [this] { return QVariant(static_cast<int>(watermark().mode)); },
         static_cast<int>(WatermarkMode::both)},
        {"Dark bg",
         {},
         [this] { return QVariant(static_cast<int>(watermark().blendMode)); },
         static_cast<int>(WatermarkBlendMode::screen)},
        {"Auto-remove background", {}, [this] { return QVariant(watermark().removeBackground); }, true},
        {"Top left",
         {},
         [this] { return QVariant(static_cast<int>(watermark().logoPosition)); },
         static_cast<int>(WatermarkPosition::topLeft),
         logoGrid},
        {"Bottom left",
         {},
         [this] { return QVariant(static_cast<int>(watermark().position)); },
         static_cast<int>(WatermarkPosition::bottomLeft),
         textGrid},
        {"Remove GPS from export", {}, [&m] { return QVariant(m.metadataSettings().removeGPS); }, true},
    };
    // The "Date" case reads token 1, so this confirms that token 1 really is the Date token before
    // the cases rely on it.
    ASSERT_EQ(m.nameTokens().at(1).label, "Date");
    runCases(window.get(), &m, cases);

    // The toggle action flips a checked box back off, and a lit position cell stays the choice.
    QAbstractButton* lossless = buttonNamed(window.get(), QStringLiteral("Lossless"));
    toggleAccessibly(lossless);
    EXPECT_FALSE(m.lossless());
    // Bottom left was chosen by its case; toggling the lit cell again must leave it as the choice
    // and still checked, not clear the position.
    QAbstractButton* lit =
        window->watermarkInspector()->textPositionGrid()->cell(WatermarkPosition::bottomLeft);
    toggleAccessibly(lit);
    EXPECT_EQ(watermark().position, WatermarkPosition::bottomLeft);
    EXPECT_TRUE(lit->isChecked());
    // Show Inspector was switched on by the first case; switching it off must also uncheck the
    // toolbar action, so button and action stay in step.
    toggleAccessibly(buttonNamed(window.get(), QStringLiteral("Show Inspector")));
    EXPECT_FALSE(m.isInspectorPresented());
    EXPECT_FALSE(window->inspectorToolbarAction()->isChecked());
}

TEST_F(ToggleInputPaths, AccessibleToggleReachesTheLibraryAndTheEditor) {
    window->presetsView()->libraryButton()->click();
    QApplication::processEvents();
    PresetLibraryView* library = window->presetLibrary();
    ASSERT_NE(library, nullptr);
    // The store starts out showing suggestions, so the first toggle hides them and the second
    // shows them again, covering both directions.
    ASSERT_TRUE(store.showSuggestions());
    QAbstractButton* suggestions = buttonNamed(library, QStringLiteral("Show suggestions"));
    ASSERT_NE(suggestions, nullptr);
    toggleAccessibly(suggestions);
    EXPECT_FALSE(store.showSuggestions());
    toggleAccessibly(suggestions);
    EXPECT_TRUE(store.showSuggestions());

    UserPreset preset;
    preset.name = "Toggles";
    preset.format = OutputFormat::jpeg;
    preset.icon = "star";
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    const PresetEditorModel& model = sheet.model();
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand to pass the format change on as a user would.
    const auto editorFormat = [&sheet](const QString& label) {
        return [&sheet, label] {
            const int index = sheet.formatPicker()->findText(label);
            sheet.formatPicker()->setCurrentIndex(index);
            emit sheet.formatPicker()->activated(index);
        };
    };
    const std::vector<ToggleCase> cases{
        {"Set DPI", {}, [&model] { return QVariant(model.preset().dpiEnabled); }, true},
        {"Resize", {}, [&model] { return QVariant(model.preset().resizeEnabled); }, true},
        {"Target file size", {}, [&model] { return QVariant(model.preset().targetSizeEnabled); }, true},
        {"Full (4:4:4)", {}, [&model] { return QVariant(model.chroma444Shown()); }, true},
        {"16-bit", editorFormat(QStringLiteral("PNG")),
         [&model] { return QVariant(model.pngHighBitDepthShown()); }, true},
        {"Lightning bolt",
         {},
         [&model] { return QVariant(QString::fromStdString(model.preset().icon)); },
         QStringLiteral("bolt")},
    };
    // The sheet is both the search scope and the window, and its model is the object whose queued
    // calls settle delivers.
    runCases(&sheet, &sheet.model(), cases);
    // Set DPI and Resize were switched on by their cases, so the rows they reveal must now be
    // visible.
    EXPECT_TRUE(sheet.dpiRow()->isVisible());
    EXPECT_TRUE(sheet.resizeRow()->isVisible());

    // Toggling the chosen icon's cell keeps it chosen and lit.
    QAbstractButton* bolt = buttonNamed(&sheet, QStringLiteral("Lightning bolt"));
    // Bolt is already chosen by its case; toggling its cell again must keep it chosen and checked,
    // as with the position grid.
    toggleAccessibly(bolt);
    EXPECT_EQ(model.preset().icon, "bolt");
    EXPECT_TRUE(bolt->isChecked());

    // What the sheet saves is what it shows.
    sheet.confirmButton()->click();
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_TRUE(store.presets().front().dpiEnabled);
    EXPECT_TRUE(store.presets().front().targetSizeEnabled);
}

// Space on the focused control toggles it once, whatever kind of control it is, and every model
// write it makes is the user's one change.
TEST_F(ToggleInputPaths, SpaceOnAFocusedControlWritesOnce) {
    // WebP offers the Lossless box, and the inspector must be shown with the watermark on so that
    // its controls are visible and enabled for a key press.
    ConversionViewModel& m = vm();
    m.setSelectedFormat(OutputFormat::webp);
    m.setIsInspectorPresented(true);
    editWatermark([](WatermarkSettings& s) { s.isEnabled = true; });
    QApplication::processEvents();
    // Key focus needs the active window; deferred deletes run while waiting so that windows closed
    // by earlier tests are gone.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));

    // Focus is given with a Tab reason, as keyboard navigation would, before Space is sent to the
    // button itself.
    const auto press = [](QAbstractButton* button) {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    };
    // Counts every losslessChanged emission; exactly one shows that Space made one write and not
    // both a click and a toggle.
    int losslessWrites = 0;
    QObject::connect(&m, &ConversionViewModel::losslessChanged, [&losslessWrites] { ++losslessWrites; });
    press(buttonNamed(window.get(), QStringLiteral("Lossless")));
    EXPECT_TRUE(m.lossless());
    EXPECT_EQ(losslessWrites, 1);

    press(buttonNamed(window.get(), QStringLiteral("Enable resize")));
    EXPECT_TRUE(m.resizeEnabled());

    press(buttonNamed(window->watermarkInspector(), QStringLiteral("Logo")));
    // Only the mode write is read after settle; the other reads follow the press directly.
    settle(&m);
    EXPECT_EQ(watermark().mode, WatermarkMode::image);

    // A grid cell has no unique name, so it is taken from the grid directly; isLit checks that the
    // grid shows the new choice too.
    press(window->watermarkInspector()->logoPositionGrid()->cell(WatermarkPosition::topRight));
    EXPECT_EQ(watermark().logoPosition, WatermarkPosition::topRight);
    EXPECT_TRUE(window->watermarkInspector()->logoPositionGrid()->isLit(WatermarkPosition::topRight));

    press(buttonNamed(window.get(), QStringLiteral("Remove GPS from export")));
    EXPECT_TRUE(m.metadataSettings().removeGPS);
}

}  // namespace
}  // namespace ketro::testing
