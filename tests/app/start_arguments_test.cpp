// The application's command line: files given to it ("Open With") and the answers it gives
// without a display.

#include "app/start_arguments.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "engine/conversion_view_model.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"
#include "ui/main_window.h"
#include "window_manager_fixture.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

// The program name in argv[0] is skipped, "-x" is dropped as an option, and the first "--" ends
// option parsing, so "-odd.jpg" and the second "--" count as files. Relative names are joined to
// the current directory, so "a.jpg" becomes here + "/a.jpg", while "/photos/b.png" stays as it is.
TEST(StartArguments, FilesAreTheArgumentsThatAreNoOptionsMadeAbsolute) {
    std::vector<std::string> arguments{"ketroconvert", "a.jpg",    "-x", "/photos/b.png",
                                       "--",           "-odd.jpg", "--"};
    // The pointers point into the strings of arguments, so that vector must not grow or be
    // destroyed while argv is in use.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // This is the base that relative arguments are resolved against, so it must be read in the
    // same process and directory as the call.
    const QString here = QString::fromStdString(fs::current_path().string());
    EXPECT_EQ(startLocations(static_cast<int>(argv.size()), argv.data()),
              (QStringList{here + "/a.jpg", "/photos/b.png", here + "/-odd.jpg", here + "/--"}));
    // An option that is not known, such as -x, still leaves the request as run rather than turning
    // the start into help, version or an error.
    EXPECT_EQ(startRequest(static_cast<int>(argv.size()), argv.data()), StartRequest::run);
}

// Of the seven paths given, only three rows are expected: a.jpg; B.CR3, whose extension in
// capitals still counts as an image; and trip/c.png, found by going into the folder. notes.txt is
// not an image, and gone.txt, missing.jpg and dangling.jpg cannot be read.
TEST(StartArguments, GivenFilesGoIntoTheListByTheDropRule) {
    WindowManagerFixture f;
    const fs::path folder = f.scratch.path() / "given";
    writeText(folder / "a.jpg", "x");
    writeText(folder / "B.CR3", "x");
    writeText(folder / "notes.txt", "x");
    writeText(folder / "trip" / "c.png", "x");
    // The window owns the view model that the given files are added to, so the test stops here if
    // no window opens.
    MainWindow* window = f.manager->openMainWindow();
    ASSERT_NE(window, nullptr);
    const auto given = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    // The link points at moved.jpg, which is never written, so the name exists in the folder but
    // cannot be opened.
    fs::create_symlink(folder / "moved.jpg", folder / "dangling.jpg");
    // Neither a missing file of an image type nor a link to nothing is listed: they would only fail
    // at Convert.
    addStartLocations(*window, {given("a.jpg"), given("notes.txt"), given("B.CR3"), given("trip"),
                                given("gone.txt"), given("missing.jpg"), given("dangling.jpg")});
    ConversionViewModel& model = window->viewModel();
    // Files are added asynchronously, so the wait needs both the count and the end of adding; the
    // failure message prints the count that was reached.
    ASSERT_TRUE(
        waitUntil([&] { return model.items().size() == 3 && !model.isAddingFiles(); }, {.timeoutMs = 60000}))
        << model.items().size();
    // Compared as a set because the order in which the folder's contents are listed is not fixed.
    std::set<fs::path> queued;
    for (const ConversionItem& item : model.items()) {
        queued.insert(item.sourceURL());
    }
    EXPECT_EQ(queued, (std::set<fs::path>{folder / "a.jpg", folder / "B.CR3", folder / "trip" / "c.png"}));
    // A later call's rows come after this one's: had the missing ones been listed, they would be
    // there by now.
    addStartLocations(*window, {given("a.jpg")});
    ASSERT_TRUE(waitUntil([&] { return !model.isAddingFiles(); }, {.timeoutMs = 60000}));
    EXPECT_EQ(model.items().size(), 3u);
}

