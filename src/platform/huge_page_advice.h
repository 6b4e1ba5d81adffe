#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ketro {

/// Huge pages decided per buffer. Converting a photograph touches hundreds of megabytes of fresh
/// memory in the codec libraries' buffers, and with 4 KiB pages a large share of a conversion goes
/// to page faults; a batch of small files, on the other hand, only pays for 2 MiB pages under its
/// small buffers. So the programs' malloc (platform/programs_malloc.cpp, linked into each
/// executable) maps each block of at least kHugePageMallocBytes on its own and asks for
/// transparent huge pages (MADV_HUGEPAGE, which the kernel's "madvise" mode waits for) under it,
/// and leaves every smaller one, and the heaps that small ones share, on ordinary pages. It covers
/// the codec libraries' buffers as well as the program's own (a decoded frame, a source file).

/// The size from which a block of malloc is advised for huge pages.
inline constexpr std::size_t kHugePageMallocBytes = std::size_t{4} << 20;

/// The environment variable that turns the advice off when it holds "0" (the A/B of
/// bench/batch/run-peers.sh); any other value, or none, leaves it on. Read at each large block, so
/// it takes effect for the blocks allocated after it is set.
inline constexpr const char* kHugePagesVariable = "KETRO_HUGE_PAGES";

/// Whether large blocks are advised, from the value of kHugePagesVariable (null: unset). Pure.
[[nodiscard]] bool hugePagesWanted(const char* variable) noexcept;

/// A range of addresses, [begin, end).
struct AddressRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

/// The 2 MiB pages that lie whole inside the block at `address` of `size` bytes, or none when no
/// whole one does. Pure.
[[nodiscard]] std::optional<AddressRange> wholeHugePages(std::uintptr_t address, std::size_t size) noexcept;

/// Whether huge pages pay for a large block that code of the object file `allocatingObject` asked
/// for (its path, as the dynamic loader names it; null when unknown). They do not for the Brotli
/// encoder's (libbrotlienc), which sizes its window and hash tables by the window, not by the data:
/// compressing the few kilobytes of a JPEG's reconstruction data touches a handful of pages of a
/// 16 MiB block, and each 2 MiB page would be cleared whole. Pure.
[[nodiscard]] bool hugePagesPayFor(const char* allocatingObject) noexcept;

/// Advises the whole 2 MiB pages of a block malloc returned for huge pages when the block has at
/// least kHugePageMallocBytes, was mapped by malloc on its own (its memory returns to the system
/// when freed, so the advice never reaches a heap that small blocks share), the code at `caller`
/// (the return address of the malloc call; null: unknown) belongs to an object for which
/// hugePagesPayFor, and kHugePagesVariable does not say "0". Null does nothing. For glibc's malloc
/// only; never allocates.
void adviseHugePagesForMallocBlock(void* block, std::size_t size, const void* caller = nullptr) noexcept;

}  // namespace ketro
