#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "ui/dialog_preset_file_dialogs.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_icon_grid.h"
#include "ui/preset_library_row.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "ui/segmented_control.h"
#include "ui_test_support.h"

namespace ketro {
namespace {

using testing::GateBackend;
using testing::ScratchFolder;
using testing::waitUntil;
using testing::writeBytes;

/// Answers the library's file dialogs; counts the questions.
class ChosenFiles final : public PresetFileDialogs {
  public:
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view /*proposedName*/) override {
        ++questions;
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseImportFile() override {
        ++questions;
        return importFile;
    }
    std::optional<std::filesystem::path> importFile;
    int questions = 0;
};

void drain() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class PresetLibraryViewTest : public ::testing::Test {
  protected:
    PresetLibraryViewTest() {
        MainWindowServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        services.presets = &store;
        services.presetFileDialogs = [this](QWidget* /*parent*/) -> std::unique_ptr<PresetFileDialogs> {
            auto dialogs = std::make_unique<ChosenFiles>();
            files = dialogs.get();
            return dialogs;
        };
        window = std::make_unique<MainWindow>(std::move(services));
        window->show();
    }
    ~PresetLibraryViewTest() override {
        window.reset();
        drain();
    }

    PresetLibraryView* open() {
        QToolButton* button = window->presetsView()->libraryButton();
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        drain();
        return window->presetLibrary();
    }

    std::vector<UserPreset> storePresets(std::size_t count, std::size_t pinned) {
        std::vector<UserPreset> presets;
        for (std::size_t i = 0; i < count; ++i) {
            presets.push_back(PresetStore::makePreset(window->viewModel(), "P" + std::to_string(i), "star"));
        }
        EXPECT_TRUE(store.setPresets(presets));
        store.save();
        for (std::size_t i = 0; i < pinned; ++i) {
            EXPECT_TRUE(store.togglePin(presets[i].id));
        }
        return presets;
    }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, [](const std::string&) { return true; }};
    ChosenFiles* files = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_F(PresetLibraryViewTest, EmptyLibraryOffersSavingTheCurrentSettings) {
    PresetLibraryView* library = open();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->isVisible());
    EXPECT_TRUE(library->emptyState()->isVisible());
    EXPECT_FALSE(library->rowsArea()->isVisible());
    EXPECT_FALSE(library->exportButton()->isEnabled());
    EXPECT_TRUE(library->importButton()->isEnabled());
    EXPECT_FALSE(library->pinnedCountLabel()->isVisible());
    EXPECT_FALSE(library->importMessageLabel()->isVisible());
    EXPECT_EQ(library->width(), 320);

    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    PresetEditorSheet* editor = library->editorSheet();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("New Preset"));
    EXPECT_EQ(editor->confirmButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Preset 1"));
    EXPECT_EQ(editor->size(), QSize(380, 540));

    // Closed without confirming: nothing stored, and the library stays open.
    editor->cancelButton()->click();
    drain();
    EXPECT_EQ(library->editorSheet(), nullptr);
    EXPECT_FALSE(library->model().editing().has_value());
    EXPECT_TRUE(store.presets().empty());
    EXPECT_EQ(window->presetLibrary(), library);

    // Added: the new row shows at once.
    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    editor = library->editorSheet();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    drain();
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].name, "Preset 1");
    ASSERT_EQ(library->rows().size(), 1U);
    EXPECT_EQ(library->rows()[0]->nameText(), QStringLiteral("Preset 1"));
    EXPECT_TRUE(library->exportButton()->isEnabled());
    EXPECT_FALSE(library->emptyState()->isVisible());
}

TEST_F(PresetLibraryViewTest, ClickingARowAppliesMarksAndCloses) {
    std::vector<UserPreset> presets = storePresets(2, 0);
    presets[1].format = OutputFormat::png;
    ASSERT_TRUE(store.update(presets[1]));
    PresetLibraryView* library = open();
    ASSERT_EQ(library->rows().size(), 2U);
    PresetLibraryRow* row = library->rows()[1];
    EXPECT_EQ(row->summaryText(), QString::fromStdString(presets[1].summaryText()));

    // The pin and the menu button do not apply.
    QTest::mouseClick(row->pinButton(), Qt::LeftButton);
    drain();
    ASSERT_NE(window->presetLibrary(), nullptr);
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[1].id});
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::jpeg);

    row = window->presetLibrary()->rows()[1];
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    drain();
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::png);
    EXPECT_EQ(window->presetsView()->activePreset(), presets[1].id.uuidString());
    EXPECT_EQ(window->presetLibrary(), nullptr);
}

