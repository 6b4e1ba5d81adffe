/*
 * Drives the preset library panel, its row list and the preset editor sheet through a real main
 * window, using mouse clicks, key presses and accessibility interfaces, and checks the preset
 * store, the view model and the widgets after each step. LibraryHarness builds a window over a
 * scratch settings file and a preset store and hands it a ChosenFiles stub for its file dialogs.
 * It tears the window down before the store and settings it points into; PresetLibraryViewTest
 * wraps the harness with references to its parts. Helpers find the pin, menu and name areas of a
 * row through the delegate's geometry, and walk accessible trees to find rows and the focused
 * item. Most steps are followed by settleEvents, so queued updates and deferred deletions have run
 * before anything is checked; separate suites test the editor sheet alone and the dialog-backed
 * file choosers.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <memory>

#include "engine/conversion_view_model.h"
#include "presets/preset_bundle.h"
#include "presets/preset_list_codec.h"
#include "presets/preset_list_model.h"
#include "presets/preset_store.h"
#include "settings/settings_keys.h"
#include "ui/dialog_preset_file_dialogs.h"
#include "ui/preset_chip.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_icon_grid.h"
#include "ui/preset_library_delegate.h"
#include "ui/preset_library_list.h"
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
    // Always declines the export, so no test here writes an export file; the question is still
    // counted.
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view /*proposedName*/) override {
        ++questions;
        return std::nullopt;
    }
    // Hands back whatever importFile a test set, or an empty optional when none was set, and
    // counts the question.
    std::optional<std::filesystem::path> chooseImportFile() override {
        ++questions;
        return importFile;
    }
    // A test sets this before clicking Import; the library receives it as the chosen file.
    std::optional<std::filesystem::path> importFile;
    // How many times either chooser was asked; after an import a test compares it to show that
    // exactly one question was put.
    int questions = 0;
};

// Runs pending events, then delivers deleteLater requests, which processEvents alone leaves
// queued, then runs whatever those deletions posted. Without the middle step a panel closed with
// deleteLater could still be alive when a test checks that the window no longer holds it.
void settleEvents() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

/// A main window over its own settings file and preset store; `prepare` may write the settings
/// before the store reads them.
struct LibraryHarness {
    // Builds the settings first, runs `prepare` on them, then creates the store, which therefore
    // reads whatever `prepare` wrote; an empty `settingsFile` means settings.json in the harness's
    // own scratch folder.
    explicit LibraryHarness(const std::function<void(UserSettings&)>& prepare = {},
                            std::filesystem::path settingsFile = {})
        : settings(settingsFile.empty() ? scratch.path() / "settings.json" : std::move(settingsFile)) {
        if (prepare) {
            prepare(settings);
        }
        // The second argument is a predicate handed to the store; this one answers true for every
        // string it is given.
        store = std::make_unique<PresetStore>(settings, [](const std::string&) { return true; });
        MainWindowServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        services.presets = store.get();
        // Each time the window asks for file dialogs a new ChosenFiles is made and `files` is
        // pointed at it while the caller takes ownership, so `files` stays null until the first
        // request and afterwards refers to the latest stub.
        services.presetFileDialogs = [this](QWidget* /*parent*/) -> std::unique_ptr<PresetFileDialogs> {
            auto dialogs = std::make_unique<ChosenFiles>();
            files = dialogs.get();
            return dialogs;
        };
        // services has been moved into the window, so its fields are not read again here.
        window = std::make_unique<MainWindow>(std::move(services));
        window->show();
    }
    LibraryHarness(const LibraryHarness&) = delete;
    LibraryHarness& operator=(const LibraryHarness&) = delete;
    // Members are destroyed in reverse order, which would already end the window first; resetting
    // it here lets settleEvents flush its deferred deletions while the store and settings still
    // exist.
    ~LibraryHarness() {
        window.reset();
        settleEvents();
    }

    // Opens the library the way a user does, by clicking the presets view's library button, and
    // returns the panel the window then holds, which is null if nothing opened.
    PresetLibraryView* open() const {
        QToolButton* button = window->presetsView()->libraryButton();
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
        return window->presetLibrary();
    }

    // Declared first so it outlives the settings file and store kept inside it.
    ScratchFolder scratch;
    UserSettings settings;
    std::unique_ptr<PresetStore> store;
    // Not owned; it points at the ChosenFiles most recently made by the dialog factory.
    ChosenFiles* files = nullptr;
    // Declared last so that it is destroyed before the store and settings it refers to.
    std::unique_ptr<MainWindow> window;
};

// Each test gets a fresh harness over an empty store; the members below are references bound to
// the harness's parts.
class PresetLibraryViewTest : public ::testing::Test {
  protected:
    PresetLibraryView* open() { return harness.open(); }

    // Stores `count` presets named P0, P1 and so on, built from the window's current conversion
    // settings, saves them, then pins the first `pinned` in order; for count 7 and pinned 6, P0 to
    // P5 end up pinned and P6 does not. Returns the presets as built, so a later change a test
    // makes to one must go back through store.update.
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

    LibraryHarness harness;
    // harness is declared before these references, so it is fully built when they bind.
    ScratchFolder& scratch = harness.scratch;
    PresetStore& store = *harness.store;
    // A reference to the pointer itself, so it sees the value the harness's dialog factory assigns
    // later.
    ChosenFiles*& files = harness.files;
    std::unique_ptr<MainWindow>& window = harness.window;
};

// Rows live in column 0 of the list's model.
QModelIndex rowIndex(const PresetLibraryList* list, int row) {
    return list->model()->index(row, 0);
}

