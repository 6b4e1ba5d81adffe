/*
 * Gets and returns the memory of SourceBytes. The Release deleter records whether the block was
 * mapped and how large it is, so one unique_ptr type can either munmap or delete[].
 */
#include "platform/source_bytes.h"

#include <sys/mman.h>

#include <new>

namespace ketro {

void source_bytes_detail::Release::operator()(std::uint8_t* data) const noexcept {
    if (mapped) {
        (void)::munmap(data, size);
    } else {
        delete[] data;
    }
}

SourceBytes SourceBytes::allocate(std::size_t size) {
    // A size of 0 gives an object with null data, so Release never runs for it.
    if (size == 0) {
        return {};
    }
    // Default-initialised: not zero-filled. A large one sits on huge pages (the programs' malloc).
    return SourceBytes(new std::uint8_t[size], size, false);
}

std::optional<SourceBytes> SourceBytes::mapSparse(std::size_t size) {
    if (size == 0) {
        // Unlike allocate, which returns an empty object for 0, this returns none.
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
    // Only a mapping is made read-only; a heap buffer is left writable.
    if (data_ && data_.get_deleter().mapped) {
        (void)::mprotect(data_.get(), size_, PROT_READ);
    }
}

}  // namespace ketro
