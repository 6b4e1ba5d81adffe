#include "platform/source_bytes.h"

#include <sys/mman.h>

#include <new>

namespace ketro {

namespace {

/// Asks for huge pages under a large buffer: a big source then costs a few hundred page faults
/// instead of one per 4 KiB. Advice only; ignored where the kernel does not take it.
void adviseHugePages(std::uint8_t* data, std::size_t size) noexcept {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 2 * kHugePage) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace

void source_bytes_detail::Release::operator()(std::uint8_t* data) const noexcept {
    if (mapped) {
        (void)::munmap(data, size);
    } else {
        delete[] data;
    }
}

SourceBytes SourceBytes::allocate(std::size_t size) {
    if (size == 0) {
        return {};
    }
    // Default-initialised: not zero-filled.
    auto* data = new std::uint8_t[size];
    adviseHugePages(data, size);
    return SourceBytes(data, size, false);
}

std::optional<SourceBytes> SourceBytes::mapSparse(std::size_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    void* data =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED) {
        return std::nullopt;
    }
    (void)::madvise(data, size, MADV_NOHUGEPAGE);
    return SourceBytes(static_cast<std::uint8_t*>(data), size, true);
}

void SourceBytes::seal() noexcept {
    if (data_ && data_.get_deleter().mapped) {
        (void)::mprotect(data_.get(), size_, PROT_READ);
    }
}

}  // namespace ketro
