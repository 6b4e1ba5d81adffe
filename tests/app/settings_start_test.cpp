// The application started as a user starts it, as its own process, on settings files that once
// ended every start or grew with each one.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/private_temporary_name.h"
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
    // Written: there again (a file kept aside is removed before the new one is written) and another.
    const auto written = [&] {
        const auto now = fileIdentity(file);
        return now != before && now != std::pair<ino_t, std::int64_t>{0, 0};
    };
    while (app.state() == QProcess::Running && timer.elapsed() < 60000 && !written()) {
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

/// Sets the time `path` was last written to two days ago.
void writtenTwoDaysAgo(const fs::path& path) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A start sweeps the temporaries that a killed earlier process left in the program's own folders
// (a settings write cut short), and nothing else: no younger one, no other name. It writes its
// settings through a link in the settings file's place that leads to no file yet, and keeps the
// link.
TEST(ApplicationStart, SweepsOnlyItsOwnLeftTemporariesAndWritesThroughASettingsLink) {
    const ScratchFolder home;
    const fs::path config = home / "config" / "com.ketro.convert";
    const std::vector<fs::path> abandoned{
        config / newPrivateTemporaryName("tmp"),
        home / "data" / "com.ketro.convert" / newPrivateTemporaryName("tmp"),
        home / "data" / "com.ketro.convert" / "CMYKProfiles" / newPrivateTemporaryName("tmp"),
        home / "cache" / "com.ketro.convert" / newPrivateTemporaryName("tmp"),
    };
    const fs::path recent = config / newPrivateTemporaryName("tmp");
    const fs::path otherName = config / newPrivateTemporaryName("png");
    for (const fs::path& path : abandoned) {
        writeText(path, R"({"cmykProfileID": "bundled.swop"})");
        writtenTwoDaysAgo(path);
    }
    writeText(recent, "{}");
    writeText(otherName, "{}");
    writtenTwoDaysAgo(otherName);
    fs::create_directories(home / "dotfiles");
    fs::create_symlink(home / "dotfiles" / "settings.json", config / "settings.json");

    const Start start = startApplication(home.path());
    ASSERT_TRUE(start.running) << start.output.toStdString();

    for (const fs::path& path : abandoned) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(otherName));
    EXPECT_TRUE(fs::is_symlink(config / "settings.json"));
    EXPECT_EQ(readText(home / "dotfiles" / "settings.json").front(), '{');
}

}  // namespace
}  // namespace ketro::testing