/// The middle of a part of a row, in the list's viewport.
QPoint pointOf(PresetLibraryList* list, int row, PresetLibraryDelegate::Part part) {
    // The row is scrolled into view first, because visualRect gives the row's place in the
    // viewport, which lies outside it for a row scrolled away; the delegate's geometry then splits
    // that rectangle into its parts.
    list->scrollTo(rowIndex(list, row));
    const PresetLibraryDelegate::Geometry parts =
        PresetLibraryDelegate::geometry(list->visualRect(rowIndex(list, row)));
    switch (part) {
        case PresetLibraryDelegate::Part::pin:
            return parts.pin.center();
        case PresetLibraryDelegate::Part::menu:
            return parts.menu.center();
        // Any other part, body included, maps to the name area, which the list treats as a click
        // on the row itself.
        default:
            return parts.name.center();
    }
}

// Clicks go to the viewport, which is where the list receives mouse events and in whose
// coordinates pointOf answers.
void clickRow(PresetLibraryList* list, int row, PresetLibraryDelegate::Part part) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(list, row, part));
}

/// The entry `text` of the open row menu, chosen with the pointer.
void clickMenuEntry(PresetLibraryList* list, const QString& text) {
    // Uses the menu the list holds open and clicks the centre of the matching action's rectangle,
    // as a pointer would, rather than triggering the action directly.
    QMenu* menu = list->openMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            settleEvents();
            return;
        }
    }
    // Reached only when no action's text matches exactly, including the ellipsis character in
    // entries such as Edit….
    FAIL() << "no menu entry " << text.toStdString();
}

// An empty store shows the empty state with only Import enabled; Save Current opens the editor for
// a new preset with a proposed name, and only confirming it stores the preset and shows its row.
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
    settleEvents();
    // Once closed the sheet is dropped, so the library hands back null and its model holds no edit
    // in progress.
    EXPECT_EQ(library->editorSheet(), nullptr);
    EXPECT_FALSE(library->model().editing().has_value());
    EXPECT_TRUE(store.presets().empty());
    EXPECT_EQ(window->presetLibrary(), library);

    // Added: the new row shows at once.
    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    editor = library->editorSheet();
    ASSERT_NE(editor, nullptr);
    // Return in the name field confirms the sheet the same way the Add button does.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    settleEvents();
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].name, "Preset 1");
    ASSERT_EQ(library->rowsArea()->model()->rowCount(), 1);
    EXPECT_EQ(rowIndex(library->rowsArea(), 0).data().toString(), QStringLiteral("Preset 1"));
    EXPECT_TRUE(library->rowsArea()->isVisible());
    EXPECT_TRUE(library->exportButton()->isEnabled());
    EXPECT_FALSE(library->emptyState()->isVisible());
}

// Only a click on the row body applies a preset; clicks on the pin or on the menu button must
// leave the library open and the format unchanged.
TEST_F(PresetLibraryViewTest, ClickingARowAppliesMarksAndCloses) {
    std::vector<UserPreset> presets = storePresets(2, 0);
    // The second preset is given PNG so that applying it shows in the view model, whose format is
    // still JPEG before the row is applied.
    presets[1].format = OutputFormat::png;
    ASSERT_TRUE(store.update(presets[1]));
    PresetLibraryView* library = open();
    PresetLibraryList* list = library->rowsArea();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(rowIndex(list, 1).data(PresetListModel::SummaryRole).toString(),
              QString::fromStdString(presets[1].summaryText()));

    // The pin and the menu button do not apply.
    clickRow(list, 1, PresetLibraryDelegate::Part::pin);
    settleEvents();
    ASSERT_EQ(window->presetLibrary(), library);
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[1].id});
    EXPECT_TRUE(rowIndex(list, 1).data(PresetListModel::PinnedRole).toBool());
    clickRow(list, 1, PresetLibraryDelegate::Part::menu);
    ASSERT_NE(list->openMenu(), nullptr);
    // The open menu is the application's active popup, so it takes input until it is closed.
    EXPECT_EQ(QApplication::activePopupWidget(), list->openMenu());
    list->openMenu()->close();
    settleEvents();
    ASSERT_EQ(window->presetLibrary(), library);
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::jpeg);

    clickRow(list, 1, PresetLibraryDelegate::Part::body);
    settleEvents();
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::png);
    // activePreset holds the applied preset's id as its uuid string.
    EXPECT_EQ(window->presetsView()->activePreset(), presets[1].id.uuidString());
    EXPECT_EQ(window->presetLibrary(), nullptr);
}

