#include "ui/deferred_binding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

namespace ketro::testing {
namespace {

// Writes land one event-loop turn later, each on its own, in order, and never while get() is read.
TEST(DeferredBinding, WritesLandOneTurnLaterInOrder) {
    QObject owner;
    int value = 1;
    std::vector<int> writes;
    const DeferredBinding<int> binding(
        &owner, [&] { return value; },
        [&](const int& v) {
            value = v;
            writes.push_back(v);
        });
    binding.set(1);  // the value it already holds: still written
    binding.set(2);
    binding.set(3);
    EXPECT_EQ(binding.get(), 1);
    EXPECT_TRUE(writes.empty());
    QCoreApplication::sendPostedEvents(&owner, QEvent::MetaCall);  // one turn for this object
    EXPECT_EQ(writes, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(binding.get(), 3);
}

TEST(DeferredBinding, DropsWritesWhenTheOwnerIsGone) {
    int value = 0;
    {
        QObject owner;
        applyBindingLater(&owner, [&] { value = 5; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace ketro::testing
