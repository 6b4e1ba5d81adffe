// The application's command line: files given to it ("Open With") and the answers it gives
// without a display.

#include "app/start_arguments.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/conversion_view_model.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"
#include "ui/main_window.h"
#include "window_manager_fixture.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

TEST(StartArguments, FilesAreTheArgumentsThatAreNoOptionsMadeAbsolute) {
    std::vector<std::string> arguments{"ketroconvert", "a.jpg",    "-x", "/photos/b.png",
                                       "--",           "-odd.jpg", "--"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    const QString here = QString::fromStdString(fs::current_path().string());
    EXPECT_EQ(startLocations(static_cast<int>(argv.size()), argv.data()),
              (QStringList{here + "/a.jpg", "/photos/b.png", here + "/-odd.jpg", here + "/--"}));
    EXPECT_EQ(startRequest(static_cast<int>(argv.size()), argv.data()), StartRequest::run);
}

TEST(StartArguments, GivenFilesGoIntoTheListByTheDropRule) {
    WindowManagerFixture f;
    const fs::path folder = f.scratch.path() / "given";
    writeText(folder / "a.jpg", "x");
    writeText(folder / "B.CR3", "x");
    writeText(folder / "notes.txt", "x");
    writeText(folder / "trip" / "c.png", "x");
    MainWindow* window = f.manager->openMainWindow();
    ASSERT_NE(window, nullptr);
    const auto given = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    addStartLocations(*window,
                      {given("a.jpg"), given("notes.txt"), given("B.CR3"), given("trip"), given("gone.txt")});
    ConversionViewModel& model = window->viewModel();
    ASSERT_TRUE(
        waitUntil([&] { return model.items().size() == 3 && !model.isAddingFiles(); }, {.timeoutMs = 60000}))
        << model.items().size();
    std::set<fs::path> queued;
    for (const ConversionItem& item : model.items()) {
        queued.insert(item.sourceURL());
    }
    EXPECT_EQ(queued, (std::set<fs::path>{folder / "a.jpg", folder / "B.CR3", folder / "trip" / "c.png"}));
}

struct NoDisplayCase {
    QStringList arguments;
    int status;
    QString out;
    QString err;
};

TEST(StartArguments, WithoutADisplayHelpAndVersionAnswerAndAStartSaysWhyItEnds) {
    const NoDisplayCase cases[] = {
        {{QStringLiteral("--help")}, 0, QString::fromUtf8(applicationUsageText().data()), {}},
        {{QStringLiteral("photo.jpg"), QStringLiteral("--version")},
         0,
         QStringLiteral("ketroconvert " KETRO_VERSION "\n"),
         {}},
        {{},
         1,
         {},
         QStringLiteral(
             "ketroconvert: no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)\n")},
        {{QStringLiteral("photo.jpg")},
         1,
         {},
         QStringLiteral(
             "ketroconvert: no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)\n")},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
        environment.remove(QString::fromLatin1(name));
    }
    for (const NoDisplayCase& expected : cases) {
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(KETRO_APP_PATH), expected.arguments);
        ASSERT_TRUE(app.waitForFinished(30000)) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitCode(), expected.status) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(QString::fromUtf8(app.readAllStandardOutput()), expected.out);
        EXPECT_EQ(QString::fromUtf8(app.readAllStandardError()), expected.err);
    }
}

}  // namespace
}  // namespace ketro::testing
