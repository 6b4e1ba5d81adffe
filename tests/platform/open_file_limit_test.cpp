#include "platform/open_file_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/descriptor_budget.h"

namespace ketro {
namespace {

TEST(OpenFileLimit, SpareDescriptorsAreWhatCanStillBeOpened) {
    const testing::DescriptorBudget budget(20);
    ASSERT_TRUE(budget.ok());
    EXPECT_EQ(spareFileDescriptors(), std::optional<std::size_t>(20));
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(spareFileDescriptors(), std::optional<std::size_t>(19));
    ::close(held);
}

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= 64) {
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    }
    // In a child: the lowered limit must not outlive the test.
    const testing::ChildEnd end = testing::runInChildProcess([] {
        rlimit limit{};
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 2;
        }
        raiseOpenFileLimit();
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        return limit.rlim_cur == hard && limit.rlim_max == hard ? 0 : 1;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
}

}  // namespace
}  // namespace ketro
