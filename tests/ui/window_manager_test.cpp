// The windows under a real window manager: a window manager decides which window becomes active when
// another closes, which the offscreen platform of the other tests never does. The test starts a
// virtual X server and openbox on it and runs the cases of WindowManagerCases in a copy of this
// program on that display (QT_QPA_PLATFORM=xcb), where the window manager takes part.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "presets/preset_store.h"
#include "support/child_process.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_library_list.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// Set in the copy of the program that runs the cases on the window manager's display.
constexpr const char* kOnWindowManager = "KETRO_UI_TESTS_ON_WINDOW_MANAGER";

/// The program `name` found on PATH, or nothing.
std::optional<std::filesystem::path> onPath(const std::string& name) {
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

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A started program, ended (SIGTERM, then waited for) when this goes.
class Started {
  public:
    explicit Started(pid_t pid) : pid_(pid) {}
    ~Started() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            static_cast<void>(waitForChild(pid_));
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    /// Whether it still runs.
    [[nodiscard]] bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    /// Waits up to `limit` for it to end by itself; how it ended, or nothing when it still runs.
    std::optional<ChildEnd> waitFor(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                ChildEnd end;
                end.exited = WIFEXITED(status);
                end.code = end.exited ? WEXITSTATUS(status) : -1;
                end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return end;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_;
};

/// Polls `done` every 50 ms for up to `limit`.
bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY") {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

TEST(WindowManager, WindowsOpenCloseAndHandTheFocusOnAsUnderADesktop) {
    if (qEnvironmentVariableIsSet(kOnWindowManager)) {
        GTEST_SKIP() << "the copy on the window manager's display runs the cases only";
    }
    const std::optional<std::filesystem::path> openbox = onPath("openbox");
    if (!openbox) {
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
    }
    const std::optional<std::filesystem::path> xvfb = onPath("Xvfb");
    const std::optional<std::filesystem::path> xprop = onPath("xprop");
    ASSERT_TRUE(xvfb && xprop) << "Xvfb and xprop come with scripts/install-deps.sh";

    ScratchFolder scratch;
    // The server picks a free display and writes its number to its standard output.
    Started server(startProgram(*xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                {.out = scratch.path() / "display", .err = scratch.path() / "xvfb.log"}));
    ASSERT_GT(server.pid(), 0);
    std::string number;
    ASSERT_TRUE(pollUntil(
        [&] {
            number = readText(scratch.path() / "display");
            return !number.empty() && number.back() == '\n';
        },
        std::chrono::seconds(30)))
        << readText(scratch.path() / "xvfb.log");
    number.pop_back();
    const std::string display = "DISPLAY=:" + number;

    const std::vector<std::string> onDisplay = environmentWith({display});
    Started manager(startProgram(
        *openbox, {"--sm-disable"},
        {.out = scratch.path() / "openbox.out", .err = scratch.path() / "openbox.log"}, onDisplay));
    ASSERT_GT(manager.pid(), 0);
    // Managing once it names itself on the root window.
    ASSERT_TRUE(pollUntil(
        [&] {
            Started query(startProgram(*xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"},
                                       {.out = scratch.path() / "check", .err = "/dev/null"}, onDisplay));
            static_cast<void>(query.waitFor(std::chrono::seconds(10)));
            return readText(scratch.path() / "check").find("window id") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << readText(scratch.path() / "openbox.log");

    Started cases(startProgram(
        "/proc/self/exe", {"--gtest_filter=WindowManagerCases.*"},
        {.out = scratch.path() / "cases.log", .err = scratch.path() / "cases.log"},
        environmentWith({display, "QT_QPA_PLATFORM=xcb", std::string(kOnWindowManager) + "=1"})));
    ASSERT_GT(cases.pid(), 0);
    const std::optional<ChildEnd> end = cases.waitFor(std::chrono::seconds(180));
    ASSERT_TRUE(end.has_value()) << "the cases did not end within 180 s\n"
                                 << readText(scratch.path() / "cases.log");
    EXPECT_TRUE(end->exited && end->code == 0) << readText(scratch.path() / "cases.log");
    EXPECT_TRUE(manager.running()) << readText(scratch.path() / "openbox.log");
}

// The cases, run only on the window manager's display.

const EventLoopWait kWindowWait{.timeoutMs = 10000, .runDeferredDeletes = true};

void turnEvents() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Lets the window manager answer for `ms`: what it does with the activation comes in that time.
void letWindowManagerAnswer(int ms = 600) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString describe(const QWidget* widget) {
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
           QLatin1Char(' ') + widget->windowTitle();
}

class WindowManagerCases : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kOnWindowManager)) {
            GTEST_SKIP() << "runs on the window manager's display (WindowManager.*)";
        }
        MainWindowServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        services.presets = &store;
        window = std::make_unique<MainWindow>(std::move(services));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, kWindowWait));
    }
    void TearDown() override {
        window.reset();
        turnEvents();
    }

    [[nodiscard]] QToolButton* libraryButton() const { return window->presetsView()->libraryButton(); }

    /// Presses Space on `target`, which has the focus in the active window, as the user does:
    /// through the X server (xdotool's XTEST), so that the press carries the server's time. A
    /// window manager that prevents focus stealing activates a new window only when its user time
    /// is no older than the last activation, and a press made inside the toolkit carries no time:
    /// the window that press opens may then stay behind. Without xdotool, a press inside the toolkit.
    static void pressSpaceAsTheUser(QWidget* target) {
        const std::optional<std::filesystem::path> xdotool = onPath("xdotool");
        if (!xdotool || QApplication::activeWindow() != target->window()) {
            QTest::keyClick(target, Qt::Key_Space);
            return;
        }
        Started press(startProgram(*xdotool, {"key", "space"}, {.out = "/dev/null", .err = "/dev/null"}));
        const std::optional<ChildEnd> end = press.waitFor(std::chrono::seconds(10));
        if (!end || !end->exited || end->code != 0) {
            ADD_FAILURE() << "xdotool could not press Space";
            QTest::keyClick(target, Qt::Key_Space);
        }
    }

    PresetLibraryView* openLibrary() {
        libraryButton()->setFocus(Qt::TabFocusReason);
        pressSpaceAsTheUser(libraryButton());
        // A press through the X server arrives with the next turn of events.
        PresetLibraryView* library = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                library = window->presetLibrary();
                return library != nullptr && QApplication::activeWindow() == library;
            },
            kWindowWait))
            << "library: " << describe(library).toStdString()
            << ", active: " << describe(QApplication::activeWindow()).toStdString();
        return library;
    }

    /// The library is open and active, and keeps being so while the window manager answers.
    void expectLibraryStaysActive(PresetLibraryView* library) {
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == library; }, kWindowWait))
            << "active: " << describe(QApplication::activeWindow()).toStdString();
        letWindowManagerAnswer();
        ASSERT_EQ(window->presetLibrary(), library) << "the library closed";
        EXPECT_EQ(QApplication::activeWindow(), library)
            << "active: " << describe(QApplication::activeWindow()).toStdString();
    }

    /// The library has closed and the main window has the focus on "My Presets".
    void expectFocusBackOnTheButton() {
        ASSERT_TRUE(waitUntil([&] { return window->presetLibrary() == nullptr; }, kWindowWait));
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, kWindowWait))
            << "active: " << describe(QApplication::activeWindow()).toStdString();
        letWindowManagerAnswer();
        EXPECT_EQ(QApplication::activeWindow(), window.get());
        EXPECT_EQ(QApplication::focusWidget(), libraryButton())
            << "focus: " << describe(QApplication::focusWidget()).toStdString();
    }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, [](const std::string&) { return true; }};
    std::unique_ptr<MainWindow> window;
};

