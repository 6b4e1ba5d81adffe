#include "platform/open_file_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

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

// Descriptors numbered at or beyond the soft limit (left open when the limit was lowered) take no
// room below it: the count is what can really still be opened. In a child, so that the lowered
// limit and the descriptors do not outlive the test.
TEST(OpenFileLimit, DescriptorsAtOrBeyondTheLimitLeaveItsRoomAlone) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    constexpr rlim_t kLimit = 64;
    if (before.rlim_cur < kLimit + 8) {
        GTEST_SKIP() << "the limit is already too low to lower";
    }
    const testing::ChildEnd end = testing::runInChildProcess([] {
        // One exactly at the limit, one beyond it.
        if (::dup2(STDERR_FILENO, static_cast<int>(kLimit)) < 0 ||
            ::dup2(STDERR_FILENO, static_cast<int>(kLimit) + 3) < 0) {
            return 2;
        }
        rlimit limit{};
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = kLimit;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 2;
        }
        const std::optional<std::size_t> spare = spareFileDescriptors();
        std::size_t openable = 0;
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
            ++openable;  // the child ends soon; its descriptors go with it
        }
        return spare == openable ? 0 : 1;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0) << "1: the count differs from what can be opened";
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
