// What a screen reader is told, counted as Qt sends it: each change once, no name sent again
// unchanged, and the first focus of the "My Presets" list told on its current row. Qt passes its
// accessibility events on only while an assistive technology listens, which the offscreen platform
// never does: the test starts a virtual X server and runs the cases of AccessibleEventCases in a copy
// of this program on it, on a session bus of its own with the accessibility bus switched on.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "support/child_process.h"
#include "ui/add_files_actions.h"
#include "ui/convert_bar.h"
#include "ui/file_list_model.h"
#include "ui/file_list_view.h"
#include "ui/preset_library_list.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// Set in the copy of the program that runs the cases with accessibility on.
constexpr const char* kWithReader = "KETRO_UI_TESTS_WITH_READER";

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Waits up to `limit` for `pid` to end; how it ended, or nothing when it still runs (then killed).
std::optional<ChildEnd> waitOrKill(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ChildEnd end;
            end.exited = WIFEXITED(status);
            end.code = end.exited ? WEXITSTATUS(status) : -1;
            end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    static_cast<void>(waitForChild(pid));
    return std::nullopt;
}

TEST(AccessibleEvents, EachChangeIsToldOnceAsAReaderHearsIt) {
    if (qEnvironmentVariableIsSet(kWithReader)) {
        GTEST_SKIP() << "the copy with accessibility on runs the cases only";
    }
    const std::optional<std::filesystem::path> xvfb = findProgram("Xvfb");
    const std::optional<std::filesystem::path> session = findProgram("dbus-run-session");
    const std::optional<std::filesystem::path> gdbus = findProgram("gdbus");
    if (!xvfb || !session || !gdbus || !std::filesystem::exists("/usr/libexec/at-spi-bus-launcher")) {
        GTEST_SKIP() << "Xvfb, dbus-run-session, gdbus and at-spi2-core come with scripts/install-deps.sh";
    }
    ScratchFolder scratch;
    const pid_t server =
        startProgram(*xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                     {.out = scratch.path() / "display", .err = scratch.path() / "xvfb.log"});
    ASSERT_GT(server, 0);
    struct EndServer {
        pid_t pid;
        ~EndServer() {
            ::kill(pid, SIGTERM);
            static_cast<void>(waitForChild(pid));
        }
    } endServer{server};
    std::string number;
    ASSERT_TRUE(waitUntil(
        [&] {
            number = fileText(scratch.path() / "display");
            return !number.empty() && number.back() == '\n';
        },
        {.timeoutMs = 30000}))
        << fileText(scratch.path() / "xvfb.log");
    number.pop_back();

    const std::filesystem::path runtime = scratch.path() / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" &&
            name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_RUNTIME_DIR") {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(),
                       {"DISPLAY=:" + number, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime.string(),
                        std::string(kWithReader) + "=1"});
    // On the copy's own session bus, the accessibility bus is started and switched on, as a screen
    // reader does, before the copy starts.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path log = scratch.path() / "cases.log";
    const pid_t cases = startProgram(
        *session,
        {"--", "/bin/sh", "-c",
         "\"$0\" call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
         "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null && exec \"$1\" "
         "--gtest_filter='AccessibleEventCases.*'",
         gdbus->string(), self},
        {.out = log, .err = log}, environment);
    ASSERT_GT(cases, 0);
    const std::optional<ChildEnd> end = waitOrKill(cases, std::chrono::seconds(180));
    ASSERT_TRUE(end.has_value()) << "the cases did not end within 180 s\n" << fileText(log);
    EXPECT_TRUE(end->exited && end->code == 0) << fileText(log);
}

// The cases, run only with accessibility on.

struct Told {
    QObject* object;
    QAccessible::Event type;
    int child;
    QString name;
};

std::vector<Told>& toldEvents() {
    static std::vector<Told> events;
    return events;
}

void recordEvent(QAccessibleEvent* event) {
    QAccessibleInterface* accessible = event->accessibleInterface();
    toldEvents().push_back({event->object(), event->type(), event->child(),
                            accessible != nullptr ? accessible->text(QAccessible::Name) : QString()});
}

void turnEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

std::string whoIs(const QObject* object) {
    if (object == nullptr) {
        return "nothing";
    }
    return std::string(object->metaObject()->className()) + " " + object->objectName().toStdString();
}

