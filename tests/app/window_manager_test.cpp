/*
 * Drives a WindowManager built by WindowManagerFixture through what a user sees: several main
 * windows each with its own view model, their menus, the single About, Help and Settings windows,
 * the updater made only on demand, notices about a damaged settings file, profiles shared between
 * windows, and how closing windows ends the process. Work that finishes later (cache prunes, feed
 * replies, deferred window deletion) is awaited with waitUntil rather than assumed. Update checks
 * point the feed URL setting at a local FeedServer, and notices are read from the fixture's
 * recorded messages instead of being shown. Run tests lean on HeldBackend, whose conversions block
 * until `released` is set, so a run is known to be in flight when its window closes.
 */
#include "app/window_manager.h"
#include "support/added_files.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "camera/thumbnail_disk_cache.h"
#include "codecs/core/test_profiles.h"
#include "desktop_openings.h"
#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "feed_server.h"
#include "presets/preset_store.h"
#include "settings/settings_keys.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"
#include "ui/format_card.h"
#include "ui/profile_browser_row.h"
#include "window_manager_fixture.h"

namespace ketro::testing {
namespace {

// Shared wait for window tests: a long timeout, and deferred deletes are run while waiting so
// closed windows are really destroyed before a condition is checked.
const EventLoopWait kWindowWait{.timeoutMs = 60000, .runDeferredDeletes = true};

using Fixture = WindowManagerFixture;

/// The texts (or, with `shortcuts`, the keyboard shortcuts) of a menu's items, separators left out.
QStringList menuTexts(QMainWindow& window, const QString& menuTitle, bool shortcuts = false) {
    // Matches a top-level menu by its exact text, mnemonic ampersand included (for example
    // "&File"), and only an action that carries a submenu counts.
    for (QAction* action : window.menuBar()->actions()) {
        if (action->text() == menuTitle && action->menu() != nullptr) {
            QStringList texts;
            for (QAction* item : action->menu()->actions()) {
                if (!item->isSeparator()) {
                    texts << (shortcuts ? item->shortcut().toString() : item->text());
                }
            }
            // The first matching menu wins; a second menu with the same title is never read.
            return texts;
        }
    }
    // An unknown title gives an empty list, which then fails the caller's comparison against the
    // expected texts.
    return {};
}

// Two main windows must get separate view models, and the fixture's prune callback must have run
// once for each.
TEST(WindowManager, WindowsMenusAndAuxiliaryWindows) {
    Fixture f;
    MainWindow* first = f.manager->openMainWindow();
    MainWindow* second = f.manager->openMainWindow();
    ASSERT_EQ(f.manager->mainWindows().size(), 2U);
    EXPECT_NE(&first->viewModel(), &second->viewModel());
    EXPECT_TRUE(waitUntil([&] { return f.prunes == 2; }, kWindowWait));  // one prune per window that appears

    // Texts compare exactly, so the ellipsis has to be the single Unicode character read through
    // fromUtf8, not three dots.
    EXPECT_EQ(menuTexts(*first, QStringLiteral("&File")),
              (QStringList{"New Window", "Close Window", QString::fromUtf8("Settings…"), "Quit"}));
    EXPECT_EQ(
        menuTexts(*first, QStringLiteral("&Help")),
        (QStringList{"Ketro Convert Help", "About Ketro Convert", QString::fromUtf8("Check for Updates…")}));
    // The Help items carry no shortcuts: an empty key sequence turns into an empty string, giving
    // three empty entries.
    EXPECT_EQ(menuTexts(*first, QStringLiteral("&Help"), true), (QStringList{"", "", ""}));

    // The updater comes into being with the Settings window or "Check for Updates…", not before.
    EXPECT_EQ(f.manager->existingUpdater(), nullptr);
    // Showing About and Help must not create the updater; only Settings does, as checked further
    // down.
    QWidget* about = f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::about);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Ketro Convert"));
    EXPECT_EQ(f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::about), about);  // raised, not a second one
    QWidget* help = f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::help);
    // 400 wide and as tall as the content: the last link ends one margin above the bottom edge.
    for (QWidget* window : {about, help}) {
        // Both windows are fixed-size: a width of 400 and a minimum equal to the maximum.
        EXPECT_EQ(window->width(), 400);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        // Lets pending layout work finish before child geometry is measured.
        QApplication::processEvents();
        int lowest = 0;
        // Finds the lowest bottom edge among visible buttons, mapping each child's point (0,
        // height) into window coordinates.
        for (const QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isVisible() && qobject_cast<const QAbstractButton*>(child) != nullptr) {
                lowest = std::max(lowest, child->mapTo(window, QPoint(0, child->height())).y());
            }
        }
        // The gap below that lowest button must be exactly 28 pixels; the title is streamed so a
        // failure says which window it was.
        EXPECT_EQ(window->height() - lowest, 28) << window->windowTitle().toStdString();
    }
    EXPECT_LE(about->height(), 400);
    EXPECT_LE(help->height(), 360);
    EXPECT_EQ(f.manager->existingUpdater(), nullptr);
    // Opening Settings is what brings the updater into being, so the next line can expect it.
    EXPECT_EQ(f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::settings)->width(), 400);
    ASSERT_NE(f.manager->existingUpdater(), nullptr);

    f.manager->checkForUpdates();  // the feed cannot be reached: one line says so
    // The failure is reported asynchronously; the wait requires exactly one recorded line, so a
    // second notice would also fail.
    ASSERT_TRUE(waitUntil([&] { return f.messages->shown.size() == 1; }, kWindowWait));
    EXPECT_TRUE(f.messages->shown[0].startsWith(QStringLiteral("Software Update: ")));

    // The View menu's inspector command and the toolbar button toggle the same state.
    for (QAction* action : first->findChildren<QAction*>()) {
        // Picks the View menu's inspector command by object name and triggers it as a menu click
        // would.
        if (action->objectName() == QStringLiteral("inspectorMenuAction")) {
            action->trigger();
        }
    }
    // Only the first window changed: inspector presentation is held per view model, not shared.
    EXPECT_TRUE(first->viewModel().isInspectorPresented());
    EXPECT_FALSE(second->viewModel().isInspectorPresented());
}

