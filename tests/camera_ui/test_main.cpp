#include <gtest/gtest.h>

#include <csignal>

#include <QApplication>
#include <QTemporaryDir>

// Widget tests run offscreen with their own XDG folders, so they never touch the user's settings.
int main(int argc, char** argv) {
    // libgphoto2's PTP/IP driver writes to its sockets with write(): a camera that drops the
    // connection must fail the next call, not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    }
    // libgphoto2 keeps its settings (the PTP/IP initiator's GUID) under $HOME.
    qputenv("HOME", home.path().toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