// Seven presets with six pinned reach the count shown as the maximum, so the seventh row's pin is
// disabled; with suggestions on, the bar shows only the first three of the six, which the note
// explains.
TEST_F(PresetLibraryViewTest, PinLimitDisablesUnpinnedRowsAndDeletingLowersTheCount) {
    storePresets(7, 6);
    PresetLibraryView* library = open();
    PresetLibraryList* list = library->rowsArea();
    ASSERT_EQ(list->model()->rowCount(), 7);
    EXPECT_EQ(library->pinnedCountLabel()->text(), QStringLiteral("6/6 pinned"));
    EXPECT_TRUE(library->pinLimitNote()->isVisible());
    EXPECT_EQ(library->pinLimitNote()->text(),
              QStringLiteral("Showing first 3 pinned on the bar. Turn off suggestions to show all 6."));
    EXPECT_FALSE(rowIndex(list, 6).data(PresetListModel::PinEnabledRole).toBool());
    EXPECT_TRUE(rowIndex(list, 0).data(PresetListModel::PinEnabledRole).toBool());
    // The pin's help shows over the pin; a click on a pin that cannot be pinned does nothing.
    const auto toolTipAt = [list](int row) {
        QHelpEvent help(QEvent::ToolTip, pointOf(list, row, PresetLibraryDelegate::Part::pin),
                        list->viewport()->mapToGlobal(pointOf(list, row, PresetLibraryDelegate::Part::pin)));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(toolTipAt(6), QStringLiteral("Max 6 pinned"));
    EXPECT_EQ(toolTipAt(0), QStringLiteral("Unpin"));
    clickRow(list, 6, PresetLibraryDelegate::Part::pin);
    settleEvents();
    EXPECT_EQ(store.pinnedIDs().size(), 6U);

    // Turning the suggestions off through the switch writes the store and drops the note.
    library->suggestionsSwitch()->click();
    EXPECT_FALSE(store.showSuggestions());
    EXPECT_FALSE(library->pinLimitNote()->isVisible());

    // Through the row's menu, as a user does: the row goes while its menu closes.
    clickRow(list, 0, PresetLibraryDelegate::Part::menu);
    // Deleting pinned row P0 frees a pin, so the last row, now at index 5, can be pinned again and
    // its tip offers pinning.
    clickMenuEntry(list, QStringLiteral("Delete"));
    EXPECT_EQ(store.presets().size(), 6U);
    EXPECT_EQ(library->pinnedCountLabel()->text(), QStringLiteral("5/6 pinned"));
    ASSERT_EQ(list->model()->rowCount(), 6);
    EXPECT_TRUE(rowIndex(list, 5).data(PresetListModel::PinEnabledRole).toBool());
    EXPECT_EQ(toolTipAt(5), QStringLiteral("Pin to bar"));
}

// Editing changes the stored preset in place and keeps its id; importing an empty list shows a
// message, and that message is cleared the next time the library opens.
TEST_F(PresetLibraryViewTest, EditOpensTheStoredPresetAndImportShowsItsMessage) {
    const std::vector<UserPreset> presets = storePresets(1, 0);
    PresetLibraryView* library = open();
    clickRow(library->rowsArea(), 0, PresetLibraryDelegate::Part::menu);
    clickMenuEntry(library->rowsArea(), QStringLiteral("Edit…"));
    PresetEditorSheet* editor = library->editorSheet();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Edit Preset"));
    EXPECT_EQ(editor->confirmButton()->text(), QStringLiteral("Save"));
    // End moves the cursor past the current name, so the typed text is appended instead of
    // replacing it.
    QTest::keyClick(editor->nameField(), Qt::Key_End);
    QTest::keyClicks(editor->nameField(), QStringLiteral(" renamed"));
    editor->confirmButton()->click();
    settleEvents();
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].name, "P0 renamed");
    EXPECT_EQ(store.presets()[0].id, presets[0].id);
    EXPECT_EQ(rowIndex(library->rowsArea(), 0).data().toString(), QStringLiteral("P0 renamed"));

    // files is set only once the window has called the dialog factory.
    ASSERT_NE(files, nullptr);
    files->importFile = scratch.path() / "empty.json";
    // An empty JSON array holds no preset, so the import brings nothing in.
    testing::writeBytes(*files->importFile, "[]");
    library->importButton()->click();
    settleEvents();
    EXPECT_EQ(files->questions, 1);
    EXPECT_TRUE(library->importMessageLabel()->isVisible());
    EXPECT_EQ(library->importMessageLabel()->text(), QStringLiteral("Nothing imported"));

    // Escape closes; each opening starts without a message.
    QTest::keyClick(library, Qt::Key_Escape);
    settleEvents();
    // open() clicks the library button again; the message label of the reopened panel starts
    // hidden.
    library = open();
    EXPECT_FALSE(library->importMessageLabel()->isVisible());
}

// The library closes when the main window becomes active again, but not while its own editor sheet
// holds activation.
TEST_F(PresetLibraryViewTest, ClosesWhenAnotherWindowBecomesActiveButNotForItsOwnSheet) {
    PresetLibraryView* library = open();
    ASSERT_NE(library, nullptr);
    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    ASSERT_NE(library->editorSheet(), nullptr);
    library->editorSheet()->activateWindow();
    // Activation is asynchronous on most window systems, so the test polls for up to five seconds
    // until the sheet is the active window, running deferred deletes while it waits.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == library->editorSheet(); },
                          {.timeoutMs = 5000, .runDeferredDeletes = true}));
    settleEvents();
    EXPECT_EQ(window->presetLibrary(), library);

    // reject closes the sheet the way Cancel or Escape would.
    library->editorSheet()->reject();
    settleEvents();
    window->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return window->presetLibrary() == nullptr; },
                          {.timeoutMs = 5000, .runDeferredDeletes = true}));
}

/// Every accessible interface under `root`, depth first.
void collectAccessibles(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& found) {
    // A null child ends that branch of the walk.
    if (root == nullptr) {
        return;
    }
    // Pre-order: each interface is added before any of its children.
    found.push_back(root);
    for (int i = 0; i < root->childCount(); ++i) {
        collectAccessibles(root->child(i), found);
    }
}