// Assistive technology lists About, Help and Settings as windows under their titles.
TEST(WindowManager, AuxiliaryWindowsAreWindowsWithTheirTitlesToAssistiveTechnology) {
    Fixture f;
    f.manager->openMainWindow();
    // Each auxiliary window kind is paired with the title expected as its accessible name.
    for (const auto& [kind, title] : {std::pair{AuxiliaryWindowKind::about, "About Ketro Convert"},
                                      std::pair{AuxiliaryWindowKind::help, "Ketro Convert Help"},
                                      std::pair{AuxiliaryWindowKind::settings, "Settings"}}) {
        QWidget* window = f.manager->showAuxiliaryWindow(kind);
        // Qt's accessibility interface for the top-level widget; null would mean assistive
        // technology sees no object at all.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr) << title;
        // Either the Window or the Dialog role is accepted; the role is printed on failure.
        EXPECT_TRUE(accessible->role() == QAccessible::Window || accessible->role() == QAccessible::Dialog)
            << title << ": role " << accessible->role();
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(title));
    }
}

// "Install CLI Tool" where administrator rights cannot be had (no pkexec, or no authentication agent
// to ask, as in the tests' sessions) says why the tool was not installed.
TEST(WindowManager, InstallWithoutAdministratorRightsSaysWhy) {
    // With an authentication agent present pkexec would prompt for a password, so the test cannot
    // run unattended and is skipped.
    if (qEnvironmentVariableIsSet("KETRO_POLKIT_AGENT_PRESENT")) {
        GTEST_SKIP() << "an authentication agent would ask";
    }
    Fixture f;
    QWidget* settings = f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::settings);
    // Button and problem label are looked up by object name inside the Settings window.
    auto* button = settings->findChild<QPushButton*>(QStringLiteral("cliButton"));
    auto* problem = settings->findChild<QLabel*>(QStringLiteral("cliProblem"));
    ASSERT_TRUE(button != nullptr && problem != nullptr);
    ASSERT_EQ(button->text(), QStringLiteral("Install CLI Tool"));
    button->click();
    // Installing runs asynchronously; it is over once the button is enabled again and the problem
    // label is shown, with a 30-second limit.
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled() && !problem->isHidden(); },
                          {.timeoutMs = 30000, .runDeferredDeletes = true}));
    // Which of the two reasons appears depends on whether pkexec exists on the machine, so either
    // is accepted.
    const QStringList reasons{
        QStringLiteral(
            "The command-line tool was not installed: pkexec, which asks for administrator rights, "
            "could not be started (is it installed?)."),
        QStringLiteral("The command-line tool was not installed: administrator rights were refused (not "
                       "authorised, or no authentication agent is running).")};
    EXPECT_TRUE(reasons.contains(problem->text())) << problem->text().toStdString();
    // symlink_status does not follow links, so even a dangling link at the CLI link path would
    // count as existing; nothing may be there.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(f.scratch.path() / "ketroconvert-cli")));
}

