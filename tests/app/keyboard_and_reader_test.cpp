// Every window, sheet, popover and menu of the application, walked as a keyboard user and a screen
// reader user would: each control has a name a person says, Tab stops only at controls and visits
// them in reading order, menus are in the accessibility tree while open, and the keyboard closes
// every dialog, sheet and secondary window. Where a screen reader on AT-SPI hears something else than
// Qt's own interface suggests, the walk checks what the reader gets: every combo box says what it is
// for, no two Tab stops of a window sound alike, and every Tab stop is in its window's tree.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "camera/camera_detection_service.h"
#include "camera/fake_camera.h"
#include "engine/conversion_view_model.h"
#include "feed_server.h"
#include "presets/preset_store.h"
#include "support/event_loop_wait.h"
#include "ui/camera_browser_view.h"
#include "ui/camera_source_banner_view.h"
#include "ui/convert_bar.h"
#include "ui/drop_zone_view.h"
#include "ui/file_list_header.h"
#include "ui/format_card.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_library_list.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "window_manager_fixture.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

const EventLoopWait kSweepWait{.timeoutMs = 60000, .runDeferredDeletes = true};

void settleSweep() {
    (void)waitUntil([] { return false; }, {.timeoutMs = 20, .runDeferredDeletes = true});
}

/// A name that reads as code rather than words: one token that starts in lower case and has a camel
/// hump ("topLeft") or dots ("slider.horizontal.3"). A dotted name the control shows as its text
/// (a web address on a link) is what the user reads on screen.
bool readsAsCode(const QString& name, const QString& shownText) {
    static const QRegularExpression dotted(QStringLiteral("^[a-z][a-z0-9_]*(\\.[A-Za-z0-9_]+)+$"));
    static const QRegularExpression camel(QStringLiteral("^[a-z][a-z0-9]*[A-Z][A-Za-z0-9]*$"));
    return camel.match(name).hasMatch() || (dotted.match(name).hasMatch() && name != shownText);
}

QString describe(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()),
             accessible != nullptr ? accessible->text(QAccessible::Name) : QString(), widget->objectName());
}

QRect frameIn(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

/// Where `widget` is read when compared with `other`: its own frame, or, when it lies in a scroll
/// area that `other` is outside of, the frame of the outermost such area (what is scrolled out of
/// view is still read within it).
QRect readingFrame(const QWidget* widget, const QWidget* other, const QWidget* window) {
    const QWidget* read = widget;
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr && !up->isAncestorOf(other)) {
            read = up;
        }
    }
    return frameIn(read, window);
}

/// Whether `a` is read before `b`: it ends above b's top, or shares a line with b and ends left of it.
bool readsBefore(const QRect& a, const QRect& b) {
    if (a.bottom() < b.top()) {
        return true;
    }
    const bool sameLine = a.top() <= b.bottom() && b.top() <= a.bottom();
    return sameLine && a.right() < b.left();
}

/// Roles of objects that only hold or frame others: never a Tab stop.
bool isContainerRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Client:
        case QAccessible::Pane:
        case QAccessible::Grouping:
        case QAccessible::Window:
        case QAccessible::Dialog:
        case QAccessible::Border:
        case QAccessible::ScrollBar:
        case QAccessible::Separator:
            return true;
        default:
            return false;
    }
}

/// The open popup menu, if any.
QMenu* shownMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

/// Collects what breaks the rules, per window, and reports it all at the end.
class Sweep {
  public:
    /// Walks `window` by Tab from `start` (its first stop when null) and its accessibility tree.
    /// `regions` are the parts read one after another (columns); each is read top to bottom and
    /// left to right, and the Tab chain visits them in this order. Empty: the window is one region.
    void walk(const QString& surface, QWidget* window, std::vector<QWidget*> regions = {},
              QWidget* start = nullptr) {
        SCOPED_TRACE(surface.toStdString());
        surface_ = surface;
        if (!activate(window)) {
            return;
        }
        settleSweep();
        if (regions.empty()) {
            regions.push_back(window);
        }
        const std::vector<QWidget*> chain = tabChain(window, start);
        for (QWidget* stop : chain) {
            checkStop(stop);
        }
        checkReadingOrder(chain, window, regions);
        inTree_.clear();
        checkTree(QAccessible::queryAccessibleInterface(window), 0);
        checkWhatAReaderHears(window, chain);
    }

