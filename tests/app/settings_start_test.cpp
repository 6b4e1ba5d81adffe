// The application started as a user starts it, as its own process, on settings files that once
// ended every start or grew with each one.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "support/scratch_folder.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

struct Start {
    /// The program was still running once it had written its settings and a moment had passed.
    bool running = false;
    QString output;
};

/// The settings file as the file system has it: another inode or time once it was written again.
std::pair<ino_t, std::int64_t> fileIdentity(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return {0, 0};
    }
    return {status.st_ino, std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
}

/// Starts the application with settings, data and cache under `home`, waits until it has written its
/// settings file (every start does) and, a second later, ends it.
Start startApplication(const fs::path& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((home / "cache").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A process of its own: no session bus, so nothing forwards it to another instance.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    const fs::path file = home / "config" / "com.ketro.convert" / "settings.json";
    const auto before = fileIdentity(file);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KETRO_APP_PATH), {});
    Start start;
    if (!app.waitForStarted(10000)) {
        return start;
    }
    QElapsedTimer timer;
    timer.start();
    while (app.state() == QProcess::Running && timer.elapsed() < 60000 && fileIdentity(file) == before) {
        app.waitForFinished(50);
    }
    app.waitForFinished(1000);
    start.running = app.state() == QProcess::Running;
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(10000);
    }
    start.output = QString::fromLocal8Bit(app.readAll());
    return start;
}

/// A member nested deep is read and written back as read, so the file stays its size across
/// starts; nested deeper than the program reads, the file is kept aside and the start goes on.
TEST(ApplicationStart, DeeplyNestedSettingsNeitherEndTheStartNorGrow) {
    for (const int depth : {1000, 100000}) {
        SCOPED_TRACE(depth);
        const ScratchFolder home;
        const fs::path file = home / "config" / "com.ketro.convert" / "settings.json";
        const auto levels = static_cast<std::size_t>(depth);
        const std::string original = R"({"cacheRetentionPolicy": "forever", "x": )" +
                                     std::string(levels, '[') + std::string(levels, ']') + "}";
        writeText(file, original);

        const Start first = startApplication(home.path());
        ASSERT_TRUE(first.running) << first.output.toStdString();
        const std::string afterFirst = readText(file);
        const Start second = startApplication(home.path());
        ASSERT_TRUE(second.running) << second.output.toStdString();

        EXPECT_EQ(readText(file), afterFirst);
        EXPECT_LT(afterFirst.size(), original.size() + 200);
        if (depth == 1000) {
            EXPECT_NE(afterFirst.find(R"("cacheRetentionPolicy": "forever")"), std::string::npos);
            EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
        } else {
            EXPECT_EQ(readText(file.string() + ".unreadable"), original);
            EXPECT_FALSE(fs::exists(file.string() + ".unreadable.2"));
        }
    }
}

}  // namespace
}  // namespace ketro::testing