TEST_F(PresetLibraryViewTest, PinLimitDisablesUnpinnedRowsAndDeletingLowersTheCount) {
    storePresets(7, 6);
    PresetLibraryView* library = open();
    ASSERT_EQ(library->rows().size(), 7U);
    EXPECT_EQ(library->pinnedCountLabel()->text(), QStringLiteral("6/6 pinned"));
    EXPECT_TRUE(library->pinLimitNote()->isVisible());
    EXPECT_EQ(library->pinLimitNote()->text(),
              QStringLiteral("Showing first 3 pinned on the bar. Turn off suggestions to show all 6."));
    QToolButton* unpinned = library->rows()[6]->pinButton();
    EXPECT_FALSE(unpinned->isEnabled());
    EXPECT_EQ(unpinned->toolTip(), QStringLiteral("Max 6 pinned"));
    EXPECT_TRUE(library->rows()[0]->pinButton()->isEnabled());
    EXPECT_EQ(library->rows()[0]->pinButton()->toolTip(), QStringLiteral("Unpin"));

    // Turning the suggestions off through the switch writes the store and drops the note.
    library->suggestionsSwitch()->click();
    EXPECT_FALSE(store.showSuggestions());
    EXPECT_FALSE(library->pinLimitNote()->isVisible());

    // Through the row's menu, as a user does: the row goes while its menu closes.
    PresetLibraryRow* first = library->rows()[0];
    QTest::mouseClick(first->menuButton(), Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(first->deleteAction()).center());
    drain();
    EXPECT_EQ(store.presets().size(), 6U);
    EXPECT_EQ(library->pinnedCountLabel()->text(), QStringLiteral("5/6 pinned"));
    ASSERT_EQ(library->rows().size(), 6U);
    EXPECT_TRUE(library->rows()[5]->pinButton()->isEnabled());
    EXPECT_EQ(library->rows()[5]->pinButton()->toolTip(), QStringLiteral("Pin to bar"));
}

TEST_F(PresetLibraryViewTest, EditOpensTheStoredPresetAndImportShowsItsMessage) {
    const std::vector<UserPreset> presets = storePresets(1, 0);
    PresetLibraryView* library = open();
    library->rows()[0]->editAction()->trigger();
    drain();
    PresetEditorSheet* editor = library->editorSheet();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Edit Preset"));
    EXPECT_EQ(editor->confirmButton()->text(), QStringLiteral("Save"));
    QTest::keyClick(editor->nameField(), Qt::Key_End);
    QTest::keyClicks(editor->nameField(), QStringLiteral(" renamed"));
    editor->confirmButton()->click();
    drain();
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].name, "P0 renamed");
    EXPECT_EQ(store.presets()[0].id, presets[0].id);

    ASSERT_NE(files, nullptr);
    files->importFile = scratch.path() / "empty.json";
    testing::writeBytes(*files->importFile, "[]");
    library->importButton()->click();
    drain();
    EXPECT_EQ(files->questions, 1);
    EXPECT_TRUE(library->importMessageLabel()->isVisible());
    EXPECT_EQ(library->importMessageLabel()->text(), QStringLiteral("Nothing imported"));

    // Escape closes; each opening starts without a message.
    QTest::keyClick(library, Qt::Key_Escape);
    drain();
    library = open();
    EXPECT_FALSE(library->importMessageLabel()->isVisible());
}

TEST_F(PresetLibraryViewTest, ClosesWhenAnotherWindowBecomesActiveButNotForItsOwnSheet) {
    PresetLibraryView* library = open();
    ASSERT_NE(library, nullptr);
    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    ASSERT_NE(library->editorSheet(), nullptr);
    library->editorSheet()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == library->editorSheet(); }, 5000));
    drain();
    EXPECT_EQ(window->presetLibrary(), library);

    library->editorSheet()->reject();
    drain();
    window->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return window->presetLibrary() == nullptr; }, 5000));
}

class PresetEditorSheetTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, {}};
};

TEST_F(PresetEditorSheetTest, FormatShowsItsRowsAndHiddenValuesAreKept) {
    UserPreset preset;
    preset.name = "JPEG";
    preset.format = OutputFormat::jpeg;
    preset.jpegQuality = 85.6;
    preset.jpegChroma444 = true;
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    EXPECT_TRUE(sheet.qualitySection()->isVisible());
    EXPECT_EQ(sheet.qualityCaption()->text(), QStringLiteral("Quality: 85%"));
    EXPECT_TRUE(sheet.chromaSection()->isVisible());
    EXPECT_EQ(sheet.chromaControl()->currentIndex(), 1);
    EXPECT_FALSE(sheet.bitDepthSection()->isVisible());

    sheet.formatPicker()->setCurrentIndex(sheet.formatPicker()->findText(QStringLiteral("PNG")));
    emit sheet.formatPicker()->activated(sheet.formatPicker()->currentIndex());
    EXPECT_FALSE(sheet.qualitySection()->isVisible());
    EXPECT_FALSE(sheet.chromaSection()->isVisible());
    EXPECT_TRUE(sheet.bitDepthSection()->isVisible());
    EXPECT_EQ(sheet.bitDepthControl()->currentIndex(), 0);  // absent shows 8-bit
    EXPECT_FALSE(sheet.model().preset().pngHighBitDepth.has_value());

    const int jpeg = sheet.formatPicker()->findText(QStringLiteral("JPEG"));
    sheet.formatPicker()->setCurrentIndex(jpeg);
    emit sheet.formatPicker()->activated(jpeg);
    EXPECT_TRUE(sheet.qualitySection()->isVisible());
    EXPECT_EQ(sheet.qualityCaption()->text(), QStringLiteral("Quality: 85%"));
    EXPECT_EQ(sheet.model().preset().jpegQuality, 85.6);  // showing it did not round it
    EXPECT_EQ(sheet.chromaControl()->currentIndex(), 1);

    QStringList formats;
    for (int i = 0; i < sheet.formatPicker()->count(); ++i) {
        formats.push_back(sheet.formatPicker()->itemText(i));
    }
    EXPECT_EQ(formats, (QStringList{"JPEG", "PNG", "TIFF 8", "TIFF 16", "HEIC", "WebP", "AVIF", "JPEG XL"}));
    EXPECT_EQ(sheet.colorProfilePicker()->count(), 7);
    EXPECT_EQ(sheet.colorProfilePicker()->itemText(6), QStringLiteral("CMYK (US Web Coated SWOP v2)"));
}