    /// The accessibility tree, from the application down, holds an open popup menu whose items are
    /// named `items`.
    void expectMenuInTree(const QString& surface, const QStringList& items) {
        surface_ = surface;
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        bool found = false;
        QStringList seen;
        for (int i = 0; application != nullptr && i < application->childCount(); ++i) {
            QAccessibleInterface* child = application->child(i);
            if (child == nullptr || child->role() != QAccessible::PopupMenu || child->state().invisible) {
                continue;
            }
            QStringList names;
            for (int item = 0; item < child->childCount(); ++item) {
                if (QAccessibleInterface* entry = child->child(item);
                    entry != nullptr && entry->role() == QAccessible::MenuItem) {
                    names << entry->text(QAccessible::Name);
                }
            }
            found = found || names == items;
            seen << QStringLiteral("[%1]").arg(names.join(QStringLiteral(", ")));
            checkTree(child, 0);
        }
        if (!found) {
            fault(QStringLiteral("the open menu with %1 is not in the accessibility tree (menus there: %2)")
                      .arg(items.join(QStringLiteral(", ")), seen.join(QStringLiteral(" "))));
        }
    }

    /// The key closes `window`.
    void expectClosedBy(const QString& surface, QWidget* window, const QKeySequence& keys) {
        surface_ = surface;
        if (!activate(window)) {
            return;
        }
        const QPointer<QWidget> open(window);
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
        QTest::keySequence(target, keys);
        settleSweep();
        if (!open.isNull() && !open->isHidden()) {
            fault(QStringLiteral("%1 leaves it open").arg(keys.toString()));
            open->close();
            settleSweep();
        }
    }

    /// Focus is on `expected` (a control that took the place of the one that hid).
    void expectFocusOn(const QString& surface, QWidget* expected) {
        surface_ = surface;
        if (QApplication::focusWidget() != expected) {
            fault(QStringLiteral("focus is on %1 instead of %2")
                      .arg(QApplication::focusWidget() != nullptr ? describe(QApplication::focusWidget())
                                                                  : QStringLiteral("nothing"),
                           describe(expected)));
        }
    }

