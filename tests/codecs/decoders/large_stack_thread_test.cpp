#include "codecs/decoding/large_stack_thread.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory_budget.h"
#include "platform/thread_budget.h"

namespace ketro {
namespace {

// The RAW decoder runs on this thread and checks the file's claims against the memory budget the
// conversion set on its own thread: the budgets go along, whatever the new thread's own would be.
TEST(LargeStackThread, BodyRunsWithTheCallersBudgets) {
    const ScopedMemoryBudget memory(12'345'678);
    const ScopedThreadBudget threads(3);
    std::uint64_t seenMemory = 0;
    unsigned seenThreads = 0;
    decoding::runOnThreadWithStack(decoding::kLibRawStackBytes, [&] {
        seenMemory = memoryBudget();
        seenThreads = threadBudget();
    });
    EXPECT_EQ(seenMemory, 12'345'678u);
    EXPECT_EQ(seenThreads, 3u);
}

}  // namespace
}  // namespace ketro