/// The one interface under `scope` with this role and name; null unless there is exactly one.
QAccessibleInterface* accessibleNamed(QWidget* scope, QAccessible::Role role, const QString& name) {
    std::vector<QAccessibleInterface*> all;
    collectAccessibles(QAccessible::queryAccessibleInterface(scope), all);
    QAccessibleInterface* found = nullptr;
    int count = 0;
    // Matching both role and name keeps a list item apart from other widgets that show the same
    // text.
    for (QAccessibleInterface* candidate : all) {
        if (candidate->role() == role && candidate->text(QAccessible::Name) == name) {
            found = candidate;
            ++count;
        }
    }
    // EXPECT reports a missing or repeated match without stopping the test; the null return lets
    // the caller's ASSERT stop it.
    EXPECT_EQ(count, 1) << name.toStdString();
    return count == 1 ? found : nullptr;
}

/// What a screen reader announces as focused: the focus widget's interface, or its focused child.
QAccessibleInterface* focusedAccessible() {
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    // Follows focusChild down until it is null or points back at the same interface, so for a
    // focused list the result is the focused item rather than the list; the answer is null when no
    // widget has focus.
    while (focused != nullptr && focused->focusChild() != nullptr && focused->focusChild() != focused) {
        focused = focused->focusChild();
    }
    return focused;
}

QString focusedName() {
    QAccessibleInterface* focused = focusedAccessible();
    // An empty string when nothing has focus.
    return focused != nullptr ? focused->text(QAccessible::Name) : QString();
}

/// Runs an accessible action, as a screen reader does.
void doAccessibleAction(QAccessibleInterface* accessible, const QString& action) {
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The action must be offered before it is run; on failure the message lists the names that are
    // offered. A failed ASSERT returns only from this helper, so the calling test carries on.
    ASSERT_TRUE(actions->actionNames().contains(action))
        << action.toStdString() << " not in " << actions->actionNames().join(", ").toStdString();
    actions->doAction(action);
}

// Asks the window system to activate the window and waits up to five seconds, so that
// QApplication::focusWidget names a widget inside it. Callers wrap this in ASSERT_NO_FATAL_FAILURE
// because the ASSERT inside returns only from the helper.
void activate(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; },
                          {.timeoutMs = 5000, .runDeferredDeletes = true}));
}

/// Tab reaches the rows, the arrow keys move between them and Return or Space applies the current
/// one; the focused row is what a screen reader announces.
TEST_F(PresetLibraryViewTest, KeyboardReachesARowAndReturnOrSpaceAppliesIt) {
    // P1 and P2 get formats other than the starting JPEG, so each application can be told apart in
    // the view model.
    std::vector<UserPreset> presets = storePresets(3, 0);
    presets[2].format = OutputFormat::png;
    ASSERT_TRUE(store.update(presets[2]));
    presets[1].format = OutputFormat::tiff8;
    ASSERT_TRUE(store.update(presets[1]));
    // Tabs from wherever focus starts until the accessible focus is row P0, giving up after eight
    // presses, and the caller's ASSERT reports if P0 was not reached; each key goes to the current
    // focus widget, which changes as focus moves.
    const auto openAtTheFirstRow = [this] {
        PresetLibraryView* library = open();
        ASSERT_NO_FATAL_FAILURE(activate(library));
        for (int tabs = 0; tabs < 8 && focusedName() != QStringLiteral("P0"); ++tabs) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    };
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstRow());
    ASSERT_EQ(focusedName(), QStringLiteral("P0"));
    EXPECT_EQ(focusedAccessible()->role(), QAccessible::ListItem);
    EXPECT_TRUE(focusedAccessible()->state().focused);
    // Two Downs from P0 reach P2, Up goes back to P1, and the last Down returns to P2, which
    // Return then applies.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focusedName(), QStringLiteral("P2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focusedName(), QStringLiteral("P1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::png);
    EXPECT_EQ(window->presetsView()->activePreset(), presets[2].id.uuidString());
    EXPECT_EQ(window->presetLibrary(), nullptr);

    // Applying closed the library, so it is opened again and focus walked to P0 anew; one Down
    // then makes P1 current for Space.
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(focusedName(), QStringLiteral("P1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settleEvents();
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::tiff8);
    EXPECT_EQ(window->presetsView()->activePreset(), presets[1].id.uuidString());
    EXPECT_EQ(window->presetLibrary(), nullptr);
}

/// The menu of the current row opens from the keyboard with the pin command first; its entries are
/// chosen with the keys.
TEST_F(PresetLibraryViewTest, TheRowMenuWithItsPinCommandWorksFromTheKeyboard) {
    // The list is focused directly and Down makes P1 current, so the menu keys that follow act on
    // P1.
    const std::vector<UserPreset> presets = storePresets(2, 0);
    PresetLibraryView* library = open();
    ASSERT_NO_FATAL_FAILURE(activate(library));
    PresetLibraryList* list = library->rowsArea();
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(focusedName(), QStringLiteral("P1"));

    // Presses Down in the open menu until the active action carries the entry's text, at most six
    // times, then presses Return and lets events settle; the ASSERTs stop the lambda if the entry
    // was never reached.
    const auto choose = [list](const QString& entry) {
        QMenu* menu = list->openMenu();
        ASSERT_NE(menu, nullptr);
        for (int step = 0;
             step < 6 && (menu->activeAction() == nullptr || menu->activeAction()->text() != entry); ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        ASSERT_NE(menu->activeAction(), nullptr);
        ASSERT_EQ(menu->activeAction()->text(), entry);
        QTest::keyClick(menu, Qt::Key_Return);
        settleEvents();
    };
    // Shift+F10 and the Menu key each open the menu of the current row.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(list->openMenu(), nullptr);
    QStringList entries;
    for (QAction* action : list->openMenu()->actions()) {
        if (!action->isSeparator()) {
            entries.push_back(action->text());
        }
    }
    // Separators are left out, so this compares only the commands and their order, with the pin
    // command first.
    EXPECT_EQ(entries, (QStringList{"Pin to bar", "Edit…", "Delete"}));
    choose(QStringLiteral("Pin to bar"));
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[1].id});
    // The list keeps its current row through the change.
    EXPECT_EQ(list->currentIndex().row(), 1);

    // After pinning, the first entry reads Unpin.
    QTest::keyClick(list, Qt::Key_Menu);
    choose(QStringLiteral("Unpin"));
    EXPECT_TRUE(store.pinnedIDs().empty());

    QTest::keyClick(list, Qt::Key_Menu);
    choose(QStringLiteral("Edit…"));
    ASSERT_NE(library->editorSheet(), nullptr);
    EXPECT_EQ(library->editorSheet()->nameField()->text(), QStringLiteral("P1"));
    library->editorSheet()->reject();
    settleEvents();

    // Focus is put back on the list after the sheet closes, so the Menu key reaches it.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Menu);
    choose(QStringLiteral("Delete"));
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].id, presets[0].id);
}