    /// Focus, after a control hid, is on a named control of `window`.
    void expectFocusOnAControlOf(const QString& surface, const QWidget* window) {
        surface_ = surface;
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || focus->window() != window) {
            fault(QStringLiteral("focus left the window"));
            return;
        }
        checkStop(focus);
    }

    void fault(const QString& what) { faults_ << surface_ + QStringLiteral(": ") + what; }
    [[nodiscard]] const QStringList& faults() const { return faults_; }

  private:
    bool activate(QWidget* window) {
        window->activateWindow();
        if (!waitUntil([window] { return QApplication::activeWindow() == window; }, kSweepWait)) {
            fault(QStringLiteral("the window does not become active"));
            return false;
        }
        return true;
    }

    std::vector<QWidget*> tabChain(QWidget* window, QWidget* start) {
        if (start == nullptr) {
            start = window->nextInFocusChain();
            while (start != window && !(start->isVisible() && start->isEnabled() &&
                                        (start->focusPolicy() & Qt::TabFocus) != 0)) {
                start = start->nextInFocusChain();
            }
        }
        start->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> chain;
        QWidget* first = QApplication::focusWidget();
        if (first == nullptr) {
            fault(QStringLiteral("nothing takes the focus"));
            return chain;
        }
        chain.push_back(first);
        for (int step = 0; step < 400; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == nullptr || now->window() != window) {
                fault(QStringLiteral("Tab leaves the window after %1").arg(describe(chain.back())));
                return chain;
            }
            if (now == first) {
                return chain;
            }
            if (std::find(chain.begin(), chain.end(), now) != chain.end()) {
                fault(QStringLiteral("Tab circles without coming back to %1").arg(describe(first)));
                return chain;
            }
            chain.push_back(now);
        }
        fault(QStringLiteral("Tab never comes back to %1").arg(describe(first)));
        return chain;
    }

    void checkName(QAccessibleInterface* accessible, const QString& what) {
        const QString name = accessible->text(QAccessible::Name);
        const auto* button = qobject_cast<const QAbstractButton*>(accessible->object());
        if (name.trimmed().isEmpty()) {
            fault(QStringLiteral("%1 has no name").arg(what));
        } else if (readsAsCode(name, button != nullptr ? button->text() : QString())) {
            fault(QStringLiteral("%1 is named like code").arg(what));
        }
    }

    void checkStop(QWidget* stop) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stop);
        if (accessible == nullptr) {
            fault(QStringLiteral("Tab stop %1 has no accessible interface").arg(describe(stop)));
            return;
        }
        checkName(accessible, QStringLiteral("Tab stop %1").arg(describe(stop)));
        if (!stop->objectName().isEmpty() && accessible->text(QAccessible::Name) == stop->objectName()) {
            fault(QStringLiteral("Tab stop %1 is named by its object name").arg(describe(stop)));
        }
        if (qobject_cast<QScrollArea*>(stop) != nullptr || isContainerRole(accessible->role())) {
            fault(QStringLiteral("Tab stops at the container %1").arg(describe(stop)));
        }
    }

    /// Every shown object that takes the focus or offers an action has a name that is words. Notes
    /// the objects reached in inTree_.
    void checkTree(QAccessibleInterface* node, int depth) {
        if (node == nullptr || depth > 40 || node->state().invisible) {
            return;
        }
        if (node->object() != nullptr) {
            inTree_.insert(node->object());
        }
        const bool acts =
            node->actionInterface() != nullptr && !node->actionInterface()->actionNames().isEmpty();
        if (acts || node->state().focusable) {
            QString what =
                QStringLiteral("%1 with role %2").arg(node->text(QAccessible::Name)).arg(node->role());
            if (node->object() != nullptr) {
                what = QStringLiteral("%1 (%2, role %3)")
                           .arg(QString::fromLatin1(node->object()->metaObject()->className()),
                                node->object()->objectName())
                           .arg(node->role());
            }
            checkName(node, QStringLiteral("accessible object %1").arg(what));
        }
        for (int i = 0; i < node->childCount(); ++i) {
            checkTree(node->child(i), depth + 1);
        }
    }

    /// What a screen reader gets over AT-SPI. Qt's Linux bridge hands on the name, description and
    /// relations of the accessible interface as they stand, and builds the tree from its children
    /// (what it reads is what is read here), but on Linux a combo box's name is its current entry,
    /// so what the box is for reaches the reader only as a label relation (labelled-by) or as the
    /// description. A Tab stop outside the tree (a control inside a view's viewport) sends its focus
    /// event, but a reader's review and tree walks never reach it.
    void checkWhatAReaderHears(QWidget* window, const std::vector<QWidget*>& chain) {
        for (QComboBox* box : window->findChildren<QComboBox*>()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
            if (box->isVisibleTo(window) && accessible != nullptr &&
                accessible->relations(QAccessible::Label).isEmpty() &&
                accessible->text(QAccessible::Description).trimmed().isEmpty()) {
                fault(QStringLiteral("combo box %1 says only its value: no label relation, no description")
                          .arg(describe(box)));
            }
        }
        QHash<QString, QWidget*> heard;
        for (QWidget* stop : chain) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stop);
            if (accessible == nullptr) {
                continue;
            }
            const QString sound = accessible->text(QAccessible::Name) + QLatin1Char('\n') +
                                  accessible->text(QAccessible::Description);
            if (const auto same = heard.constFind(sound); same != heard.constEnd()) {
                fault(QStringLiteral("Tab stops %1 and %2 share name and description")
                          .arg(describe(*same), describe(stop)));
            } else {
                heard.insert(sound, stop);
            }
            if (!inTree_.contains(stop)) {
                fault(QStringLiteral("Tab stop %1 is not in its window's accessibility tree")
                          .arg(describe(stop)));
            }
        }
    }

    void checkReadingOrder(std::vector<QWidget*> chain, QWidget* window,
                           const std::vector<QWidget*>& regions) {
        const auto regionOf = [&](const QWidget* stop) {
            for (std::size_t i = 0; i < regions.size(); ++i) {
                if (regions[i] == stop || regions[i]->isAncestorOf(stop)) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        // The chain read from the stop read first in the first region.
        std::vector<QWidget*> firstRegion;
        std::copy_if(chain.begin(), chain.end(), std::back_inserter(firstRegion),
                     [&](const QWidget* stop) { return regionOf(stop) == 0; });
        if (firstRegion.empty()) {
            return;
        }
        QWidget* opening = firstRegion.front();
        for (QWidget* stop : firstRegion) {
            if (readsBefore(readingFrame(stop, opening, window), readingFrame(opening, stop, window))) {
                opening = stop;
            }
        }
        std::rotate(chain.begin(), std::find(chain.begin(), chain.end(), opening), chain.end());
        int region = 0;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const int at = regionOf(chain[i]);
            if (at < 0) {
                continue;
            }
            if (at < region) {
                fault(QStringLiteral("Tab goes back to %1 after a later part").arg(describe(chain[i])));
            }
            region = std::max(region, at);
            // The first stop before this one that is read after it, if any.
            for (std::size_t j = 0; j < i; ++j) {
                if (regionOf(chain[j]) == at && readsBefore(readingFrame(chain[i], chain[j], window),
                                                            readingFrame(chain[j], chain[i], window))) {
                    fault(QStringLiteral("Tab reaches %1 after %2, which is read later")
                              .arg(describe(chain[i]), describe(chain[j])));
                    break;
                }
            }
        }
    }

    QString surface_;
    QStringList faults_;
    QSet<const QObject*> inTree_;  ///< the objects of the window's tree, from the last walk
};