// A file and a folder that exist give no line. Each of the other three gives "ketroconvert: cannot
// open <path>: " plus the ENOENT text. The newline inside "two\nlines.jpg" is written as \x0a, so
// the name does not split the message over two lines.
TEST(StartArguments, EachPathThatCannotBeReadIsNamedOnALineOfItsOwn) {
    ScratchFolder scratch;
    writeText(scratch / "a.jpg", "x");
    fs::create_directories(scratch / "trip");
    fs::create_symlink(scratch / "moved.jpg", scratch / "dangling.jpg");
    const auto at = [&](const std::string& name) {
        return QString::fromStdString((scratch / name).string());
    };
    // The text comes from strerror so that it matches the C library's wording in this process,
    // whatever that wording is.
    const std::string missing = std::string(": ") + std::strerror(ENOENT) + "\n";
    const std::string prefix = "ketroconvert: cannot open " + scratch.path().string();
    EXPECT_EQ(unreadableLocationLines(
                  {at("a.jpg"), at("trip"), at("missing.jpg"), at("dangling.jpg"), at("two\nlines.jpg")}),
              prefix + "/missing.jpg" + missing + prefix + "/dangling.jpg" + missing + prefix +
                  "/two\\x0alines.jpg" + missing);
    // When every path can be read, the result is the empty string rather than a blank line.
    EXPECT_EQ(unreadableLocationLines({at("a.jpg"), at("trip")}), "");
}

/// The environment of a child start: the suite's own, with the display variables removed.
QProcessEnvironment startEnvironment() {
    // The runtime folder and session type are removed as well, so each child start sees only the
    // display variables that its test row sets.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                             "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // LC_ALL=C keeps messages from the C library in their untranslated form, such as the literal
    // "No such file or directory" checked below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

// The defaults (status -1, crashed) are what a timed-out start returns, so a hang fails both the
// status check and the crash check.
struct Finished {
    int status = -1;
    bool crashed = true;
    QString err;
};

/// Runs the built application to its end, turning the event loop meanwhile (the process may call
/// this one over the bus).
Finished runStart(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KETRO_APP_PATH), arguments);
    Finished finished;
    // When the process is still running after 60 s, it is killed and reaped before app goes out of
    // scope, and the failing defaults are returned.
    if (!waitUntil([&] { return app.state() == QProcess::NotRunning; }, {.timeoutMs = 60000})) {
        app.kill();
        app.waitForFinished(5000);
        return finished;
    }
    finished.status = app.exitCode();
    finished.crashed = app.exitStatus() != QProcess::NormalExit;
    // Standard error is read only after the exit, so it holds everything the start wrote.
    finished.err = QString::fromUtf8(app.readAllStandardError());
    return finished;
}

/// A socket file that nothing listens on any more (a compositor that has gone away).
void leaveStaleSocket(const fs::path& path) {
    // bind creates the socket file, and closing without unlinking leaves that file behind with no
    // listener, so a later connect to it is refused.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the last byte of sun_path as the terminating null, because at most
    // size - 1 bytes are copied.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket);
}

