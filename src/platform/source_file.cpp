#include "platform/source_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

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

/// One read() that retries EINTR; -1 on an error.
ssize_t readSome(int fd, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

}  // namespace

SourceFile readSourceFile(const std::filesystem::path& path, const std::function<void()>& afterOpen) {
    SourceFile result;
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after by fstat.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return result;
    }
    result.mode = info.st_mode & 07777U;
    if (afterOpen) {
        afterOpen();
    }
    const auto expected = static_cast<std::size_t>(info.st_size);
    result.bytes.resize(expected);
    adviseHugePages(result.bytes.data(), expected);
    std::size_t filled = 0;
    while (filled < expected) {
        const ssize_t n = readSome(fd.get(), result.bytes.data() + filled, expected - filled);
        if (n < 0) {
            result.bytes = {};
            result.status = SourceFileStatus::unreadable;
            return result;
        }
        if (n == 0) {
            result.bytes = {};
            result.status = SourceFileStatus::changedWhileRead;
            return result;
        }
        filled += static_cast<std::size_t>(n);
    }
    std::uint8_t probe = 0;
    const ssize_t extra = readSome(fd.get(), &probe, 1);
    if (extra != 0) {
        result.bytes = {};
        result.status = extra < 0 ? SourceFileStatus::unreadable : SourceFileStatus::changedWhileRead;
        return result;
    }
    result.status = SourceFileStatus::read;
    return result;
}

}  // namespace ketro