QAccessibleActionInterface* actionsOf(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->actionInterface() : nullptr;
}

UserPreset namedPreset(const std::string& name, const std::string& icon) {
    UserPreset preset;
    preset.name = name;
    preset.icon = icon;
    return preset;
}

/// One test for the whole class: every window, sheet, popover and menu of the application.
TEST(EveryWindow, IsNamedReachedInReadingOrderAndClosedByKeyboard) {
    FakeVolumeMonitor volumes;
    FakeCameraBrowser cameras;
    const UserPreset web = namedPreset("Web Export", "globe");
    WindowManagerFixture f(std::make_shared<DialogMessagePresenter>(), [&](WindowManagerFixture& fixture,
                                                                           ApplicationServices& services) {
        fixture.presets.emplace(fixture.settings, [](const std::string&) { return true; });
        static_cast<void>(fixture.presets->setPresets({web, namedPreset("Archive", "archivebox")}));
        static_cast<void>(fixture.presets->togglePin(web.id));
        services.presets = &*fixture.presets;
        ThumbnailDiskCache& cache = *fixture.cache;
        services.cameraDetection = [&volumes, &cameras, &cache] {
            return std::make_unique<CameraDetectionService>(volumes, cameras, cache);
        };
    });
    ASSERT_EQ(f.presets->pinnedPresets().size(), 1U);
    Sweep sweep;

    // --- The main window with a memory card and an empty queue; the "Add Files" menu.
    MainWindow* window = f.manager->openMainWindow();
    const fs::path card = f.scratch.path() / "Card 1";
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.CR2"}) {
        writeText(card / "DCIM" / "100TEST" / name, "x");
    }
    volumes.mount(QString::fromStdString(card.string()));
    ASSERT_TRUE(waitUntil([&] { return window->cameraBanners().size() == 1; }, kSweepWait));
    QWidget* settingsColumn = window->findChild<QWidget*>(QStringLiteral("settingsColumn"));
    ASSERT_NE(settingsColumn, nullptr);
    const std::vector<QWidget*> columns{window->sourceColumn(), settingsColumn, window->inspectorPane()};
    sweep.walk(QStringLiteral("main window, card banner, empty queue"), window, columns);

    actionsOf(window->dropZone()->addFilesButton())->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_NE(shownMenu(), nullptr);
    sweep.expectMenuInTree(QStringLiteral("\"Add Files\" menu"),
                           {QStringLiteral("Add Files\u2026"), QStringLiteral("Add Folder\u2026")});
    shownMenu()->close();
    settleSweep();

    // --- The card browser over the fake card.
    QTest::mouseClick(window->cameraBanners().at(0), Qt::LeftButton);
    CameraBrowserView* browser = window->cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 2; }, kSweepWait));
    sweep.walk(QStringLiteral("card browser"), browser);
    sweep.expectClosedBy(QStringLiteral("card browser"), browser, QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return window->cameraBrowser() == nullptr; }, kSweepWait));

    // --- A RAW queue, then a mixed one, with the inspector and a watermark of text and logo.
    ConversionViewModel& vm = window->viewModel();
    std::vector<fs::path> raws{f.scratch.path() / "IMG_0101.CR2", f.scratch.path() / "IMG_0102.CR2"};
    for (const fs::path& raw : raws) {
        writeText(raw, "x");
    }
    vm.addFiles(raws);
    ASSERT_TRUE(waitUntil([&] { return vm.items().size() == 2 && !vm.isAddingFiles(); }, kSweepWait));
    vm.setIsInspectorPresented(true);
    WatermarkSettings watermark = vm.watermarkSettings();
    watermark.isEnabled = true;
    watermark.mode = WatermarkMode::both;
    watermark.imageData = std::vector<std::uint8_t>{1, 2, 3};
    vm.setWatermarkSettings(watermark);
    settleSweep();
    sweep.walk(QStringLiteral("main window, RAW queue, inspector with a watermark"), window, columns,
               window->fileListHeader()->addFilesButton());
    const fs::path jpeg = f.scratch.path() / "IMG_0103.JPG";
    writeText(jpeg, "x");
    vm.addFiles(std::vector<fs::path>{jpeg});
    ASSERT_TRUE(waitUntil([&] { return vm.items().size() == 3 && !vm.isAddingFiles(); }, kSweepWait));
    sweep.walk(QStringLiteral("main window, mixed queue"), window, columns,
               window->fileListHeader()->addFilesButton());

    // --- A run: Convert by keyboard gives the focus to Stop, and Stop gives it back to Convert.
    ConvertBar* bar = window->convertBar();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }, kSweepWait));
    bar->convertButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->convertButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return bar->stopButton()->isVisible(); }, kSweepWait));
    sweep.expectFocusOn(QStringLiteral("after Convert"), bar->stopButton());
    sweep.walk(QStringLiteral("main window, running"), window, columns,
               window->fileListHeader()->addFilesButton());
    bar->stopButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->stopButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return bar->convertButton()->isVisible(); }, kSweepWait));
    sweep.expectFocusOn(QStringLiteral("after Stop"), bar->convertButton());

    // --- The "My Presets" library, a row's menu, the preset editor.
    QTest::mouseClick(window->presetsView()->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->presetLibrary() != nullptr; }, kSweepWait));
    PresetLibraryView* library = window->presetLibrary();
    sweep.walk(QStringLiteral("preset library"), library);
    QAccessibleInterface* row = library->rowsArea()->rowAccessible(0);
    ASSERT_NE(row, nullptr);
    row->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_TRUE(waitUntil([] { return shownMenu() != nullptr; }, kSweepWait));
    sweep.expectMenuInTree(QStringLiteral("preset row menu"),
                           {QStringLiteral("Unpin"), QStringLiteral("Edit\u2026"), QStringLiteral("Delete")});
    shownMenu()->close();
    settleSweep();
    library->saveCurrentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return library->editorSheet() != nullptr; }, kSweepWait));
    PresetEditorSheet* editor = library->editorSheet();
    sweep.walk(QStringLiteral("preset editor"), editor);
    sweep.expectClosedBy(QStringLiteral("preset editor"), editor, QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return library->editorSheet() == nullptr; }, kSweepWait));
    sweep.expectClosedBy(QStringLiteral("preset library"), library, QKeySequence(Qt::Key_Escape));

    // --- The output profile browser, with a search typed.
    vm.setSelectedFormat(OutputFormat::jpeg);
    vm.setColorProfile(OutputColorProfile::cmyk);
    ASSERT_TRUE(waitUntil([&] { return window->formatCard()->chooseInstalledProfileButton()->isVisible(); },
                          kSweepWait));
    window->formatCard()->chooseInstalledProfileButton()->click();
    CMYKProfileBrowserView* profiles = window->formatCard()->profileBrowser();
    ASSERT_NE(profiles, nullptr);
    ASSERT_TRUE(waitUntil([&] { return profiles->isVisible(); }, kSweepWait));
    profiles->searchField()->setText(QStringLiteral("press"));
    sweep.walk(QStringLiteral("profile browser"), profiles);
    sweep.expectClosedBy(QStringLiteral("profile browser"), profiles, QKeySequence(Qt::Key_Escape));

    // --- Settings (each tab; Clear Cache by keyboard), About and Help; Escape and Ctrl+W close each.
    QWidget* settings = f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::settings);
    auto* tabs = settings->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        sweep.walk(QStringLiteral("Settings, tab %1").arg(tabs->tabText(tab)), settings);
    }
    tabs->setCurrentIndex(0);
    auto* clear = settings->findChild<QPushButton*>(QStringLiteral("clearCache"));
    ASSERT_NE(clear, nullptr);
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Space);
    sweep.expectFocusOnAControlOf(QStringLiteral("Settings after Clear Cache"), settings);
    ASSERT_TRUE(waitUntil([&] { return clear->isVisible(); }, kSweepWait));
    for (const AuxiliaryWindowKind kind :
         {AuxiliaryWindowKind::settings, AuxiliaryWindowKind::about, AuxiliaryWindowKind::help}) {
        const QString title = auxiliaryWindowSpec(kind).title;
        QWidget* auxiliary = f.manager->showAuxiliaryWindow(kind);
        sweep.walk(title, auxiliary);
        sweep.expectClosedBy(title, auxiliary, QKeySequence(Qt::Key_Escape));
        settleSweep();
        sweep.expectClosedBy(title, f.manager->showAuxiliaryWindow(kind), QKeySequence(Qt::CTRL | Qt::Key_W));
        settleSweep();
    }

    // --- The update messages: up to date, and a newer version.
    const QString feeds[] = {
        QStringLiteral(R"({"version":"1.4"})"),
        QStringLiteral(R"({"version":"1.5","notes":"Faster.","downloadPage":"https://x.test/"})")};
    for (const QString& feed : feeds) {
        FeedServer server(httpResponse(feed.toUtf8()));
        f.settings.setString(settings_keys::updateFeedURL, server.url());
        f.manager->checkForUpdates();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* shown = qobject_cast<QMessageBox*>(widget);
                        shown != nullptr && shown->isVisible()) {
                        box = shown;
                    }
                }
                return box != nullptr;
            },
            kSweepWait));
        sweep.walk(QStringLiteral("update message %1").arg(feed), box);
        sweep.expectClosedBy(QStringLiteral("update message %1").arg(feed), box,
                             QKeySequence(Qt::Key_Escape));
        settleSweep();
    }

    EXPECT_TRUE(sweep.faults().isEmpty()) << sweep.faults().join(QLatin1Char('\n')).toStdString();
    f.manager->closeAll();
    settleSweep();
}

}  // namespace
}  // namespace ketro::testing