// Every row starts the application with no listening display and expects a normal exit with status
// 1 and exactly this one line on standard error. For example, WAYLAND_DISPLAY=wayland-9 with a
// runtime folder and no DISPLAY gives "cannot connect to the Wayland display wayland-9; DISPLAY is
// not set".
TEST(StartArguments, ADisplayThatCannotBeOpenedEndsTheStartWithOneLineAndStatusOne) {
    ScratchFolder scratch;
    const fs::path runtime = scratch / "runtime";
    fs::create_directories(runtime);
    // The stale socket lives in the runtime folder, so the rows that name wayland-stale reach a
    // file that exists but refuses connections.
    leaveStaleSocket(runtime / "wayland-stale");
    // A socket that answers, in a runtime folder of its own, which an empty WAYLAND_DISPLAY must not
    // be taken to name.
    const fs::path answering = scratch / "answering";
    fs::create_directories(answering);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (answering / "wayland-0").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Because this socket listens, a connect to answering/wayland-0 would succeed, which makes the
    // empty-variable row fail if the empty value were read as wayland-0.
    ASSERT_EQ(::listen(listening, 8), 0);
    const QString runtimeDir = QString::fromStdString(runtime.string());
    const QString noOne = QStringLiteral("ketroconvert: no display could be opened: ");
    struct Case {
        std::vector<std::pair<const char*, QString>> variables;
        QStringList arguments;
        QString line;
    };
    // Every row that sets DISPLAY to this value expects the X connection to fail.
    const QString deadX = QStringLiteral(":65000");
    // Rows that force a platform report only that platform: with QT_QPA_PLATFORM=xcb the Wayland
    // variable is not mentioned. With XDG_SESSION_TYPE=wayland and no WAYLAND_DISPLAY, the socket
    // name wayland-0 is assumed. An absolute WAYLAND_DISPLAY is reported as the full path.
    const Case cases[] = {
        {{{"DISPLAY", deadX}}, {}, noOne + "cannot connect to the X display :65000\n"},
        {{{"DISPLAY", deadX}, {"QT_QPA_PLATFORM", QStringLiteral("xcb")}, {"WAYLAND_DISPLAY", "wayland-9"}},
         {QStringLiteral("photo.jpg")},
         noOne + "cannot connect to the X display :65000\n"},
        // Wayland first, then X11, as the toolkit would try them.
        {{{"WAYLAND_DISPLAY", QStringLiteral("wayland-9")}, {"XDG_RUNTIME_DIR", runtimeDir}},
         {},
         noOne + "cannot connect to the Wayland display wayland-9; DISPLAY is not set\n"},
        {{{"WAYLAND_DISPLAY", QStringLiteral("wayland-9")}},
         {},
         noOne + "cannot connect to the Wayland display wayland-9 (XDG_RUNTIME_DIR is not set); DISPLAY is "
                 "not set\n"},
        {{{"WAYLAND_DISPLAY", QStringLiteral("wayland-stale")},
          {"XDG_RUNTIME_DIR", runtimeDir},
          {"DISPLAY", deadX}},
         {},
         noOne +
             "cannot connect to the Wayland display wayland-stale; cannot connect to the X display :65000\n"},
        {{{"XDG_SESSION_TYPE", QStringLiteral("wayland")},
          {"XDG_RUNTIME_DIR", runtimeDir},
          {"DISPLAY", deadX}},
         {},
         noOne + "cannot connect to the Wayland display wayland-0; cannot connect to the X display :65000\n"},
        {{{"QT_QPA_PLATFORM", QStringLiteral("wayland")},
          {"WAYLAND_DISPLAY", QString::fromStdString((runtime / "wayland-stale").string())},
          {"DISPLAY", deadX}},
         {},
         noOne + "cannot connect to the Wayland display " + runtimeDir + "/wayland-stale\n"},
        // Set but empty names no socket (not "wayland-0", which that runtime folder holds).
        {{{"QT_QPA_PLATFORM", QStringLiteral("wayland")},
          {"WAYLAND_DISPLAY", QString()},
          {"XDG_RUNTIME_DIR", QString::fromStdString(answering.string())},
          {"DISPLAY", deadX}},
         {},
         noOne + "cannot connect to the Wayland display (WAYLAND_DISPLAY is empty)\n"},
        // The argument outranks the variable, as it does for the toolkit.
        {{{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}, {"DISPLAY", deadX}},
         {QStringLiteral("-platform"), QStringLiteral("xcb")},
         noOne + "cannot connect to the X display :65000\n"},
        {{{"QT_QPA_PLATFORM", QStringLiteral("wayland")}, {"XDG_RUNTIME_DIR", runtimeDir}},
         {},
         QStringLiteral(
             "ketroconvert: no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)\n")},
    };
    for (const Case& row : cases) {
        // Each row starts from a fresh environment, so variables set by one row do not carry over
        // into the next.
        QProcessEnvironment environment = startEnvironment();
        QString described;
        for (const auto& [name, value] : row.variables) {
            environment.insert(QString::fromLatin1(name), value);
            // described lists the row's variables and arguments, for example "DISPLAY=:65000 ", so
            // a failure names the row it came from.
            described += QString::fromLatin1(name) + "=" + value + " ";
        }
        described += row.arguments.join(' ');
        const Finished finished = runStart(row.arguments, environment);
        EXPECT_FALSE(finished.crashed) << described.toStdString();
        EXPECT_EQ(finished.status, 1) << described.toStdString();
        EXPECT_EQ(finished.err, row.line) << described.toStdString();
    }
    ::close(listening);
}