class AccessibleEventCases : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kWithReader)) {
            GTEST_SKIP() << "runs in a copy of the program with accessibility on";
        }
        // Any accessible object makes the platform's bridge, which then hears the bus is on.
        static_cast<void>(QAccessible::queryAccessibleInterface(qApp));
        ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, {.timeoutMs = 30000}))
            << "accessibility did not come on";
        previous_ = QAccessible::installUpdateHandler(&recordEvent);
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet(kWithReader)) {
            QAccessible::installUpdateHandler(previous_);
        }
        toldEvents().clear();
    }

    /// Starts counting: every accessible name under `root` as it is now is what a change is told
    /// against.
    void startCounting(const QWidget& root) {
        known_.clear();
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
                known_[widget] = accessible->text(QAccessible::Name);
            }
        }
        toldEvents().clear();
    }

    /// Every name change told since startCounting: none may tell the name the object had already.
    void expectNoNameToldUnchanged() {
        std::map<const QObject*, QString> last = known_;
        for (const Told& told : toldEvents()) {
            if (told.type != QAccessible::NameChanged || told.child >= 0) {
                continue;
            }
            const auto known = last.find(told.object);
            if (known != last.end()) {
                EXPECT_NE(told.name.toStdString(), known->second.toStdString())
                    << whoIs(told.object) << " told its unchanged name \"" << told.name.toStdString() << '"';
            }
            last[told.object] = told.name;
        }
    }

    /// How often `object` was told as changed or shown since startCounting.
    static int toldChangedOrShown(const QObject* object) {
        return static_cast<int>(
            std::count_if(toldEvents().begin(), toldEvents().end(), [object](const Told& told) {
                return told.object == object &&
                       (told.type == QAccessible::NameChanged || told.type == QAccessible::ObjectShow);
            }));
    }

    std::map<const QObject*, QString> known_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// A run from start to end: its end is told once (the line appears with its words), and the
// progress line, the recipe, the rows' remove buttons and the rest tell only what changed.
TEST_F(AccessibleEventCases, ARunIsToldOnceAndNothingUnchangedIsToldAgain) {
    auto gate = std::make_shared<GateBackend>();
    WindowFixture f(gate);
    MainWindow& w = *f.window;
    ConvertBar& bar = *w.convertBar();
    f.files->next = {f.scratch.path() / "a.jpg", f.scratch.path() / "b.jpg", f.scratch.path() / "c.jpg"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !w.viewModel().isAddingFiles(); }, kUiWait));
    w.show();
    w.activateWindow();
    // A row is current, as when the list has been reached by keyboard: its remove button follows it.
    w.fileList()->setFocus(Qt::TabFocusReason);
    w.fileList()->setCurrentIndex(w.fileListModel()->index(0));
    turnEventsFor(300);

    startCounting(w);
    bar.convertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting() && gate->started() > 0; }, kUiWait));
    for (int file = 0; file < 3; ++file) {
        gate->openOne();
        turnEventsFor(150);
    }
    ASSERT_TRUE(waitUntil([&] { return !w.viewModel().isConverting(); }, kUiWait));
    turnEventsFor(300);
    EXPECT_EQ(toldChangedOrShown(bar.doneLabel()), 1);
    EXPECT_EQ(toldChangedOrShown(bar.runAnnouncer()), 1);
    expectNoNameToldUnchanged();
}

// A new format, and back, and a watermark change: only the controls whose words changed tell it.
TEST_F(AccessibleEventCases, SettingsChangesTellOnlyWhatChanged) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.viewModel().setIsInspectorPresented(true);
    w.show();
    turnEventsFor(300);

    startCounting(w);
    w.viewModel().setSelectedFormat(OutputFormat::png);
    turnEventsFor(200);
    w.viewModel().setSelectedFormat(OutputFormat::jpeg);
    turnEventsFor(200);
    WatermarkSettings watermark = w.viewModel().watermarkSettings();
    watermark.isEnabled = true;
    w.viewModel().setWatermarkSettings(watermark);
    turnEventsFor(200);
    watermark.opacity = 0.5;
    w.viewModel().setWatermarkSettings(watermark);
    turnEventsFor(200);
    expectNoNameToldUnchanged();
}

// The list of "My Presets" reached by Tab: its first row becomes current, and the row is the last
// focus told, so that a reader says the preset that Return applies.
TEST_F(AccessibleEventCases, TheLibraryListsFirstFocusIsToldOnItsCurrentRow) {
    ScratchFolder scratch;
    UserSettings settings(scratch.path() / "settings.json");
    PresetStore store(settings, [](const std::string&) { return true; });
    MainWindowServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    services.presets = &store;
    MainWindow window(std::move(services));
    std::vector<UserPreset> presets;
    for (const char* name : {"P0", "P1", "P2"}) {
        presets.push_back(PresetStore::makePreset(window.viewModel(), name, "star"));
    }
    ASSERT_TRUE(store.setPresets(presets));
    window.show();
    window.activateWindow();
    turnEventsFor(300);
    window.openPresetLibrary(window.presetsView()->libraryButton());
    ASSERT_TRUE(waitUntil(
        [&] { return window.presetLibrary() != nullptr && window.presetLibrary()->isActiveWindow(); },
        {.timeoutMs = 10000}));
    turnEventsFor(200);
    PresetLibraryList* list = window.presetLibrary()->rowsArea();
    ASSERT_FALSE(list->hasFocus());

    toldEvents().clear();
    list->setFocus(Qt::TabFocusReason);
    turnEventsFor(200);
    ASSERT_EQ(list->currentIndex().row(), 0);
    const auto lastFocus = std::find_if(toldEvents().rbegin(), toldEvents().rend(),
                                        [](const Told& told) { return told.type == QAccessible::Focus; });
    ASSERT_NE(lastFocus, toldEvents().rend());
    EXPECT_EQ(lastFocus->object, list);
    EXPECT_EQ(lastFocus->child, 0);
    EXPECT_EQ(lastFocus->name, QStringLiteral("P0"));
    window.presetLibrary()->close();
    turnEventsFor(100);
}

}  // namespace
}  // namespace ketro::testing
