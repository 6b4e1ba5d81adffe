// The programs' malloc: glibc's own, with two settings made at load (every block of 4 MiB or more
// mapped on its own, and 8 MiB kept free at a heap's top before it is trimmed) and the huge-page
// advice of platform/huge_page_advice.h on each large block it maps. Linked into each executable
// (not part of the platform library), where it takes the place of malloc for the program and
// every library it loads, the codec libraries included; freeing stays glibc's, as the blocks are
// glibc's. Left out under the sanitizers, whose runtimes bring their own malloc.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KETRO_MALLOC_WITH_HUGE_PAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KETRO_MALLOC_WITH_HUGE_PAGES 0
#endif
#endif
#ifndef KETRO_MALLOC_WITH_HUGE_PAGES
#define KETRO_MALLOC_WITH_HUGE_PAGES 1
#endif

#if KETRO_MALLOC_WITH_HUGE_PAGES

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "platform/huge_page_advice.h"

// glibc's allocator under its exported internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

/// At load, before main(): every block of kHugePageMallocBytes or more gets a mapping of its own
/// (glibc would otherwise raise its threshold to 32 MiB as blocks are freed and carve large
/// blocks from the heaps, where the advice cannot reach them), and a heap keeps up to twice that
/// free at its top instead of 128 KiB, so that the mid-sized blocks of one file are used again by
/// the next without new page faults. Measured on the batch jobs: fewer page faults on every one.
[[gnu::constructor]] void setMallocThresholds() noexcept {
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(ketro::kHugePageMallocBytes));
    (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * ketro::kHugePageMallocBytes));
}

/// `caller` is the return address of the program's or library's call, which tells whose block it is.
void* advised(void* block, std::size_t size, const void* caller) noexcept {
    ketro::adviseHugePagesForMallocBlock(block, size, caller);
    return block;
}

void* alignedBlock(std::size_t alignment, std::size_t size, const void* caller) noexcept {
    return advised(__libc_memalign(alignment, size), size, caller);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    return advised(__libc_malloc(size), size, __builtin_return_address(0));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        return __libc_calloc(count, size);  // fails as glibc's does
    }
    // A block glibc maps anew is zero already and not yet touched, so the advice still counts.
    return advised(__libc_calloc(count, size), bytes, __builtin_return_address(0));
}

void* realloc(void* block, std::size_t size) noexcept {
    return advised(__libc_realloc(block, size), size, __builtin_return_address(0));
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return alignedBlock(alignment, size, __builtin_return_address(0));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return alignedBlock(alignment, size, __builtin_return_address(0));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
        return EINVAL;
    }
    void* block = alignedBlock(alignment, size, __builtin_return_address(0));
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

}  // extern "C"

#endif
