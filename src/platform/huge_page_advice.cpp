#include "platform/huge_page_advice.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace ketro {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

/// Whether glibc's malloc mapped the block on its own: the IS_MMAPPED bit of the size word in
/// front of the block, which glibc's own huge-page setting reads alike.
bool mappedOnItsOwn(const void* block) noexcept {
    std::size_t sizeWord = 0;
    std::memcpy(&sizeWord, static_cast<const unsigned char*>(block) - sizeof(sizeWord), sizeof(sizeWord));
    constexpr std::size_t kIsMmapped = 0x2;
    return (sizeWord & kIsMmapped) != 0;
}

}  // namespace

bool hugePagesWanted(const char* variable) noexcept {
    return variable == nullptr || std::strcmp(variable, "0") != 0;
}

std::optional<AddressRange> wholeHugePages(std::uintptr_t address, std::size_t size) noexcept {
    if (size > UINTPTR_MAX - address) {
        return std::nullopt;
    }
    const std::uintptr_t first = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (address + size) & ~(kHugePage - 1);
    if (first < address || last <= first) {
        return std::nullopt;
    }
    return AddressRange{first, last};
}

bool hugePagesPayFor(const char* allocatingObject) noexcept {
    if (allocatingObject == nullptr) {
        return true;
    }
    const char* slash = std::strrchr(allocatingObject, '/');
    const char* name = slash != nullptr ? slash + 1 : allocatingObject;
    return std::strncmp(name, "libbrotlienc.", std::strlen("libbrotlienc.")) != 0;
}

void adviseHugePagesForMallocBlock(void* block, std::size_t size, const void* caller) noexcept {
    if (block == nullptr || size < kHugePageMallocBytes || !mappedOnItsOwn(block) ||
        !hugePagesWanted(std::getenv(kHugePagesVariable))) {
        return;
    }
    // Only large blocks get here, so finding their caller's object costs nothing measurable.
    Dl_info info{};
    if (caller != nullptr && ::dladdr(caller, &info) != 0 && !hugePagesPayFor(info.dli_fname)) {
        return;
    }
    if (const std::optional<AddressRange> pages =
            wholeHugePages(reinterpret_cast<std::uintptr_t>(block), size)) {
        (void)::madvise(reinterpret_cast<void*>(pages->begin), pages->end - pages->begin, MADV_HUGEPAGE);
    }
}

}  // namespace ketro
