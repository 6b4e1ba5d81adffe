#include <gtest/gtest.h>

#include <QCoreApplication>

// The camera services deliver results through the application's event loop, so every test runs
// with a QCoreApplication on the main thread.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
