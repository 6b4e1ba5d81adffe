#include <gtest/gtest.h>

#include <csignal>

#include <QCoreApplication>
#include <QTemporaryDir>

// The camera services deliver results through the application's event loop, so every test runs
// with a QCoreApplication on the main thread.
int main(int argc, char** argv) {
    // libgphoto2's PTP/IP driver writes to its sockets with write(): a camera that drops the
    // connection must fail the next call, not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // libgphoto2 keeps its settings (the PTP/IP initiator's GUID) under $HOME: not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