// Returns the visible top-level widget named "newerVersionMessage", or null; qobject_cast also
// gives null if that widget is not a QMessageBox.
QMessageBox* newerVersionMessage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("newerVersionMessage") && widget->isVisible()) {
            return qobject_cast<QMessageBox*>(widget);
        }
    }
    return nullptr;
}

TEST(WindowManager, AnUnreadableSettingsFileIsToldOnceOverTheFirstWindow) {
    Fixture f;
    const std::filesystem::path folder = f.scratch.path() / "damaged";
    // The comma before the closing brace makes this file unparsable JSON.
    testing::writeText(folder / "settings.json", R"({"cmykProfileID": "imported.press.icc",})");
    // Pointing the settings at this folder is what reads the damaged file.
    f.settings.useFolderForTesting(folder);

    // Two windows are opened, yet only one notice may be recorded: it is given once, over the
    // first window.
    f.manager->openMainWindow();
    f.manager->openMainWindow();
    ASSERT_EQ(f.messages->shown.size(), 1);
    // The notice names where the file now lies: its old path with ".unreadable" appended.
    EXPECT_EQ(
        f.messages->shown[0],
        QStringLiteral("Settings: Your settings file could not be read, so Ketro Convert starts with default "
                       "settings. The file was kept as “%1”.")
            .arg(QString::fromStdString((folder / "settings.json.unreadable").string())));
    f.manager->closeAll();
}