/// A screen reader finds each row as a list item named by its preset, with press (apply), the pin
/// command, the menu, edit and delete as actions.
TEST_F(PresetLibraryViewTest, ScreenReadersSeeNamedRowsWhoseActionsWork) {
    // Only P2 gets a new format, PNG, so pressing its row shows in the view model.
    std::vector<UserPreset> presets = storePresets(3, 0);
    presets[2].format = OutputFormat::png;
    ASSERT_TRUE(store.update(presets[2]));
    PresetLibraryView* library = open();

    QAccessibleInterface* row = accessibleNamed(library, QAccessible::ListItem, QStringLiteral("P1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Description), QString::fromStdString(presets[1].summaryText()));
    EXPECT_EQ(row->parent()->role(), QAccessible::List);
    // The row's position among the list's accessible children matches its model row.
    EXPECT_EQ(row->parent()->indexOfChild(row), 1);
    ASSERT_NE(row->actionInterface(), nullptr);
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(),
                           QAccessibleActionInterface::showMenuAction(), "Pin to bar", "Edit…", "Delete"}));

    doAccessibleAction(row, QStringLiteral("Pin to bar"));
    settleEvents();
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[1].id});
    // The description changes with the pin state, and the pin action's name flips to Unpin.
    EXPECT_TRUE(row->text(QAccessible::Description).endsWith(QStringLiteral("pinned")));
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QStringLiteral("Unpin")));

    doAccessibleAction(row, QAccessibleActionInterface::showMenuAction());
    ASSERT_NE(library->rowsArea()->openMenu(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), library->rowsArea()->openMenu());
    library->rowsArea()->openMenu()->close();
    settleEvents();

    doAccessibleAction(row, QStringLiteral("Edit…"));
    settleEvents();
    ASSERT_NE(library->editorSheet(), nullptr);
    EXPECT_EQ(library->editorSheet()->nameField()->text(), QStringLiteral("P1"));
    library->editorSheet()->reject();
    settleEvents();

    // The id is taken before deleting, since the row's interface becomes invalid once its row is
    // gone; after events settle, the id no longer maps to any interface.
    const QAccessible::Id rowId = QAccessible::uniqueId(row);
    doAccessibleAction(row, QStringLiteral("Delete"));
    ASSERT_EQ(store.presets().size(), 2U);
    EXPECT_FALSE(row->isValid());
    settleEvents();
    EXPECT_EQ(QAccessible::accessibleInterface(rowId), nullptr);

    // With P1 gone, P2 is looked up again by name instead of by its old position.
    QAccessibleInterface* last = accessibleNamed(library, QAccessible::ListItem, QStringLiteral("P2"));
    doAccessibleAction(last, QAccessibleActionInterface::pressAction());
    settleEvents();
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::png);
    EXPECT_EQ(window->presetsView()->activePreset(), presets[2].id.uuidString());
    EXPECT_EQ(window->presetLibrary(), nullptr);
}

/// The chip applied last is announced as checked, the others as not, and a chip is pressed through
/// its accessible action.
TEST_F(PresetLibraryViewTest, TheActiveChipIsCheckedForScreenReaders) {
    // Both presets are pinned so each has a chip on the bar; P0 gets WebP so applying it shows in
    // the view model.
    std::vector<UserPreset> presets = storePresets(2, 2);
    presets[0].format = OutputFormat::webp;
    ASSERT_TRUE(store.update(presets[0]));
    // Lets the bar catch up with the store update before its chips are read.
    settleEvents();
    const std::vector<PresetChip*> chips = window->presetsView()->pinnedChips();
    ASSERT_EQ(chips.size(), 2U);
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(chips[0]);
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(chips[1]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("P0"));
    EXPECT_TRUE(first->state().checkable);
    EXPECT_FALSE(first->state().checked);

    doAccessibleAction(first, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window->viewModel().selectedFormat(), OutputFormat::webp);
    EXPECT_EQ(window->presetsView()->activePreset(), presets[0].id.uuidString());
    EXPECT_TRUE(first->state().checked);
    EXPECT_FALSE(second->state().checked);
    // None of the suggestion chips is announced as checked after a pinned chip is applied.
    for (PresetChip* suggestion : window->presetsView()->suggestionChips()) {
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(suggestion)->state().checked);
    }
    // Applying from the library moves the mark.
    PresetLibraryView* library = open();
    // P1 is pressed through its accessible row, which applies it and closes the library.
    doAccessibleAction(accessibleNamed(library, QAccessible::ListItem, QStringLiteral("P1")),
                       QAccessibleActionInterface::pressAction());
    settleEvents();
    // The chip interfaces obtained earlier still answer, now with the mark on the second chip.
    EXPECT_FALSE(first->state().checked);
    EXPECT_TRUE(second->state().checked);
}

