#include <gtest/gtest.h>

#include <QCoreApplication>

// The view model defers its format follow-up to the event loop, so every test runs with a
// QCoreApplication on the main thread.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
