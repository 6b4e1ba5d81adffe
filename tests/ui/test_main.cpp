#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// Widget tests run offscreen, on one screen of a desktop's size (the platform's own is 800 x 800,
// smaller than the main window), with their own XDG folders, so they never touch the user's
// settings.
int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString screens = home.filePath(QStringLiteral("screens.json"));
        QFile config(screens);
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "", "x": 0, "y": 0, "width": 1920, "height": 1200}]})");
            config.close();
        }
        qputenv("QT_QPA_PLATFORM", (QStringLiteral("offscreen:configfile=") + screens).toUtf8());
    }
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