/// Toggling a pin used to leave the list zero pixels high (its rows were measured before they were
/// shown): the rows must stay drawn after every change of the pins.
TEST_F(PresetLibraryViewTest, TheListStaysDrawnAfterAPinIsToggled) {
    const std::vector<UserPreset> presets = storePresets(3, 0);
    PresetLibraryView* library = open();
    // The height measured on first opening is the value every later toggle must keep.
    const int before = library->rowsArea()->height();
    ASSERT_GT(before, 0);
    // A few rows show whole, without a scroll bar.
    PresetLibraryList* rows = library->rowsArea();
    EXPECT_FALSE(rows->verticalScrollBar()->isVisible());
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(rows->viewport()->rect().contains(rows->visualRect(rowIndex(rows, row)))) << row;
    }
    for (int toggle = 0; toggle < 2; ++toggle) {
        // Toggled through the panel's own model twice, so both pinning and unpinning are covered.
        library->model().togglePin(presets[1].id);
        settleEvents();
        QWidget* list = library->rowsArea();
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(list->height(), before);
        // Drawn: the names' text shows against the background.
        const QImage shot = list->grab().toImage();
        const QColor background = library->palette().color(QPalette::Window);
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                inked += std::abs(pixel.lightness() - background.lightness()) > 80 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 50) << "toggle " << toggle;
    }
}

/// Whether a label shows its whole text: inside its window, and wide (or, wrapped, high) enough.
bool showsWholeText(const QLabel* label) {
    // The label must be visible and its rectangle, mapped into window coordinates, must lie inside
    // the window. A wrapped label must be tall enough for its width and its wrapped text no wider
    // than the contents rectangle; an unwrapped one must fit its single line, so a contents
    // rectangle 200 pixels wide holds any text whose horizontal advance is at most 200.
    const QRect inWindow(label->mapTo(label->window(), QPoint(0, 0)), label->size());
    if (!label->isVisible() || !label->window()->rect().contains(inWindow)) {
        return false;
    }
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
        return label->heightForWidth(label->width()) <= label->height() &&
               label->fontMetrics().boundingRect(room, Qt::TextWordWrap, label->text()).width() <=
                   room.width();
    }
    return label->fontMetrics().horizontalAdvance(label->text()) <= room.width();
}

/// A save that fails says so in the library, in full; a short message stays beside the buttons.
TEST(PresetLibraryMessages, AFailedSaveIsReadableInFull) {
    // A directory occupies the settings file's path, so every attempt to write the settings fails.
    ScratchFolder blocked;
    std::filesystem::create_directories(blocked / "settings.json");  // a folder in the file's place
    LibraryHarness harness({}, blocked / "settings.json");
    const UserPreset preset = PresetStore::makePreset(harness.window->viewModel(), "A", "star");
    ASSERT_TRUE(harness.store->setPresets({preset}));
    PresetLibraryView* library = harness.open();
    // Pinning makes the store save; waitForSaves lets that failing save finish before the message
    // is read.
    library->model().togglePin(preset.id);
    harness.store->waitForSaves();
    settleEvents();
    QLabel* message = library->importMessageLabel();
    ASSERT_EQ(message->text(), PresetStore::saveFailedMessage());
    EXPECT_TRUE(showsWholeText(message));

    harness.files->importFile = blocked.path() / "empty.json";
    testing::writeBytes(*harness.files->importFile, "[]");
    library->importButton()->click();
    settleEvents();
    ASSERT_EQ(message->text(), QStringLiteral("Nothing imported"));
    EXPECT_TRUE(showsWholeText(message));
    // The message's top lies above the Import button's bottom, so it shares the button row instead
    // of sitting below it.
    EXPECT_LT(message->geometry().top(), library->importButton()->geometry().bottom())
        << "a short message stays beside the buttons";
}

/// A store of more presets than may be kept (written by an earlier version) opens with every preset
/// listed, scrolls to its end, and says why it takes no further preset.
TEST(PresetLibraryMessages, AStoreBeyondTheLimitIsListedWholeAndRefusesMore) {
    // 12000 presets with random ids are written straight into the settings before the store reads
    // them, more than the limit the message later names.
    std::vector<UserPreset> stored(12000, UserPreset{});
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored[i].id = Uuid::random();
        stored[i].name = "Kept " + std::to_string(i);
    }
    // The encoded list is stored as raw bytes under the user-presets settings key, where the store
    // looks for it on construction.
    LibraryHarness harness([&stored](UserSettings& settings) {
        const std::string bytes = encodePresetList(stored).value();
        settings.setBytes(settings_keys::userPresets,
                          QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    });
    ASSERT_EQ(harness.store->presets().size(), 12000U);
    PresetLibraryView* library = harness.open();
    PresetLibraryList* list = library->rowsArea();
    ASSERT_EQ(list->model()->rowCount(), 12000);
    // The list keeps a fixed height however many rows it holds.
    EXPECT_EQ(list->height(), 280);
    list->scrollToBottom();
    const QModelIndex last = rowIndex(list, 11999);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
    // indexAt at the centre of the last row gives back that row, so hit testing still works after
    // scrolling that far.
    EXPECT_EQ(list->indexAt(list->visualRect(last).center()), last);

    // With the store over its limit, Save Current opens no editor; the refusal shows in the
    // message label and the count stays the same.
    QTest::mouseClick(library->saveCurrentButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(library->editorSheet(), nullptr);
    EXPECT_EQ(
        library->importMessageLabel()->text(),
        QStringLiteral("You have 12000 presets, more than the 10000 that can be kept. Delete some to add "
                       "more."));
    EXPECT_TRUE(showsWholeText(library->importMessageLabel()));
    EXPECT_EQ(harness.store->presets().size(), 12000U);
}

// A store over its own settings file and no main window; each sheet in these tests is built
// directly over it.
class PresetEditorSheetTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, {}};
};

