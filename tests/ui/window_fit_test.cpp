// The main window on screens of every size and scale: the rule that fits a window's size and least
// size to the room its screen leaves, the placing of its frame inside the screen, and the window
// itself on small and scaled screens. Each screen is a copy of this program on an offscreen screen
// of that size (the platform's screens are fixed once the application has started).

#include "ui/window_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <fstream>
#include <string>

#include "engine/conversion_view_model.h"
#include "support/child_process.h"
#include "ui/convert_bar.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

struct FitCase {
    const char* name;
    QRect available;
    QMargins frame;
    WindowSizeLimits expected;
};

// Screens in device-independent pixels: a scale of 1.5 on 1920 x 1080 leaves 1280 x 720.
TEST(WindowFit, SizeAndMinimumAreCutToTheRoomTheScreenLeaves) {
    const QSize preferred(1240, 880);
    const QSize minimum(800, 760);
    const QMargins titleBar(1, 22, 1, 1);
    const FitCase cases[] = {
        {"room for both", QRect(0, 0, 1920, 1200), titleBar, {{1240, 880}, {800, 760}}},
        {"exactly the preferred size", QRect(0, 0, 1242, 903), titleBar, {{1240, 880}, {800, 760}}},
        {"one pixel short of it", QRect(0, 0, 1241, 902), titleBar, {{1239, 879}, {800, 760}}},
        {"1366 x 768 laptop", QRect(0, 0, 1366, 768), titleBar, {{1240, 745}, {800, 745}}},
        {"1280 x 720, or 1920 x 1080 at 1.5, or 2560 x 1440 at 2",
         QRect(0, 0, 1280, 720),
         titleBar,
         {{1240, 697}, {800, 697}}},
        {"1600 x 1000 at 1.25", QRect(0, 0, 1280, 800), titleBar, {{1240, 777}, {800, 760}}},
        {"1600 x 1000 at 1.5", QRect(0, 0, 1066, 666), titleBar, {{1064, 643}, {800, 643}}},
        {"narrower than the minimum", QRect(0, 0, 640, 1024), titleBar, {{638, 880}, {638, 760}}},
        {"a panel above and a dock at the left",
         QRect(64, 32, 1302, 736),
         titleBar,
         {{1240, 713}, {800, 713}}},
        {"no frame", QRect(0, 0, 1366, 768), QMargins(), {{1240, 768}, {800, 760}}},
        {"a frame larger than the screen", QRect(0, 0, 100, 100), QMargins(80, 80, 80, 80), {{1, 1}, {1, 1}}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(fitWindowToScreen(c.available, c.frame, preferred, minimum), c.expected) << c.name;
    }
}

struct PlaceCase {
    const char* name;
    QRect frame;
    QPoint expected;
};

TEST(WindowFit, TheFrameIsMovedInsideTheFreeArea) {
    // A panel of 32 pixels above a 1366 x 768 screen.
    const QRect available(0, 32, 1366, 736);
    const PlaceCase cases[] = {
        {"inside", QRect(100, 100, 800, 600), QPoint(100, 100)},
        {"touching every edge", QRect(0, 32, 1366, 736), QPoint(0, 32)},
        {"past the right edge", QRect(900, 100, 800, 600), QPoint(566, 100)},
        {"past the bottom edge", QRect(100, 400, 800, 600), QPoint(100, 168)},
        {"under the panel", QRect(100, 0, 800, 600), QPoint(100, 32)},
        {"left of the screen", QRect(-50, 100, 800, 600), QPoint(0, 100)},
        {"larger than the area", QRect(300, 300, 1500, 900), QPoint(0, 32)},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(frameTopLeftInside(available, c.frame), c.expected) << c.name;
    }
}

/// Set in the copy of the program that opens the window on a screen of its own.
constexpr const char* kOnScreen = "KETRO_UI_TESTS_ON_SCREEN";

std::string logText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ScreenCase {
    int width;
    int height;
    const char* scale;
};

// On laptop screens and scaled ones, the window opens inside the screen with the convert bar in
// view, and the inspector opens inside it too.
TEST(WindowFit, TheWindowFitsSmallAndScaledScreens) {
    if (qEnvironmentVariableIsSet(kOnScreen)) {
        GTEST_SKIP() << "the copy on its own screen runs the case only";
    }
    const ScreenCase screens[] = {
        {1366, 768, "1"},  {1280, 720, "1"},     {1920, 1080, "1.5"},
        {2560, 1440, "2"}, {1600, 1000, "1.25"}, {1600, 1000, "1.5"},
    };
    ScratchFolder scratch;
    for (const ScreenCase& screen : screens) {
        const std::string name =
            std::to_string(screen.width) + "x" + std::to_string(screen.height) + "@" + screen.scale;
        const std::filesystem::path config = scratch.path() / (name + ".json");
        std::ofstream(config) << R"({"screens": [{"name": "", "x": 0, "y": 0, "width": )" << screen.width
                              << R"(, "height": )" << screen.height << "}]}";
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("QT_SCALE_FACTOR=")) {
                environment.push_back(text);
            }
        }
        environment.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + config.string());
        environment.push_back(std::string("QT_SCALE_FACTOR=") + screen.scale);
        environment.push_back(std::string(kOnScreen) + "=1");
        const std::filesystem::path log = scratch.path() / (name + ".log");
        const pid_t copy = startProgram("/proc/self/exe", {"--gtest_filter=WindowOnItsScreen.*"},
                                        {.out = log, .err = log}, environment);
        ASSERT_GT(copy, 0);
        const ChildEnd end = waitForChild(copy);
        EXPECT_TRUE(end.exited && end.code == 0) << name << "\n" << logText(log);
    }
}