// The sheet closes by Return (saved) or Escape (nothing saved); either way the library stays open,
// active, with the focus back on what opened the sheet.
TEST_F(WindowManagerCases, TheLibraryStaysOpenWhileItsSheetOpensAndCloses) {
    PresetLibraryView* library = openLibrary();
    ASSERT_NE(library, nullptr);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        library->saveCurrentButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(library->saveCurrentButton(), Qt::Key_Space);
        QPointer<PresetEditorSheet> sheet = library->editorSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }, kWindowWait));
        letWindowManagerAnswer(300);
        ASSERT_EQ(window->presetLibrary(), library) << "the library closed when its sheet opened";
        ASSERT_EQ(QApplication::focusWidget(), sheet->nameField());
        QTest::keyClick(sheet->nameField(), key);
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }, kWindowWait));
        expectLibraryStaysActive(library);
        EXPECT_EQ(QApplication::focusWidget(), library->saveCurrentButton())
            << "focus: " << describe(QApplication::focusWidget()).toStdString();
    }
    EXPECT_EQ(store.presets().size(), 1U);

    // Escape in the library closes it and gives the focus back to the button that opened it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    expectFocusBackOnTheButton();
}

// Applying a preset, or activating another window (what a click outside it does), closes the library.
TEST_F(WindowManagerCases, TheLibraryClosesOnApplyAndWhenAnotherWindowIsActivated) {
    ASSERT_TRUE(store.setPresets({PresetStore::makePreset(window->viewModel(), "Web", "globe")}));
    PresetLibraryView* library = openLibrary();
    ASSERT_NE(library, nullptr);
    library->rowsArea()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(library->rowsArea(), Qt::Key_Down);
    QTest::keyClick(library->rowsArea(), Qt::Key_Return);
    expectFocusBackOnTheButton();

    library = openLibrary();
    ASSERT_NE(library, nullptr);
    // The window manager may let an application's own request for activation wait behind the
    // user's last input; it is asked again until it answers.
    QElapsedTimer asked;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!asked.isValid() || asked.elapsed() > 300) {
                window->activateWindow();
                asked.start();
            }
            return window->presetLibrary() == nullptr;
        },
        kWindowWait));
    letWindowManagerAnswer();
    EXPECT_EQ(QApplication::activeWindow(), window.get());
}

}  // namespace
}  // namespace ketro::testing