/// Another program damages the settings file while the application runs; the next change keeps the
/// damaged bytes aside, tells the user once, and writes every preset, pin and choice the program held.
TEST(WindowManager, ASettingsFileDamagedWhileRunningIsToldOnceAndLosesNothing) {
    Fixture f;
    const std::filesystem::path folder = f.scratch.path() / "running";
    const std::filesystem::path file = folder / "settings.json";
    f.settings.useFolderForTesting(folder);
    // The presets, the pin and the colour choice made here are the state that must come back
    // intact after the damage.
    PresetStore presets(f.settings, {});
    UserPreset web;
    web.name = "Web";
    UserPreset print;
    print.name = "Print";
    ASSERT_TRUE(presets.setPresets({web, print}));
    presets.save();
    ASSERT_TRUE(presets.togglePin(print.id));
    f.settings.setCmykRelativeColorimetric(true);
    f.manager->openMainWindow();
    // The window's own writes.
    (void)waitUntil([] { return false; }, {.timeoutMs = 200, .runDeferredDeletes = true});
    const std::string held = testing::readText(file);

    // Cuts the text after its last closing brace and appends ",}": for example {"a":1} becomes
    // {"a":1,}, which no JSON parser accepts.
    const std::string damaged = held.substr(0, held.rfind('}')) + ",}\n";
    testing::writeText(file, damaged);
    // This change is the next write, the one that meets the damaged file.
    f.settings.setCacheRetentionPolicy(QStringLiteral("7days"));
    ASSERT_TRUE(waitUntil([&] { return !f.messages->shown.isEmpty(); },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
    // A second change after the notice: it must be written too, and must not bring a second
    // notice.
    f.settings.setAutomaticallyCheckForUpdates(false);
    (void)waitUntil([] { return false; }, {.timeoutMs = 200, .runDeferredDeletes = true});

    EXPECT_EQ(
        f.messages->shown,
        QStringList{QStringLiteral("Settings: Your settings file was changed outside Ketro Convert and could "
                                   "not be read any more. It was kept as “%1”, and Ketro Convert goes on "
                                   "with the settings it had.")
                        .arg(QString::fromStdString(file.string() + ".unreadable"))});
    EXPECT_EQ(testing::readText(file.string() + ".unreadable"), damaged);
    // The expected file is the baseline plus the two changes made since; comparing parsed JSON
    // ignores key order and spacing.
    nlohmann::json expected = nlohmann::json::parse(held);
    expected["cacheRetentionPolicy"] = "7days";
    expected["automaticallyCheckForUpdates"] = false;
    EXPECT_EQ(nlohmann::json::parse(testing::readText(file)), expected);
    // Reading back through a fresh UserSettings proves the presets, pin and choice were written to
    // disk, not only kept in memory.
    UserSettings reopened(file);
    const PresetStore reloaded(reopened, {});
    EXPECT_EQ(reloaded.presets(), (std::vector<UserPreset>{web, print}));
    EXPECT_EQ(reloaded.pinnedIDs(), std::vector<Uuid>{print.id});
    EXPECT_TRUE(reopened.cmykRelativeColorimetric());
    f.manager->closeAll();
}

TEST(WindowManager, CheckForUpdatesSaysWhatTheFeedSays) {
    Fixture f;
    f.manager->openMainWindow();
    // The feed's "1.4" against the fixture's version "1.4.0" must count as up to date.
    FeedServer same(httpResponse(R"({"version":"1.4"})"));
    f.settings.setString(settings_keys::updateFeedURL, same.url());
    f.manager->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return f.messages->shown.size() == 1; },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
    EXPECT_EQ(f.messages->shown[0], QStringLiteral("Software Update: You're up to date."));

    // A newer version: its number and notes, and a button that only opens the download page.
    FeedServer newer(
        httpResponse(R"({"version":"1.5","notes":"Faster TIFF.","downloadPage":"https://x.test/get"})"));
    // The same manager checks again; only the feed URL in settings changes between checks.
    f.settings.setString(settings_keys::updateFeedURL, newer.url());
    f.manager->checkForUpdates();
    // A newer version comes as its own message box rather than a recorded line, so it is looked
    // for among top-level widgets.
    ASSERT_TRUE(waitUntil([] { return newerVersionMessage() != nullptr; },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
    QMessageBox* box = newerVersionMessage();
    // The text names both the offered version and the running one.
    EXPECT_TRUE(box->text().contains(QStringLiteral("1.5")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("1.4.0")));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Faster TIFF."));
    QPushButton* open = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Open Download Page")) {
            open = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_NE(open, nullptr);
    // Nothing is opened before the button is clicked; the click then goes to the fixture's URL
    // recorder.
    EXPECT_TRUE(f.urls->opened.isEmpty());
    open->click();
    EXPECT_EQ(f.urls->opened, QList<QUrl>{QUrl(QStringLiteral("https://x.test/get"))});
    // The count stays at the one line from the first check: the newer-version box adds no recorded
    // message.
    EXPECT_EQ(f.messages->shown.size(), 1);
}

// The feed's notes are outside text: markup in them shows as typed, so a link or an image in the
// notes never becomes one. Only the checked download page opens.
TEST(WindowManager, UpdateNotesShowAsPlainText) {
    Fixture f;
    f.manager->openMainWindow();
    // The notes as the label must show them, the same text the JSON string below carries with its
    // quotes escaped.
    const QString notes =
        QStringLiteral(R"(<a href="file:///etc/passwd">click</a> <img src="http://x.test/i.png">)");
    FeedServer newer(httpResponse(
        R"({"version":"1.5","notes":"<a href=\"file:///etc/passwd\">click</a> <img src=\"http://x.test/i.png\">",)"
        R"("downloadPage":"https://x.test/get"})"));
    f.settings.setString(settings_keys::updateFeedURL, newer.url());
    f.manager->checkForUpdates();
    ASSERT_TRUE(waitUntil([] { return newerVersionMessage() != nullptr; },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
    QMessageBox* box = newerVersionMessage();
    int shown = 0;
    // Exactly one label may show the notes, with the markup as its literal text and plain-text
    // format so Qt never renders it.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("file:///etc/passwd"))) {
            ++shown;
            EXPECT_EQ(label->text(), notes);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(shown, 1);
    // Closed so the box does not stay among the top-level widgets that later lookups scan.
    box->close();
}

// A feed server's status line is outside text: the failed check's box shows it as written, and a
// link in it is no link, wherever the user clicks.
TEST(WindowManager, FailedCheckShowsTheServersStatusAsWrittenAndOpensNothing) {
    // A real DialogMessagePresenter is passed, so the failure appears as an actual QMessageBox
    // whose label can be clicked.
    Fixture f(std::make_shared<DialogMessagePresenter>());
    f.manager->openMainWindow();
    const QString status = QStringLiteral(
        R"(<a href="file:///etc/passwd">Click here</a> <img src="file:///etc/hostname"> <h1>Update</h1>)");
    // The markup travels as the reason phrase of a 404 status line with an empty body.
    FeedServer server("HTTP/1.1 404 " + status.toUtf8() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    f.settings.setString(settings_keys::updateFeedURL, server.url());
    // `desktop.opened` is checked after the clicks for openings of file, http, https and mailto
    // URLs.
    const DesktopOpenings desktop({"file", "http", "https", "mailto"});
    f.manager->checkForUpdates();
    QLabel* shown = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Scans visible "Software Update" message boxes for a label that contains the status
            // text verbatim.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible() ||
                    box->windowTitle() != QStringLiteral("Software Update")) {
                    continue;
                }
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    if (label->text().contains(status)) {
                        shown = label;
                    }
                }
            }
            return shown != nullptr;
        },
        {.timeoutMs = 10000, .runDeferredDeletes = true}));
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    // The status is quoted after a fixed lead-in sentence rather than replacing it.
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("The update feed could not be reached: ")));
    QApplication::processEvents();
    // Clicks a grid every 3 pixels across the label, starting 1 pixel in, so any link the label
    // had rendered would be hit.
    for (int y = 1; y < shown->height(); y += 3) {
        for (int x = 1; x < shown->width(); x += 3) {
            QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        }
    }
    QApplication::processEvents();
    // value(0) gives an empty URL when nothing was opened, so the failure message is printable
    // either way.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.value(0).toString().toStdString();
    EXPECT_TRUE(f.urls->opened.isEmpty());
    shown->window()->close();
}

TEST(WindowManager, AutomaticCheckStartsWithTheSettingsWindowAndStaysQuiet) {
    Fixture f;
    f.manager->openMainWindow();
    FeedServer same(httpResponse(R"({"version":"1.4.0"})"));
    f.settings.setString(settings_keys::updateFeedURL, same.url());
    // Turning automatic checks on alone must not reach the network while no updater exists.
    f.settings.setBool(settings_keys::automaticallyCheckForUpdates, true);
    QApplication::processEvents();
    EXPECT_EQ(same.requests, 0);  // no updater, no network before Settings opens
    f.manager->showAuxiliaryWindow(AuxiliaryWindowKind::settings);
    ASSERT_NE(f.manager->existingUpdater(), nullptr);
    // Waits for exactly one request and for the updater to accept a new check, which means the
    // automatic check has finished.
    ASSERT_TRUE(waitUntil([&] { return same.requests == 1 && f.manager->existingUpdater()->canCheck(); },
                          {.timeoutMs = 10000, .runDeferredDeletes = true}));
    QApplication::processEvents();
    EXPECT_TRUE(f.messages->shown.isEmpty());  // an automatic check that finds nothing says nothing
}

// Every window shows the one list of saved profiles: an import in one window's browser appears in
// the other's colour menu at once, and so does a removal.
TEST(WindowManager, WindowsShareTheSavedProfiles) {
    Fixture f;
    MainWindow* first = f.manager->openMainWindow();
    MainWindow* second = f.manager->openMainWindow();
    // Both windows hold the very same profile list object, not copies.
    EXPECT_EQ(&first->outputProfiles(), &second->outputProfiles());
    // The colour menu's entry for the profile imported below.
    const QString entry = QStringLiteral("CMYK · Shared Press");
    EXPECT_EQ(second->formatCard()->colorMenu()->findText(entry), -1);

    first->formatCard()->showProfileBrowser();
    CMYKProfileBrowserView* sheet = first->formatCard()->profileBrowser();
    ASSERT_NE(sheet, nullptr);
    const auto file = f.scratch.path() / "Shared Press.icc";
    // A valid CMYK test profile is written under the name that becomes the entry.
    const auto bytes = ketro::test::makeTestCMYKProfile();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    sheet->model().importProfileFile(file);
    ASSERT_FALSE(sheet->model().error());
    // The second window's menu shows the entry right away, with no event processing in between.
    EXPECT_GE(second->formatCard()->colorMenu()->findText(entry), 0);
    // Importing selects the profile only in the importing window; its ID is "imported." plus the
    // file name, while the other keeps its default.
    EXPECT_EQ(first->viewModel().cmykProfileID(), "imported.Shared Press.icc");
    EXPECT_EQ(second->viewModel().cmykProfileID(), "bundled.swop");

    second->formatCard()->showProfileBrowser();
    CMYKProfileBrowserView* other = second->formatCard()->profileBrowser();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->savedRows().size(), 2U);
    // Removing the second saved row in the other window's browser takes the entry out of the first
    // window's menu and browser at once.
    other->savedRows()[1]->removeButton()->click();
    EXPECT_EQ(first->formatCard()->colorMenu()->findText(entry), -1);
    EXPECT_EQ(sheet->savedRows().size(), 1U);
}

/// `count` files to queue in a window; the held backend never reads them.
std::vector<std::filesystem::path> someFiles(const std::filesystem::path& folder, int count,
                                             const std::string& prefix) {
    // Builds paths only; no file is written, since HeldBackend never reads its sources.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / (prefix + std::to_string(i) + ".jpg"));
    }
    return files;
}

// Closing the last window during a run is Quit: the run stops as Stop does (no further file starts,
// the files in flight see the stop) and the process is told to end only once those files are done.
// A window asked for meanwhile (a second start of the program) is refused.
TEST(WindowManager, ClosingTheLastWindowDuringARunStopsItAndEndsAfterTheFilesInFlight) {
    Fixture f;
    // `finished` is the signal that tells the process to end; the spy counts its emissions.
    QSignalSpy finished(f.manager.get(), &WindowManager::finished);
    MainWindow* window = f.manager->openMainWindow();
    // More files than any machine's workers: files are left to start when the window closes.
    ASSERT_TRUE(addFilesAndWait(window->viewModel(), someFiles(f.scratch.path(), 40, "f")));
    window->viewModel().startConversion();
    // At least one conversion is now blocked inside HeldBackend.
    ASSERT_TRUE(waitUntil([&] { return f.backend->started > 0; }, kWindowWait));
    window->close();
    // Window deletion is deferred, so the list empties only after the event loop has run deletes.
    ASSERT_TRUE(waitUntil([&] { return f.manager->mainWindows().empty(); }, kWindowWait));
    QApplication::processEvents();
    // Once the window is gone, the files already started are the ones in flight; no later start is
    // allowed.
    const int inFlight = f.backend->started;
    EXPECT_EQ(finished.count(), 0) << "the process ended under its files in flight";
    // The run outlives its window: the manager's run keeper still counts it.
    EXPECT_EQ(f.manager->runKeeper().activeRuns(), 1);
    // While shutting down, asking for a new window gives null and adds nothing.
    EXPECT_EQ(f.manager->openMainWindow(), nullptr);
    EXPECT_TRUE(f.manager->mainWindows().empty());

    // Lets every held conversion return; each then finds its cancel flag set.
    f.backend->released = true;
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, kWindowWait));
    EXPECT_EQ(f.backend->finished, inFlight) << "the process was told to end before its files were done";
    EXPECT_EQ(f.backend->started, inFlight) << "files started after the last window closed";
    EXPECT_EQ(f.backend->stoppedWhileHeld, inFlight) << "a file in flight never saw the stop";
}