// Run only in the copies above.
TEST(WindowOnItsScreen, OpensInsideWithTheConvertBarInView) {
    if (!qEnvironmentVariableIsSet(kOnScreen)) {
        GTEST_SKIP() << "runs in a copy of the program on a screen of its own";
    }
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }, kUiWait));
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
    }
    const QRect available = w.screen()->availableGeometry();
    const auto inView = [&](const QWidget* part) {
        const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
        return part->isVisible() && !part->size().isEmpty() && available.contains(onScreen) &&
               w.rect().contains(QRect(part->mapTo(&w, QPoint(0, 0)), part->size()));
    };
    const auto describe = [&] {
        QString text;
        QDebug(&text) << "available" << available << "frame" << w.frameGeometry() << "geometry"
                      << w.geometry() << "minimum" << w.minimumSize() << "content minimum"
                      << w.minimumSizeHint();
        return text.toStdString();
    };
    EXPECT_TRUE(available.contains(w.frameGeometry())) << describe();
    EXPECT_LE(w.minimumHeight(), available.height()) << describe();
    // The content never asks for more than the window has: nothing is squeezed below its least size.
    EXPECT_GE(w.height(), w.minimumSizeHint().height()) << describe();
    EXPECT_TRUE(inView(w.convertBar())) << describe();
    EXPECT_TRUE(inView(w.convertBar()->convertButton())) << describe();
    // Where the screen has the room, the window opens at its own size.
    if (available.width() >= MainWindow::kDefaultSize.width() + 10 &&
        available.height() >= MainWindow::kDefaultSize.height() + 40) {
        EXPECT_EQ(w.size(), MainWindow::kDefaultSize) << describe();
    }

    w.viewModel().setIsInspectorPresented(true);
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(available.contains(w.frameGeometry())) << "with the inspector: " << describe();
    EXPECT_TRUE(inView(w.inspectorPane())) << describe();
    EXPECT_TRUE(inView(w.convertBar()->convertButton())) << describe();
}

}  // namespace
}  // namespace ketro::testing