TEST_F(PresetEditorSheetTest, TogglesShowTheirRowsAndControlsWriteTheWorkingCopy) {
    UserPreset preset;
    preset.name = "Sized";
    preset.dpiValue = 1200;
    preset.resizeLongEdge = 2048;
    preset.icon = "unknown.symbol";
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    EXPECT_FALSE(sheet.dpiRow()->isVisible());
    EXPECT_FALSE(sheet.resizeRow()->isVisible());
    for (QAbstractButton* cell : sheet.iconGrid()->cells()) {
        EXPECT_FALSE(cell->isChecked());
    }

    sheet.dpiToggle()->click();
    EXPECT_TRUE(sheet.dpiRow()->isVisible());
    EXPECT_EQ(sheet.dpiLabel()->text(), QStringLiteral("DPI: 1200"));
    EXPECT_FALSE(sheet.dpiUp()->isEnabled());
    sheet.dpiDown()->click();
    EXPECT_EQ(sheet.dpiLabel()->text(), QStringLiteral("DPI: 1199"));
    sheet.dpiToggle()->click();
    EXPECT_FALSE(sheet.dpiRow()->isVisible());
    EXPECT_EQ(sheet.model().preset().dpiValue, 1199);

    sheet.resizeToggle()->click();
    ASSERT_TRUE(sheet.resizeRow()->isVisible());
    sheet.longEdgeField()->setFocus();
    sheet.longEdgeField()->selectAll();
    QTest::keyClicks(sheet.longEdgeField(), QStringLiteral("3000"));
    EXPECT_EQ(sheet.model().preset().resizeLongEdge, 3000);
    QTest::keyClicks(sheet.longEdgeField(), QStringLiteral("x"));  // not a number: value stays
    EXPECT_EQ(sheet.model().preset().resizeLongEdge, 3000);

    QTest::mouseClick(sheet.iconGrid()->cells()[7], Qt::LeftButton);
    EXPECT_EQ(sheet.model().preset().icon, "bolt");
    EXPECT_TRUE(sheet.iconGrid()->cells()[7]->isChecked());
    EXPECT_EQ(sheet.model().preset().resizeShortEdge, preset.resizeShortEdge);
}

TEST_F(PresetEditorSheetTest, BlankNameBlocksReturnAndEscapeStoresNothing) {
    UserPreset preset;
    preset.name = "Draft";
    PresetEditorSheet sheet(preset, true, store);
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.show();
    sheet.nameField()->selectAll();
    QTest::keyClicks(sheet.nameField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(store.presets().empty());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(sheet.isVisible());

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_TRUE(store.presets().empty());
}

/// Finds the file dialog once it runs modally and lets `answer` act on it.
void whenDialogShows(std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        ASSERT_TRUE(
            waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5000));
        answer(*qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
    });
}

TEST(DialogPresetFileDialogs, ExportProposesTheNameAndImportTakesOneFile) {
    ScratchFolder scratch;
    QWidget parent;
    DialogPresetFileDialogs dialogs(&parent);

    whenDialogShows([&scratch](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("json"));
        EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("JSON (*.json)")});
        dialog.setDirectory(QString::fromStdString(scratch.path().string()));
        dialog.selectFile(QStringLiteral("Ketro Presets.json"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(dialogs.chooseExportLocation("Ketro Presets.json"), scratch.path() / "Ketro Presets.json");

    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseExportLocation("Ketro Presets.json"), std::nullopt);

    const std::filesystem::path existing = scratch.path() / "mine.json";
    writeBytes(existing, "[]");
    whenDialogShows([&existing](QFileDialog& dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        dialog.selectFile(QString::fromStdString(existing.string()));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(dialogs.chooseImportFile(), existing);
    EXPECT_TRUE(parent.findChildren<QFileDialog*>().isEmpty());
}

}  // namespace
}  // namespace ketro