/// A private headless Wayland compositor, for as long as this lives.
class HeadlessCompositor {
  public:
    // weston is started with its headless backend and the socket name wayland-test in the given
    // runtime folder. ready_ is true only if the process started, then either the socket file
    // appeared or the process stopped within 30 s, and it is still running at the end.
    explicit HeadlessCompositor(const fs::path& runtime) {
        QProcessEnvironment environment = startEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        // The log goes into the runtime folder so that a test can print it when the compositor is
        // not ready.
        process_.setStandardErrorFile(QString::fromStdString((runtime / "weston.log").string()));
        process_.start(
            QStringLiteral("weston"),
            {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-test"),
             QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        // The wait also ends when weston exits, so a compositor that fails does not cost the full
        // 30 s; the final state check turns that exit into not ready.
        ready_ =
            process_.waitForStarted(30000) &&
            waitUntil(
                [&] { return fs::exists(runtime / "wayland-test") || process_.state() != QProcess::Running; },
                {.timeoutMs = 30000}) &&
            process_.state() == QProcess::Running;
    }
    // A polite stop is tried for 10 s before kill, and the kill is waited on so the process is
    // reaped before process_ is destroyed.
    ~HeadlessCompositor() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Copying is deleted so that exactly one object starts and stops the compositor process.
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }

  private:
    QProcess process_;
    bool ready_ = false;
};

// A start given to the running process: the toolkit has started on the display chosen, and the
// start ends once the running process has taken its files.
TEST(StartArguments, AStartOnAWaylandCompositorNamesItsMissingFileAndHandsItsFilesOn) {
    // A named connection of its own, removed only after the block, once the SingleInstance and spy
    // inside it have been destroyed.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("running"));
    ASSERT_TRUE(bus.isConnected());
    {
        SingleInstance running(bus);
        // This process takes the session first, so every child start below must forward its files
        // here instead of opening its own window.
        ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
        QSignalSpy requests(&running, &SingleInstance::newWindowRequested);

        ScratchFolder scratch;
        const fs::path runtime = scratch / "runtime";
        fs::create_directories(runtime);
        // Mode 0700, the mode the toolkit expects of a runtime folder, so the child's standard
        // error holds only the line this test expects.
        fs::permissions(runtime, fs::perms::owner_all);
        HeadlessCompositor compositor(runtime);
        ASSERT_TRUE(compositor.ready()) << readText(runtime / "weston.log");
        writeText(scratch / "a.jpg", "x");
        const QString present = QString::fromStdString((scratch / "a.jpg").string());
        const QString missing = QString::fromStdString((scratch / "missing.jpg").string());

        struct Case {
            std::vector<std::pair<const char*, QString>> variables;
        };
        const QString runtimeDir = QString::fromStdString(runtime.string());
        const Case cases[] = {
            // The toolkit's own choice (Wayland where WAYLAND_DISPLAY is set), with a dead X display
            // that must not be tried.
            {{{"WAYLAND_DISPLAY", QStringLiteral("wayland-test")},
              {"XDG_RUNTIME_DIR", runtimeDir},
              {"DISPLAY", QStringLiteral(":65000")}}},
            // X11 asked for first and unreachable: the Wayland entry after it opens, with no word
            // from the toolkit about the entry it skipped.
            {{{"QT_QPA_PLATFORM", QStringLiteral("xcb;wayland")},
              {"WAYLAND_DISPLAY", QStringLiteral("wayland-test")},
              {"XDG_RUNTIME_DIR", runtimeDir},
              {"DISPLAY", QStringLiteral(":65000")}}},
        };
        for (const Case& row : cases) {
            QProcessEnvironment environment = startEnvironment();
            for (const auto& [name, value] : row.variables) {
                environment.insert(QString::fromLatin1(name), value);
            }
            // The spy is cleared for each row, so the count of 1 belongs to this row's start
            // alone.
            requests.clear();
            const Finished finished = runStart({present, missing}, environment);
            EXPECT_FALSE(finished.crashed);
            // A start that hands its files on ends with status 0, even though one of its files was
            // missing.
            EXPECT_EQ(finished.status, 0);
            // The missing file is named on the terminal of the start it was given to.
            EXPECT_EQ(finished.err, "ketroconvert: cannot open " + missing + ": No such file or directory\n");
            ASSERT_EQ(requests.count(), 1);
            // The running process lists only what it can read (addStartLocations).
            EXPECT_EQ(requests.at(0).at(0).toStringList(), (QStringList{present, missing}));
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("running"));
}

/// The output of `program` with `arguments`, or empty after 30 s.
QString outputOf(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Blocking here is enough because xdotool and xprop do not call back into this process; an
    // empty result lets the caller's wait try again.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Docks and task bars on X11 pair a window with its launcher by the class of its WM_CLASS, which
// the desktop entry names as StartupWMClass.
TEST(StartArguments, TheWindowsClassIsTheOneTheDesktopEntryNames) {
    const QString entry = QString::fromStdString(readText(KETRO_DESKTOP_ENTRY_PATH));
    // The leading newline matches the key only at the start of a line, not inside another key that
    // ends with the same text.
    const qsizetype at = entry.indexOf(QStringLiteral("\nStartupWMClass="));
    ASSERT_GE(at, 0) << entry.toStdString();
    // 16 is the length of "\nStartupWMClass=". If no newline follows the value, indexOf gives -1,
    // the length becomes negative, and mid then returns the rest of the entry.
    const QString named = entry.mid(at + 16, entry.indexOf(QLatin1Char('\n'), at + 1) - at - 16);

    // The server picks a free display and writes its number on its standard output.
    QProcess server;
    // -displayfd 1 makes the server choose a free display and write its number to standard output.
    // -nolisten tcp keeps it on a local socket only.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(30000));
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, {.timeoutMs = 30000}));
    QProcessEnvironment environment = startEnvironment();
    // The line holds only the number, so ":" is put in front of it to form the DISPLAY value.
    environment.insert(QStringLiteral("DISPLAY"),
                       QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed()));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KETRO_APP_PATH), QStringList());
    ASSERT_TRUE(app.waitForStarted(30000));
    QString windows;
    // xdotool is polled until it finds any window of the application's process, or until the
    // application exits, which would otherwise leave the wait running for 60 s.
    EXPECT_TRUE(waitUntil(
        [&] {
            windows = outputOf(
                QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(app.processId())},
                environment);
            return !windows.isEmpty() || app.state() != QProcess::Running;
        },
        {.timeoutMs = 60000}))
        << app.readAllStandardError().toStdString();
    const QStringList ids = windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(ids.isEmpty()) << app.readAllStandardError().toStdString();
    // The second string in the WM_CLASS value is the class, so its quoted ending must equal the
    // class named in the desktop entry.
    for (const QString& id : ids) {
        // WM_CLASS(STRING) = "ketroconvert", "<class>"
        const QString line = outputOf(QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}, environment)
                                 .trimmed();
        EXPECT_TRUE(line.endsWith(", \"" + named + "\"")) << line.toStdString();
    }
    // The application and the server are stopped after the checks, so the display is not left
    // running for later tests.
    app.terminate();
    app.waitForFinished(10000);
    server.terminate();
    server.waitForFinished(10000);
}

struct NoDisplayCase {
    QStringList arguments;
    int status;
    QString out;
    QString err;
};

// --help and --version answer on standard output with status 0 even with no display, and --version
// wins over a file given before it. A start with or without a file ends with status 1 and the
// no-display line.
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
    // The bus address is removed as well, so these starts can reach neither a display nor the
    // suite's private session bus.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
        environment.remove(QString::fromLatin1(name));
    }
    for (const NoDisplayCase& expected : cases) {
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(KETRO_APP_PATH), expected.arguments);
        // Blocking here is enough because, without a bus address, these starts cannot call back
        // into this process.
        ASSERT_TRUE(app.waitForFinished(30000)) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitCode(), expected.status) << expected.arguments.join(' ').toStdString();
        EXPECT_EQ(QString::fromUtf8(app.readAllStandardOutput()), expected.out);
        EXPECT_EQ(QString::fromUtf8(app.readAllStandardError()), expected.err);
    }
}

}  // namespace
}  // namespace ketro::testing
