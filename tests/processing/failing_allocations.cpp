#include "failing_allocations.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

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

/// The plan of a thread that armed one: plain values and atomics, so reading them never
/// allocates. Threads it starts may count against it too, at the same time as it.
struct AllocationPlan {
    std::atomic<bool> armed{false};
    std::atomic<std::uint64_t> count{0};
    std::uint64_t failAt = 0;
    std::atomic<bool> failed{false};
    bool startedThreadsCount = false;
};

/// The plan this thread arms.
thread_local AllocationPlan ownPlan;
/// The plan this thread's allocations count against: its own while armed, or that of the armed
/// thread that started it; null otherwise.
thread_local AllocationPlan* plan = nullptr;
std::atomic<std::int64_t> live{0};

}  // namespace

#ifndef KETRO_SANITIZED_ALLOCATOR

namespace {

/// Whether the allocation being made now is the one to fail.
bool failThisOne() noexcept {
    AllocationPlan* const counted = plan;
    if (counted == nullptr || !counted->armed.load(std::memory_order_relaxed)) {
        return false;
    }
    if (counted->count.fetch_add(1, std::memory_order_relaxed) + 1 == counted->failAt) {
        counted->failed = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

using ThreadStart = void* (*)(void*);
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

/// The C library's pthread_create, which the stand-in below forwards to. Looked up on first use,
/// which FailingAllocations makes before it arms its plan (the lookup may allocate).
PthreadCreate libraryPthreadCreate() noexcept {
    static const auto create = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

/// What a thread started under a plan needs before it runs its own start routine.
struct FollowingStart {
    ThreadStart start;
    void* argument;
    AllocationPlan* plan;
};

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

void* startFollowingPlan(void* raw) {
    using namespace ketro::testing;
    const FollowingStart following = *static_cast<FollowingStart*>(raw);
    __libc_free(raw);
    plan = following.plan;
    return following.start(following.argument);
}

// A thread started by an armed thread whose plan asks for it counts its allocations against that
// plan (those it starts in turn do not).
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
    using namespace ketro::testing;
    const PthreadCreate create = libraryPthreadCreate();
    if (plan != &ownPlan || !ownPlan.armed || !ownPlan.startedThreadsCount) {
        return create(thread, attributes, start, argument);
    }
    // Outside the count: the test's own bookkeeping.
    auto* following = static_cast<FollowingStart*>(__libc_malloc(sizeof(FollowingStart)));
    if (following == nullptr) {
        return EAGAIN;
    }
    *following = FollowingStart{start, argument, &ownPlan};
    const int result = create(thread, attributes, &startFollowingPlan, following);
    if (result != 0) {
        __libc_free(following);
    }
    return result;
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

FailingAllocations::FailingAllocations(std::uint64_t failAt, StartedThreads started) noexcept {
#ifndef KETRO_SANITIZED_ALLOCATOR
    static_cast<void>(libraryPthreadCreate());
#endif
    ownPlan.count = 0;
    ownPlan.failAt = failAt;
    ownPlan.failed = false;
    ownPlan.startedThreadsCount = started == StartedThreads::countToo;
    plan = &ownPlan;
    ownPlan.armed = true;
}

FailingAllocations::~FailingAllocations() {
    ownPlan.armed = false;
    plan = nullptr;
}

std::uint64_t FailingAllocations::count() const noexcept {
    return ownPlan.count;
}

bool FailingAllocations::failed() const noexcept {
    return ownPlan.failed;
}

}  // namespace ketro::testing