// Switching the format hides the old format's rows and shows the new one's, while values held by
// the hidden rows stay in the working copy.
TEST_F(PresetEditorSheetTest, FormatShowsItsRowsAndHiddenValuesAreKept) {
    UserPreset preset;
    preset.name = "JPEG";
    preset.format = OutputFormat::jpeg;
    preset.jpegQuality = 85.6;
    preset.jpegChroma444 = true;
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    EXPECT_TRUE(sheet.qualitySection()->isVisible());
    // 85.6 is shown as 85, so the caption drops the fraction rather than rounding it up.
    EXPECT_EQ(sheet.qualityCaption()->text(), QStringLiteral("Quality: 85%"));
    EXPECT_TRUE(sheet.chromaSection()->isVisible());
    // With jpegChroma444 true the chroma control shows its second choice, index 1.
    EXPECT_EQ(sheet.chromaControl()->currentIndex(), 1);
    EXPECT_FALSE(sheet.bitDepthSection()->isVisible());

    sheet.formatPicker()->setCurrentIndex(sheet.formatPicker()->findText(QStringLiteral("PNG")));
    // setCurrentIndex alone does not emit activated, which a combo box sends only on a user
    // choice, so the signal is emitted by hand.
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

// The DPI and resize rows stay hidden until their toggles are turned on, even though the preset
// holds values for them; an icon name not found in the grid checks no cell.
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
    // At 1200 the up button is disabled, so 1200 is the top of the DPI range; one step down gives
    // 1199.
    EXPECT_FALSE(sheet.dpiUp()->isEnabled());
    sheet.dpiDown()->click();
    EXPECT_EQ(sheet.dpiLabel()->text(), QStringLiteral("DPI: 1199"));
    sheet.dpiToggle()->click();
    EXPECT_FALSE(sheet.dpiRow()->isVisible());
    // Turning the toggle off hides the row but keeps the value it set.
    EXPECT_EQ(sheet.model().preset().dpiValue, 1199);

    sheet.resizeToggle()->click();
    ASSERT_TRUE(sheet.resizeRow()->isVisible());
    sheet.longEdgeField()->setFocus();
    sheet.longEdgeField()->selectAll();
    // selectAll before typing makes the keys replace 2048, so the value becomes 3000 rather than a
    // longer number.
    QTest::keyClicks(sheet.longEdgeField(), QStringLiteral("3000"));
    EXPECT_EQ(sheet.model().preset().resizeLongEdge, 3000);
    QTest::keyClicks(sheet.longEdgeField(), QStringLiteral("x"));  // not a number: value stays
    EXPECT_EQ(sheet.model().preset().resizeLongEdge, 3000);

    // Cell 7 of the grid holds the bolt icon; clicking it writes that name and checks the cell.
    QTest::mouseClick(sheet.iconGrid()->cells()[7], Qt::LeftButton);
    EXPECT_EQ(sheet.model().preset().icon, "bolt");
    EXPECT_TRUE(sheet.iconGrid()->cells()[7]->isChecked());
    // Fields the test never touched keep the values the preset came with.
    EXPECT_EQ(sheet.model().preset().resizeShortEdge, preset.resizeShortEdge);
}

// A name made only of spaces counts as blank: the confirm button is disabled, and Return neither
// stores anything nor finishes the dialog, while Escape rejects it.
TEST_F(PresetEditorSheetTest, BlankNameBlocksReturnAndEscapeStoresNothing) {
    UserPreset preset;
    preset.name = "Draft";
    PresetEditorSheet sheet(preset, true, store);
    // Counts finished emissions to show whether the dialog has closed.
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

/// Screen readers name every field of the editor, not only by its placeholder; the pickers, whose
/// name is their value, are labelled by their captions.
TEST_F(PresetEditorSheetTest, EveryFieldHasAnAccessibleName) {
    UserPreset preset;
    preset.name = "Named";
    PresetEditorSheet sheet(preset, true, store);
    const std::vector<std::pair<QWidget*, QString>> named{
        {sheet.nameField(), QStringLiteral("Name")},
        {sheet.qualitySlider(), QStringLiteral("Quality")},
        {sheet.longEdgeField(), QStringLiteral("Long edge")},
        {sheet.targetSizeField(), QStringLiteral("Target size")},
    };
    // SCOPED_TRACE tags each failure with the field it belongs to.
    for (const auto& [field, name] : named) {
        SCOPED_TRACE(name.toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
    }
    const std::vector<std::pair<QWidget*, QString>> labelled{
        {sheet.nameField(), QStringLiteral("Name")},
        {sheet.formatPicker(), QStringLiteral("Format")},
        {sheet.colorProfilePicker(), QStringLiteral("Color Profile")},
        {sheet.chromaControl(), QStringLiteral("Color detail")},
    };
    // The Label relation must name exactly one caption, so a field labelled twice, or not at all,
    // fails.
    for (const auto& [field, caption] : labelled) {
        SCOPED_TRACE(caption.toStdString());
        QStringList labels;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label)) {
            labels.push_back(label->text(QAccessible::Name));
        }
        EXPECT_EQ(labels, QStringList{caption});
    }
}