// A window closed during its run leaves the run going while another window is open; Quit then stops
// it too, and the process ends once its files in flight are done.
TEST(WindowManager, QuitStopsTheRunsOfWindowsClosedBefore) {
    Fixture f;
    QSignalSpy finished(f.manager.get(), &WindowManager::finished);
    MainWindow* closed = f.manager->openMainWindow();
    MainWindow* open = f.manager->openMainWindow();
    ASSERT_TRUE(addFilesAndWait(closed->viewModel(), someFiles(f.scratch.path(), 40, "c")));
    closed->viewModel().startConversion();
    ASSERT_TRUE(waitUntil([&] { return f.backend->started > 0; }, kWindowWait));
    closed->close();
    // Another window is still open, so the closed window's run goes on and no conversion sees a
    // stop yet.
    ASSERT_TRUE(waitUntil([&] { return f.manager->mainWindows().size() == 1; }, kWindowWait));
    QApplication::processEvents();
    EXPECT_EQ(f.manager->runKeeper().activeRuns(), 1);
    EXPECT_EQ(f.backend->stoppedWhileHeld, 0);
    ASSERT_NE(open, nullptr);

    // Closing all windows acts as Quit and stops the run kept from the earlier window as well.
    f.manager->closeAll();
    ASSERT_TRUE(waitUntil([&] { return f.manager->mainWindows().empty(); }, kWindowWait));
    QApplication::processEvents();
    const int inFlight = f.backend->started;
    EXPECT_EQ(finished.count(), 0);
    f.backend->released = true;
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, kWindowWait));
    EXPECT_EQ(f.backend->finished, inFlight);
    EXPECT_EQ(f.backend->started, inFlight);
    EXPECT_EQ(f.backend->stoppedWhileHeld, inFlight);
}

TEST(WindowManager, FinishesWhenTheLastIdleWindowCloses) {
    Fixture f;
    QSignalSpy finished(f.manager.get(), &WindowManager::finished);
    f.manager->openMainWindow();
    f.manager->openMainWindow();
    // Closes one of two idle windows; sending deferred deletes destroys it before `finished` is
    // checked.
    f.manager->mainWindows().front()->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    // Closing the last idle window emits `finished` with no run to wait for.
    f.manager->closeAll();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, kWindowWait));
}

}  // namespace
}  // namespace ketro::testing
