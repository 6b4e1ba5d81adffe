/*
 * Tests the preset bar at three levels. The first level covers the pure rules: grouping queued
 * files into format counts, how many pinned presets are shown, and whether the active marker
 * survives a queue change. The second is a PresetsView over a real ConversionViewModel and
 * PresetStore sharing one UserSettings, with a GateBackend as the backend. The third is a full
 * MainWindow, where windows share one store and many queued kinds must not grow the window's
 * minimum size. The fixture helpers write real files into a scratch folder and wait for the view
 * model to list them. Many checks read the bar right after a store or view-model call, so they
 * expect the bar to update without an event turn.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "presets/suggestion_preset.h"
#include "ui/format_counts_row.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "ui/preset_bar_rules.h"
#include "ui/preset_chip.h"
#include "ui/presets_view.h"
#include "ui/theme.h"
#include "ui_test_support.h"

namespace ketro {
namespace {

using testing::GateBackend;
using testing::kUiWait;
using testing::ScratchFolder;
using testing::waitUntil;
using testing::writeBytes;

// Every item gets the same output format and a path under /photos, so across cases only the file
// names differ.
std::vector<ConversionItem> itemsNamed(std::initializer_list<const char*> names) {
    std::vector<ConversionItem> items;
    for (const char* name : names) {
        items.emplace_back(std::filesystem::path("/photos") / name, OutputFormat::jpeg);
    }
    return items;
}

// Turns counts into their display strings so a case can be written as text such as "2× JPG".
std::vector<std::string> countTexts(const std::vector<FormatCount>& counts) {
    std::vector<std::string> texts;
    for (const FormatCount& entry : counts) {
        texts.push_back(formatCountText(entry));
    }
    return texts;
}

// Grouping is by the upper-cased text after the last dot, so "a.JPG" and "b.jpg" make one "2×
// JPG", while "c.jpeg" stays a separate JPEG. Entries are sorted by code point, so "JPEG" comes
// before "JPG" because 'E' (0x45) is less than 'G' (0x47).
TEST(PresetBarRules, FormatCountsGroupByUpperCasedExtensionInCodePointOrder) {
    struct Case {
        std::vector<ConversionItem> items;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {itemsNamed({"a.JPG", "b.jpg", "c.jpeg", "d.png", "e.ARW"}),
         {"1\u00D7 ARW", "1\u00D7 JPEG", "2\u00D7 JPG", "1\u00D7 PNG"}},
        {itemsNamed({"a.gif", "b.gif", "c.GIF", "d.gif"}), {"4\u00D7 GIF"}},
        // No extension: the empty label, shown as count, sign and space, before every other entry.
        {itemsNamed({"z.tif", "README", "y.TIFF", "x.tif"}), {"1\u00D7 ", "2\u00D7 TIF", "1\u00D7 TIFF"}},
        // The last dot counts; Unicode upper-casing.
        {itemsNamed({"archive.tar.gz", "photo.\u00E9t\u00E9"}), {"1\u00D7 GZ", "1\u00D7 \u00C9T\u00C9"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countTexts(formatCounts(c.items)), c.expected);
    }
}

// With suggestions shown, at most three pins appear; without them, at most six. For example, 7
// available gives 3 or 6, and 4 available gives 3 or 4. The marker cases keep it only when the
// source mode is the same before and after, for both raw and mixed, and drop it on any change,
// including empty to jpeg.
TEST(PresetBarRules, ShownPinsAndMarker) {
    std::vector<UserPreset> pinned(7);
    for (std::size_t i = 0; i < pinned.size(); ++i) {
        // Distinct names P0..P6 let the loop below check that the shown pins are the first ones,
        // in order.
        pinned[i].name = "P" + std::to_string(i);
    }
    const struct {
        std::size_t available;
        bool suggestions;
        std::size_t shown;
    } pins[] = {{0, true, 0}, {2, true, 2}, {4, true, 3}, {4, false, 4}, {7, false, 6}, {7, true, 3}};
    for (const auto& c : pins) {
        const std::vector<UserPreset> shown = shownPinnedPresets(
            std::vector<UserPreset>(pinned.begin(), pinned.begin() + static_cast<long>(c.available)),
            c.suggestions);
        // The streamed values name the failing case, since the table itself gives no index.
        ASSERT_EQ(shown.size(), c.shown) << c.available << " " << c.suggestions;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].name, pinned[i].name);  // pin order kept
        }
    }

    const std::optional<std::string> web = "web";
    const struct {
        SourceMode before;
        SourceMode after;
        bool kept;
    } marks[] = {{SourceMode::raw, SourceMode::raw, true},
                 {SourceMode::raw, SourceMode::mixed, false},
                 {SourceMode::raw, SourceMode::empty, false},
                 {SourceMode::empty, SourceMode::jpeg, false},
                 {SourceMode::mixed, SourceMode::mixed, true}};
    for (const auto& c : marks) {
        EXPECT_EQ(markerAfterQueueChange(web, c.before, c.after), c.kept ? web : std::nullopt);
    }
}

/// A bar over a real view model and store, with files written into a scratch folder on demand.
class PresetsViewTest : public ::testing::Test {
  protected:
    // The view model and the store read and write the same settings object. The store's callback
    // returns true for every string. The bar has no parent and is shown, because isVisible checks
    // on its children are only true inside a shown window.
    PresetsViewTest() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
        store = std::make_unique<PresetStore>(settings, [](const std::string&) { return true; });
        bar = std::make_unique<PresetsView>(*vm, *store, nullptr);
        bar->resize(440, 400);
        bar->show();
    }

    // Each file gets one byte so it exists on disk. The view model fills its items later, so the
    // helper waits up to kUiWait for the count to grow by exactly the number of paths. An empty
    // list passes at once.
    void add(std::initializer_list<const char*> names) {
        std::vector<std::filesystem::path> paths;
        for (const char* name : names) {
            paths.push_back(scratch.path() / name);
            writeBytes(paths.back(), "x");
        }
        const std::size_t before = vm->items().size();
        vm->addFiles(paths);
        ASSERT_TRUE(waitUntil([&] { return vm->items().size() == before + paths.size(); }, kUiWait));
    }

    // Builds the preset from the view model's current settings, then overrides the format and
    // quality. It appends to the stored list, saves, and toggles the pin. A new preset starts
    // unpinned, so the toggle pins it. The returned preset lets callers compare its id with the
    // bar's marker.
    UserPreset pinPreset(const std::string& name, OutputFormat format, double quality) {
        UserPreset preset = PresetStore::makePreset(*vm, name, "star");
        preset.format = format;
        preset.jpegQuality = quality;
        std::vector<UserPreset> all = store->presets();
        all.push_back(preset);
        EXPECT_TRUE(store->setPresets(all));
        store->save();
        EXPECT_TRUE(store->togglePin(preset.id));
        return preset;
    }

    // Looks a suggestion up by id; it gives nullptr when the current queue kind does not offer
    // that chip.
    PresetChip* suggestion(const QString& id) const {
        for (PresetChip* chip : bar->suggestionChips()) {
            if (chip->chipID() == id) {
                return chip;
            }
        }
        return nullptr;
    }

    static QStringList ids(const std::vector<PresetChip*>& chips) {
        QStringList out;
        for (PresetChip* chip : chips) {
            out.push_back(chip->chipID());
        }
        return out;
    }

    // Declaration order matters. The scratch folder exists before settings use its path, and
    // destruction runs in reverse, so the bar goes before the store and view model it refers to,
    // and those go before the settings.
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::unique_ptr<ConversionViewModel> vm;
    std::unique_ptr<PresetStore> store;
    std::unique_ptr<PresetsView> bar;
};

// Empty, raw-only and JPEG-only queues offer web, quality and space, and a PNG queue offers web
// and modern. A mixed queue offers no chips and instead shows the counts box. Each case starts
// from a cleared queue.
TEST_F(PresetsViewTest, SuggestionChipsFollowTheQueuesKind) {
    const struct {
        std::initializer_list<const char*> files;
        QStringList chips;
        QStringList counts;
    } cases[] = {
        {{}, {"web", "quality", "space"}, {}},
        {{"a.ARW", "b.cr2"}, {"web", "quality", "space"}, {}},
        {{"a.jpg"}, {"web", "quality", "space"}, {}},
        {{"a.png", "b.PNG"}, {"web", "modern"}, {}},
        {{"a.jpg", "b.JPG", "c.jpeg", "d.png", "e.ARW"}, {}, {"1× ARW", "1× JPEG", "2× JPG", "1× PNG"}},
    };
    for (const auto& c : cases) {
        vm->clearAll();
        add(c.files);
        QApplication::processEvents();
        EXPECT_EQ(ids(bar->suggestionChips()), c.chips);
        EXPECT_EQ(bar->formatCountTexts(), c.counts);
        EXPECT_EQ(bar->mixedFormatsBox()->isVisible(), !c.counts.isEmpty());
    }
    // Suggestions off: no row and no box, also for a mixed queue.
    store->setShowSuggestions(false);
    EXPECT_TRUE(bar->suggestionChips().empty());
    EXPECT_FALSE(bar->mixedFormatsBox()->isVisible());
    EXPECT_TRUE(bar->formatCountTexts().isEmpty());
}

// On an empty queue, suggestion chips are drawn at 0.4 opacity, and a click neither sets a marker
// nor changes the format. A pinned chip still applies on an empty queue, and adding a raw file
// restores full opacity.
TEST_F(PresetsViewTest, EmptyQueueDimsSuggestionsAndIgnoresTheirTaps) {
    const OutputFormat before = vm->selectedFormat();
    PresetChip* space = suggestion(QStringLiteral("space"));
    ASSERT_NE(space, nullptr);
    EXPECT_DOUBLE_EQ(space->opacity(), 0.4);
    QTest::mouseClick(space, Qt::LeftButton);
    EXPECT_FALSE(bar->activePreset().has_value());
    EXPECT_EQ(vm->selectedFormat(), before);

    // A pinned chip reacts on an empty queue.
    const UserPreset pinned = pinPreset("Tiny", OutputFormat::webp, 40);
    ASSERT_EQ(bar->pinnedChips().size(), 1U);
    QTest::mouseClick(bar->pinnedChips().front(), Qt::LeftButton);
    // The marker for a user preset is its UUID string; for a suggestion it is the suggestion's id.
    EXPECT_EQ(bar->activePreset(), pinned.id.uuidString());
    EXPECT_EQ(vm->selectedFormat(), OutputFormat::webp);
    EXPECT_DOUBLE_EQ(vm->jpegQuality(), 40);

    add({"a.ARW"});
    EXPECT_DOUBLE_EQ(suggestion(QStringLiteral("space"))->opacity(), 1.0);
}

TEST_F(PresetsViewTest, MarkerFollowsTapsAndClearsOnlyWhenTheKindChanges) {
    add({"a.ARW"});
    QTest::mouseClick(suggestion(QStringLiteral("web")), Qt::LeftButton);
    EXPECT_EQ(bar->activePreset(), std::optional<std::string>("web"));
    EXPECT_TRUE(suggestion(QStringLiteral("web"))->isActive());

    // Tapping the active chip applies it again and keeps the mark.
    vm->setSelectedFormat(OutputFormat::png);
    // Clicking the already-active chip reapplies it, which undoes the PNG chosen by hand.
    QTest::mouseClick(suggestion(QStringLiteral("web")), Qt::LeftButton);
    EXPECT_EQ(vm->selectedFormat(), OutputFormat::jpeg);
    EXPECT_EQ(bar->activePreset(), std::optional<std::string>("web"));

    // A change by hand and more files of the same kind keep it.
    vm->setJpegQuality(50);
    add({"b.ARW"});
    EXPECT_TRUE(suggestion(QStringLiteral("web"))->isActive());

    // A pinned chip takes the mark over, and back.
    const UserPreset pinned = pinPreset("Mine", OutputFormat::png, 90);
    QTest::mouseClick(bar->pinnedChips().front(), Qt::LeftButton);
    EXPECT_TRUE(bar->pinnedChips().front()->isActive());
    EXPECT_FALSE(suggestion(QStringLiteral("web"))->isActive());
    QTest::mouseClick(suggestion(QStringLiteral("quality")), Qt::LeftButton);
    EXPECT_FALSE(bar->pinnedChips().front()->isActive());

    // Unpinning keeps the marker text; it simply marks nothing shown.
    QTest::mouseClick(bar->pinnedChips().front(), Qt::LeftButton);
    // Toggling a pinned preset again unpins it; the marker keeps the id even though no shown chip
    // carries it.
    ASSERT_TRUE(store->togglePin(pinned.id));
    EXPECT_EQ(bar->activePreset(), pinned.id.uuidString());

    // Adding a JPEG to a raw-only queue makes it mixed, and that change of kind clears the marker.
    add({"c.jpg"});  // raw -> mixed
    EXPECT_FALSE(bar->activePreset().has_value());
    // The spy starts after that clear. It therefore counts exactly two emissions: setting "web"
    // and the clear on mixed to empty.
    QSignalSpy changed(bar.get(), &PresetsView::activePresetChanged);
    bar->setActivePreset("web");
    vm->clearAll();  // mixed -> empty
    EXPECT_FALSE(bar->activePreset().has_value());
    EXPECT_EQ(changed.count(), 2);
}

// Six pins are shown three at a time while suggestions are on, with the caption visible. With
// suggestions off, all six are shown and the caption is hidden. Once no presets remain, nothing is
// shown.
TEST_F(PresetsViewTest, PinnedGridShowsThreeWithSuggestionsAndSixWithout) {
    for (int i = 0; i < 6; ++i) {
        (void)pinPreset("P" + std::to_string(i), OutputFormat::jpeg, 80);
    }
    ASSERT_EQ(bar->pinnedChips().size(), 3U);
    EXPECT_EQ(bar->pinnedChips()[2]->title(), QStringLiteral("P2"));
    EXPECT_TRUE(bar->pinnedCaption()->isVisible());
    store->setShowSuggestions(false);
    EXPECT_EQ(bar->pinnedChips().size(), 6U);
    EXPECT_FALSE(bar->pinnedCaption()->isVisible());
    EXPECT_TRUE(bar->suggestionChips().empty());
    // The list is copied before deleting, so the loop does not walk the store's changing contents.
    const std::vector<UserPreset> all = store->presets();
    for (const UserPreset& preset : all) {
        store->deletePreset(preset.id);
    }
    EXPECT_TRUE(bar->pinnedChips().empty());
    EXPECT_FALSE(bar->pinnedCaption()->isVisible());
}

// Whether the palette counts as dark decides which of the suggestion's sRGB backgrounds is used. A
// pinned chip's background is translucent instead, with alpha near 0.18 on dark and 0.10 on light.
TEST_F(PresetsViewTest, PaletteDecidesTheChipColours) {
    (void)pinPreset("Mine", OutputFormat::png, 90);
    add({"a.ARW"});
    for (const bool dark : {false, true}) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        bar->setPalette(palette);
        ASSERT_EQ(theme::isDark(bar->palette()), dark);
        const Preset web = suggestionPresets(*vm).front();
        const SrgbColor bg = dark ? web.darkBg : web.lightBg;
        EXPECT_EQ(suggestion(QStringLiteral("web"))->colors().background,
                  QColor::fromRgbF(bg.red, bg.green, bg.blue));
        EXPECT_NEAR(bar->pinnedChips().front()->colors().background.alphaF(), dark ? 0.18 : 0.10, 0.01);
    }
}

// Both windows use one backend and one store. A pin made through the store reaches the second
// window's bar, but clicking it marks only that window.
TEST(MainWindowPresets, WindowsShareTheOneStoreAndKeepTheirOwnMarker) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    PresetStore store(settings, [](const std::string&) { return true; });
    const auto backend = std::make_shared<GateBackend>();
    std::vector<std::unique_ptr<MainWindow>> windows;
    for (int i = 0; i < 2; ++i) {
        MainWindowServices services;
        services.backend = backend;
        services.settings = &settings;
        services.presets = &store;
        windows.push_back(std::make_unique<MainWindow>(std::move(services)));
    }
    ASSERT_NE(windows[0]->presetsView(), nullptr);
    UserPreset preset = PresetStore::makePreset(windows[0]->viewModel(), "Shared", "star");
    ASSERT_TRUE(store.setPresets({preset}));
    ASSERT_TRUE(store.togglePin(preset.id));
    ASSERT_EQ(windows[1]->presetsView()->pinnedChips().size(), 1U);
    QTest::mouseClick(windows[1]->presetsView()->pinnedChips().front(), Qt::LeftButton);
    EXPECT_EQ(windows[1]->presetsView()->activePreset(), preset.id.uuidString());
    EXPECT_FALSE(windows[0]->presetsView()->activePreset().has_value());
}

// Thirteen kinds of queued files: the mixed-formats row cuts what does not fit, and the window's
// minimum size does not grow: without the inspector it is the window's own, with it the columns'
// least widths as for an empty queue, and opening the inspector at the minimum size widens the
// window as much as for an empty queue, within a 1366-pixel laptop screen.
TEST(MainWindowPresets, ManyQueuedKindsLeaveTheWindowsMinimumAlone) {
    // The window starts at its minimum size, so the empty-queue measurement is the baseline for
    // the later comparison.
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    PresetStore store(settings, [](const std::string&) { return true; });
    MainWindowServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    services.presets = &store;
    MainWindow window(std::move(services));
    window.resize(MainWindow::kMinimumSize);
    window.show();
    // Three event turns let layout changes that post further events take effect before anything is
    // measured.
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
        }
    };
    // Records the minimum size and the window width while the inspector is open. It then closes
    // the inspector and restores the minimum size, so each measurement starts from the same state.
    const auto withInspector = [&] {
        window.viewModel().setIsInspectorPresented(true);
        settle();
        const QSize least(window.minimumWidth(), window.minimumHeight());
        const int opened = window.width();
        window.viewModel().setIsInspectorPresented(false);
        settle();
        window.resize(MainWindow::kMinimumSize);
        settle();
        return std::pair{least, opened};
    };
    const auto emptyQueue = withInspector();
    EXPECT_LE(emptyQueue.second, 1366);
    EXPECT_EQ(emptyQueue.first.height(), MainWindow::kMinimumSize.height());

    std::vector<std::filesystem::path> files;
    // Thirteen extensions give thirteen distinct upper-cased labels; jpeg/jpg, tif/tiff and
    // heic/heif each stay apart.
    for (const char* extension :
         {"arw", "avif", "cr2", "heic", "heif", "jpeg", "jpg", "jxl", "nef", "png", "tif", "tiff", "webp"}) {
        files.push_back(scratch.path() / (std::string("photo.") + extension));
        writeBytes(files.back(), "x");
    }
    // The queue is filled at the default size. The window keeps that size and its minimum stays
    // the constant, so the counts row does not push the size.
    window.resize(MainWindow::kDefaultSize);
    window.viewModel().addFiles(files);
    ASSERT_TRUE(waitUntil([&] { return window.viewModel().items().size() == files.size(); }, kUiWait));
    settle();
    ASSERT_EQ(window.presetsView()->formatCountTexts().size(), 13);
    EXPECT_EQ(window.minimumSize(), MainWindow::kMinimumSize);
    EXPECT_EQ(window.size(), MainWindow::kDefaultSize);

    window.resize(MainWindow::kMinimumSize);
    settle();
    EXPECT_EQ(window.size(), MainWindow::kMinimumSize);
    // The row shows what fits inside its box and cuts the rest with an ellipsis: one label per entry,
    // 12 pixels apart, each named by its whole entry; while cut, the tooltip lists every entry.
    FormatCountsRow* row = window.presetsView()->formatCountsRow();
    const QStringList shown = row->shownEntries();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LT(shown.size(), 13);
    // Only the last shown entry is cut; it ends with U+2026, the ellipsis character.
    EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
    EXPECT_EQ(shown.mid(0, shown.size() - 1), row->entries().mid(0, shown.size() - 1));
    EXPECT_LE(row->geometry().right(), window.presetsView()->mixedFormatsBox()->contentsRect().right());
    // A label exists for every entry, including those past the cut, and each is named by its whole
    // entry for accessibility.
    ASSERT_EQ(row->labels().size(), 13U);
    for (std::size_t i = 0; i < row->labels().size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        QLabel* label = row->labels()[i];
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Name), row->entries().at(at));
        EXPECT_FALSE(accessible->state().invisible) << i;
        EXPECT_EQ(label->text(), at < shown.size() ? shown.at(at) : row->entries().at(at));
        if (at >= shown.size()) {
            EXPECT_GE(label->x(), row->width()) << i;  // clipped away whole
        } else if (i > 0) {
            // Each shown label starts after the previous one's whole text plus kSpacing. The
            // previous entry is always uncut here, because only the last shown entry carries the
            // ellipsis.
            EXPECT_EQ(label->x(), row->labels()[i - 1]->x() +
                                      row->fontMetrics().horizontalAdvance(row->entries().at(at - 1)) +
                                      FormatCountsRow::kSpacing);
        }
    }
    const QString everyEntry = row->entries().join(QStringLiteral(", "));
    EXPECT_EQ(row->toolTip(), plainToolTip(everyEntry));
    // The pointer's tooltip over the cut entry is the row's.
    QLabel* cutLabel = row->labels()[static_cast<std::size_t>(shown.size() - 1)];
    // The event holds both the local point and that point mapped to screen coordinates, as a real
    // hover over the cut label would.
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), cutLabel->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(cutLabel, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), plainToolTip(everyEntry));
    // Hiding the tooltip keeps it from lingering into the measurements that follow.
    QToolTip::hideText();

    // With thirteen kinds queued, opening the inspector gives the same minimum size and opened
    // width as with an empty queue.
    EXPECT_EQ(withInspector(), emptyQueue);
    EXPECT_EQ(window.minimumSize(), MainWindow::kMinimumSize);

    // Entries that all fit are shown whole, with no tooltip.
    row->setEntries({QStringLiteral("1× DNG"), QStringLiteral("1× JPG")});
    // Setting entries that fit directly should leave no cut label and no tooltip.
    settle();
    EXPECT_EQ(row->shownEntries(), row->entries());
    ASSERT_EQ(row->labels().size(), 2U);
    EXPECT_EQ(row->labels()[1]->text(), QStringLiteral("1× JPG"));
    EXPECT_TRUE(row->toolTip().isEmpty());
}

}  // namespace
}  // namespace ketro
