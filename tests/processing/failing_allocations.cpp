#include "failing_allocations.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KETRO_SANITIZED_ALLOCATOR 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KETRO_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace ketro::testing {

namespace {

/// The calling thread's plan: plain values, so reading them never allocates.
struct ThreadPlan {
    bool armed = false;
    std::uint64_t count = 0;
    std::uint64_t failAt = 0;
    bool failed = false;
};

thread_local ThreadPlan plan;
std::atomic<std::int64_t> live{0};

}  // namespace

#ifndef KETRO_SANITIZED_ALLOCATOR

namespace {

/// Whether the allocation being made now is the one to fail.
bool failThisOne() noexcept {
    if (!plan.armed) {
        return false;
    }
    ++plan.count;
    if (plan.count == plan.failAt) {
        plan.failed = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

void* counted(void* block) noexcept {
    if (block != nullptr) {
        live.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(block)), std::memory_order_relaxed);
    }
    return block;
}

void uncount(void* block) noexcept {
    if (block != nullptr) {
        live.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(block)), std::memory_order_relaxed);
    }
}

}  // namespace

}  // namespace ketro::testing

// The C library's own allocator, which the stand-ins below forward to.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

void* malloc(std::size_t size) noexcept {
    using namespace ketro::testing;
    return failThisOne() ? nullptr : counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    using namespace ketro::testing;
    return failThisOne() ? nullptr : counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) noexcept {
    using namespace ketro::testing;
    if (size != 0 && failThisOne()) {
        return nullptr;
    }
    const auto before = static_cast<std::int64_t>(block != nullptr ? ::malloc_usable_size(block) : 0);
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) {
        live.fetch_sub(before, std::memory_order_relaxed);
        counted(moved);
    }
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    using namespace ketro::testing;
    return failThisOne() ? nullptr : counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    using namespace ketro::testing;
    if (failThisOne()) {
        return ENOMEM;
    }
    void* block = counted(__libc_memalign(alignment, size));
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

void free(void* block) noexcept {
    ketro::testing::uncount(block);
    __libc_free(block);
}
}

namespace ketro::testing {

bool canFailAllocations() noexcept {
    return true;
}

#else

bool canFailAllocations() noexcept {
    return false;
}

#endif

std::int64_t liveHeapBytes() noexcept {
    return live.load(std::memory_order_relaxed);
}

FailingAllocations::FailingAllocations(std::uint64_t failAt) noexcept {
    plan = ThreadPlan{true, 0, failAt, false};
}

FailingAllocations::~FailingAllocations() {
    plan.armed = false;
}

std::uint64_t FailingAllocations::count() const noexcept {
    return plan.count;
}

bool FailingAllocations::failed() const noexcept {
    return plan.failed;
}

}  // namespace ketro::testing