/// A screen reader, voice control or an on-screen keyboard sets a field's text through the
/// accessible interface; the preset takes it as if it had been typed, and the sheet saves it.
TEST_F(PresetEditorSheetTest, TextSetThroughTheAccessibleInterfaceReachesTheSavedPreset) {
    UserPreset preset;
    preset.name = "Preset 1";
    preset.format = OutputFormat::jpeg;
    preset.jpegQuality = 80;
    preset.resizeEnabled = true;
    preset.resizeLongEdge = 2048;
    preset.targetSizeEnabled = true;
    preset.targetSizeValue = 2;
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    const PresetEditorModel& model = sheet.model();
    // read turns the working-copy field back into text, so numbers and names compare the same way.
    const struct {
        const char* name;
        QWidget* field;
        QString first;
        QString second;
        std::function<QString()> read;
    } cases[] = {
        {"name", sheet.nameField(), QStringLiteral("Set by a reader"), QStringLiteral("Replaced by a reader"),
         [&model] { return QString::fromStdString(model.preset().name); }},
        {"long edge", sheet.longEdgeField(), QStringLiteral("3000"), QStringLiteral("1600"),
         [&model] { return QString::number(model.preset().resizeLongEdge); }},
        {"target size", sheet.targetSizeField(), QStringLiteral("750"), QStringLiteral("9"),
         [&model] { return QString::number(model.preset().targetSizeValue); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.field);
        ASSERT_NE(accessible, nullptr);
        // The whole text at once (AT-SPI SetTextContents).
        accessible->setText(QAccessible::Value, c.first);
        EXPECT_EQ(c.read(), c.first);
        // A range replaced through the editable-text interface.
        QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
        ASSERT_NE(editable, nullptr);
        ASSERT_NE(accessible->textInterface(), nullptr);
        // Replacing from 0 to the character count swaps the whole current text, for example the
        // four characters of 3000 for 1600.
        editable->replaceText(0, accessible->textInterface()->characterCount(), c.second);
        EXPECT_EQ(c.read(), c.second);
    }
    QAccessibleValueInterface* quality =
        QAccessible::queryAccessibleInterface(sheet.qualitySlider())->valueInterface();
    ASSERT_NE(quality, nullptr);
    // Setting 61 through the slider's value interface updates both the working copy and the
    // caption.
    quality->setCurrentValue(61);
    EXPECT_EQ(model.preset().jpegQuality, 61.0);
    EXPECT_EQ(sheet.qualityCaption()->text(), QStringLiteral("Quality: 61%"));

    // Confirming stores the working copy as a new preset, so the saved values are the second text
    // of each case and quality 61.
    sheet.confirmButton()->click();
    ASSERT_EQ(store.presets().size(), 1U);
    const UserPreset& saved = store.presets()[0];
    EXPECT_EQ(saved.name, "Replaced by a reader");
    EXPECT_EQ(saved.resizeLongEdge, 1600);
    EXPECT_EQ(saved.targetSizeValue, 9);
    EXPECT_EQ(saved.jpegQuality, 61.0);
}

/// A preset that cannot be stored (here a captured caption beyond its limit) says why, above the
/// buttons, and cannot be confirmed.
TEST_F(PresetEditorSheetTest, APresetThatCannotBeStoredSaysWhy) {
    UserPreset preset;
    preset.name = "Captioned";
    preset.metadata = MetadataSettings{};
    // A caption one character longer than kMaxPresetTextLength is enough to make the preset
    // unstorable.
    preset.metadata->caption = std::string(kMaxPresetTextLength + 1, 'c');
    PresetEditorSheet sheet(preset, true, store);
    sheet.show();
    EXPECT_TRUE(sheet.problemNote()->isVisible());
    EXPECT_EQ(sheet.problemNote()->text(),
              QStringLiteral("This preset cannot be saved: its caption is longer than 10000 characters."));
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(store.presets().empty());

    // A preset with default fields shows no note, so the note is tied to the problem.
    UserPreset fine;
    fine.name = "Fine";
    PresetEditorSheet other(fine, true, store);
    other.show();
    EXPECT_FALSE(other.problemNote()->isVisible());
}

/// Finds the file dialog once it runs modally and lets `answer` act on it.
void whenDialogShows(std::function<void(QFileDialog&)> answer) {
    // Schedules a zero-delay timer that fires inside the event loop the blocking chooser call
    // runs; it waits for the active modal widget to be a QFileDialog and runs `answer` on it. It
    // must be called before the chooser, which does not return until the dialog closes.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                              {.timeoutMs = 5000, .runDeferredDeletes = true}));
        answer(*qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
    });
}

// Each chooser call blocks in a modal dialog that is answered by the timer set up just before it.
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
    // The file selected in the scratch folder comes back as the export path.
    EXPECT_EQ(dialogs.chooseExportLocation("Ketro Presets.json"), scratch.path() / "Ketro Presets.json");

    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    // A rejected dialog gives no path.
    EXPECT_EQ(dialogs.chooseExportLocation("Ketro Presets.json"), std::nullopt);

    const std::filesystem::path existing = scratch.path() / "mine.json";
    writeBytes(existing, "[]");
    whenDialogShows([&existing](QFileDialog& dialog) {
        // Import asks only for a file that already exists.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        dialog.selectFile(QString::fromStdString(existing.string()));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(dialogs.chooseImportFile(), existing);
    // No QFileDialog is left as a child of the parent after the three calls.
    EXPECT_TRUE(parent.findChildren<QFileDialog*>().isEmpty());
}

}  // namespace
}  // namespace ketro
