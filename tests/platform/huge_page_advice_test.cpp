/*
 * Tests how the programs' malloc decides on huge-page advice: the environment switch, which
 * caller's object file gains from huge pages, and which part of a block consists of whole 2 MiB
 * pages. A last test makes real allocations and reads /proc/self/smaps to see which ones the
 * kernel marks as advised. That test needs the programs' malloc linked in, so it is skipped under
 * the sanitizers. It also changes the environment variable around single allocations and leaves it
 * unset afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/huge_page_advice.h"

namespace ketro {
namespace {

// This suite links the programs' malloc (platform/programs_malloc.cpp), which the
// sanitizers' builds leave out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kProgramMalloc = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kProgramMalloc = false;
#else
constexpr bool kProgramMalloc = true;
#endif
#else
constexpr bool kProgramMalloc = true;
#endif

// Held as uintptr_t so that address sums such as UINTPTR_MAX - kMebibyte stay unsigned
// pointer-width arithmetic.
constexpr std::uintptr_t kMebibyte = std::uintptr_t{1} << 20;

// Unset, empty, and any text other than exactly "0" leave the advice on; "00" is not read as the
// number zero.
TEST(HugePageMallocTest, OnlyZeroTurnsTheAdviceOff) {
    EXPECT_TRUE(hugePagesWanted(nullptr));
    EXPECT_TRUE(hugePagesWanted("1"));
    EXPECT_TRUE(hugePagesWanted(""));
    EXPECT_TRUE(hugePagesWanted("00"));
    EXPECT_FALSE(hugePagesWanted("0"));
}

// The Brotli encoder's window and hash tables are touched sparsely; everyone else's large blocks
// get the advice, and so does a block whose caller is unknown.
TEST(HugePageMallocTest, HugePagesPayForEveryLibraryButTheBrotliEncoder) {
    // Only the object's own file name decides: the Brotli encoder library gets no advice wherever
    // it lies and whatever its version suffix, a library that merely sits in a folder named like
    // it still gets advice, and an unknown caller (empty or null) gets advice.
    const struct {
        const char* object;
        bool pays;
    } cases[] = {
        {"/lib/x86_64-linux-gnu/libbrotlienc.so.1", false},
        {"libbrotlienc.so.1.0.9", false},
        {"/lib/x86_64-linux-gnu/libbrotlidec.so.1", true},
        {"/lib/x86_64-linux-gnu/libjxl.so.0.7", true},
        {"/usr/bin/ketroconvert-cli", true},
        {"/opt/libbrotlienc/libjpeg.so.62", true},
        {"", true},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hugePagesPayFor(c.object), c.pays) << (c.object != nullptr ? c.object : "(null)");
    }
}

// The begin is rounded up and the end rounded down to 2 MiB. Ragged ends: 4 MiB+16 rounds up to 6
// MiB and the end 10 MiB+16 rounds down to 10 MiB. No whole page: both ends land on 6 MiB, leaving
// an empty range and so nullopt. A block whose end would wrap past the address space gives
// nullopt.
TEST(HugePageMallocTest, AdvisesOnlyTheWhole2MiBPagesInsideABlock) {
    const struct {
        const char* what;
        std::uintptr_t address;
        std::size_t size;
        std::optional<std::pair<std::uintptr_t, std::uintptr_t>> expected;
    } cases[] = {
        {"aligned, whole pages", 4 * kMebibyte, 6 * kMebibyte, std::pair{4 * kMebibyte, 10 * kMebibyte}},
        {"ragged ends", 4 * kMebibyte + 16, 6 * kMebibyte, std::pair{6 * kMebibyte, 10 * kMebibyte}},
        {"no whole page", 4 * kMebibyte + 4096, 2 * kMebibyte, std::nullopt},
        {"one page exactly", 2 * kMebibyte, 2 * kMebibyte, std::pair{2 * kMebibyte, 4 * kMebibyte}},
        {"empty", 2 * kMebibyte, 0, std::nullopt},
        {"past the end of the address space", UINTPTR_MAX - kMebibyte, 4 * kMebibyte, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<AddressRange> range = wholeHugePages(c.address, c.size);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.what;
        if (range) {
            EXPECT_EQ(range->begin, c.expected->first) << c.what;
            EXPECT_EQ(range->end, c.expected->second) << c.what;
        }
    }
}

/// Whether the middle of the block at `address` of `size` bytes lies in a mapping advised for huge
/// pages ("hg" among its VmFlags). Its ragged ends are not advised.
bool advisedForHugePages(const void* address, std::size_t size) {
    std::ifstream smaps("/proc/self/smaps");
    // The middle is probed because the ragged ends may lie in unadvised pages or in a neighbouring
    // mapping.
    const auto where = reinterpret_cast<std::uintptr_t>(address) + size / 2;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // Only a mapping's header line parses as hex, dash, hex. Every other line fails the parse
        // or has no dash, so `inside` keeps the last header's answer until that mapping's VmFlags
        // line.
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= where && where < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            // The leading space keeps a flag that merely ends in "hg" from matching.
            return line.find(" hg") != std::string::npos;
        }
    }
    // The address lies in no listed mapping, or smaps could not be read.
    return false;
}

// Lets unique_ptr release malloc'd blocks with free, so each block goes back to the allocator that
// gave it.
struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};

TEST(HugePageMallocTest, TheProgramsMallocAdvisesLargeBlocksAndLeavesSmallOnes) {
    if (!kProgramMalloc) {
        GTEST_SKIP() << "the sanitizers bring their own malloc";
    }
    ::unsetenv(kHugePagesVariable);
    const std::unique_ptr<void, FreeDeleter> large(std::malloc(64 * kMebibyte));
    // calloc takes a separate path into the allocator; 16 times 4 MiB gives 64 MiB, which is also
    // expected to be advised.
    const std::unique_ptr<void, FreeDeleter> zeroed(std::calloc(16, 4 * kMebibyte));
    // At 1 MiB the block is below the 4 MiB threshold checked next.
    const std::unique_ptr<void, FreeDeleter> small(std::malloc(kMebibyte));
    ASSERT_TRUE(large && zeroed && small);
    EXPECT_TRUE(advisedForHugePages(large.get(), 64 * kMebibyte));
    EXPECT_TRUE(advisedForHugePages(zeroed.get(), 64 * kMebibyte));
    EXPECT_FALSE(advisedForHugePages(small.get(), kMebibyte));

    // From 4 MiB on a block is mapped on its own and advised; one just below stays in a heap.
    const std::unique_ptr<void, FreeDeleter> atThreshold(std::malloc(4 * kMebibyte));
    // 64 KiB under 4 MiB is 4,128,768 bytes: close to the threshold but still under it.
    const std::unique_ptr<void, FreeDeleter> belowThreshold(std::malloc(4 * kMebibyte - 64 * 1024));
    ASSERT_TRUE(atThreshold && belowThreshold);
    EXPECT_TRUE(advisedForHugePages(atThreshold.get(), 4 * kMebibyte)) << "a block of 4 MiB";
    EXPECT_FALSE(advisedForHugePages(belowThreshold.get(), 4 * kMebibyte - 64 * 1024)) << "just below 4 MiB";

    ::setenv(kHugePagesVariable, "0", 1);
    const std::unique_ptr<void, FreeDeleter> unadvised(std::malloc(64 * kMebibyte));
    ::unsetenv(kHugePagesVariable);
    ASSERT_TRUE(unadvised);
    EXPECT_FALSE(advisedForHugePages(unadvised.get(), 64 * kMebibyte));
}

}  // namespace
}  // namespace ketro
