#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>

namespace ketro::testing {
namespace {

// The second launch in a session asks the first for a window and must exit; once the first has
// gone, the next launch owns the session.
TEST(SingleInstance, SecondLaunchForwardsToTheFirst) {
    QDBusConnection firstBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
    ASSERT_TRUE(firstBus.isConnected()) << "the suite runs inside dbus-run-session";
    QDBusConnection secondBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    auto first = std::make_unique<SingleInstance>(firstBus);
    QSignalSpy requests(first.get(), &SingleInstance::newWindowRequested);
    ASSERT_EQ(first->claim(), SingleInstance::Claim::primary);

    SingleInstance second(secondBus);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::forwarded);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toStringList(), QStringList());
    // Files given to a later launch reach the first with the request.
    SingleInstance withFiles(secondBus);
    const QStringList files{QStringLiteral("/photos/a b.jpg"), QStringLiteral("/photos/trip")};
    EXPECT_EQ(withFiles.claim(5000, files), SingleInstance::Claim::forwarded);
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(1).at(0).toStringList(), files);

    first.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection thirdBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("third"));
    SingleInstance third(thirdBus);
    EXPECT_EQ(third.claim(), SingleInstance::Claim::primary);
}

TEST(SingleInstance, NoBusRunsStandalone) {
    SingleInstance instance(QDBusConnection(QStringLiteral("not connected")));
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::standalone);
}

}  // namespace
}  // namespace ketro::testing
