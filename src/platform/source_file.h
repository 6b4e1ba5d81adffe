#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/default_init_allocator.h"

namespace ketro {

/// Why reading a source file ended the way it did.
enum class SourceFileStatus {
    read,              ///< `bytes` holds the whole file
    notRegular,        ///< missing, a folder, a FIFO, a device: nothing was read (a FIFO is never waited on)
    unreadable,        ///< a read error
    changedWhileRead,  ///< the file did not have the size it had when opened (shortened or grown)
};

/// A whole source file, read with ordinary reads into memory.
struct SourceFile {
    SourceFileStatus status = SourceFileStatus::notRegular;
    /// Not zero-filled before the read, which writes every byte.
    std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> bytes;
    /// The permission bits when the file was opened.
    unsigned mode = 0;

    [[nodiscard]] bool ok() const noexcept { return status == SourceFileStatus::read; }
};

/// Reads a regular file (a link to one is followed) without ever mapping it, so another program
/// shortening the file while it is read makes this call fail instead of raising SIGBUS later.
/// Exactly the size seen at opening is read; a short read or extra bytes give changedWhileRead.
/// `afterOpen` runs once the file is open and its size known, before the first read (a seam for
/// tests that change the file at that moment). Never throws except std::bad_alloc. Any thread.
[[nodiscard]] SourceFile readSourceFile(const std::filesystem::path& path,
                                        const std::function<void()>& afterOpen = {});

}  // namespace ketro
