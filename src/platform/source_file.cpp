#include "platform/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/unique_fd.h"

namespace ketro {

namespace {

/// One read() that retries EINTR; -1 on an error.
ssize_t readSome(int fd, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

/// One pread() that retries EINTR; -1 on an error.
ssize_t readSomeAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

/// Fills `size` bytes from `offset`: read, unreadable (an error) or changedWhileRead (the end came
/// first).
SourceFileStatus readExactlyAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = readSomeAt(fd, data + filled, size - filled, offset + filled);
        if (n < 0) {
            return SourceFileStatus::unreadable;
        }
        if (n == 0) {
            return SourceFileStatus::changedWhileRead;
        }
        filled += static_cast<std::size_t>(n);
    }
    return SourceFileStatus::read;
}

/// An open regular file and what fstat said of it when it was opened.
struct OpenedFile {
    UniqueFd fd;
    std::size_t size = 0;
    unsigned mode = 0;
};

std::optional<OpenedFile> openRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after by fstat.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return std::nullopt;
    }
    return OpenedFile{std::move(fd), static_cast<std::size_t>(info.st_size), info.st_mode & 07777U};
}

/// The whole file into a heap buffer, with a check that it ends where it ended when opened.
SourceFileStatus readWhole(const OpenedFile& file, SourceBytes& bytes) {
    bytes = SourceBytes::allocate(file.size);
    std::size_t filled = 0;
    while (filled < file.size) {
        const ssize_t n = readSome(file.fd.get(), bytes.data() + filled, file.size - filled);
        if (n < 0) {
            return SourceFileStatus::unreadable;
        }
        if (n == 0) {
            return SourceFileStatus::changedWhileRead;
        }
        filled += static_cast<std::size_t>(n);
    }
    std::uint8_t probe = 0;
    const ssize_t extra = readSome(file.fd.get(), &probe, 1);
    if (extra != 0) {
        return extra < 0 ? SourceFileStatus::unreadable : SourceFileStatus::changedWhileRead;
    }
    return SourceFileStatus::read;
}

/// The whole pages of `ranges` inside a file of `size` bytes, sorted and merged: only a whole
/// page can stay untouched in memory.
std::vector<FileRange> wholePages(std::vector<FileRange> ranges, std::uint64_t size) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096U;
    std::vector<FileRange> clamped;
    for (const FileRange& range : ranges) {
        if (range.offset >= size || range.size == 0) {
            continue;
        }
        clamped.push_back({range.offset, std::min(range.size, size - range.offset)});
    }
    std::sort(clamped.begin(), clamped.end(),
              [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
    std::vector<FileRange> merged;
    for (const FileRange& range : clamped) {
        if (!merged.empty() && range.offset <= merged.back().offset + merged.back().size) {
            const std::uint64_t end =
                std::max(merged.back().offset + merged.back().size, range.offset + range.size);
            merged.back().size = end - merged.back().offset;
        } else {
            merged.push_back(range);
        }
    }
    std::vector<FileRange> pages;
    for (const FileRange& range : merged) {
        const std::uint64_t first = (range.offset + page - 1) / page * page;
        const std::uint64_t last = (range.offset + range.size) / page * page;
        if (last > first) {
            pages.push_back({first, last - first});
        }
    }
    return pages;
}

/// Everything outside `holes` (sorted, disjoint) read into `bytes` at its own offset, with the
/// checks that the file still ends where it ended when opened.
SourceFileStatus readAround(const OpenedFile& file, const std::vector<FileRange>& holes, SourceBytes& bytes) {
    std::uint64_t next = 0;
    auto readUpTo = [&](std::uint64_t end) {
        const SourceFileStatus status = end > next ? readExactlyAt(file.fd.get(), bytes.data() + next,
                                                                   static_cast<std::size_t>(end - next), next)
                                                   : SourceFileStatus::read;
        return status;
    };
    for (const FileRange& hole : holes) {
        if (const SourceFileStatus status = readUpTo(hole.offset); status != SourceFileStatus::read) {
            return status;
        }
        next = hole.offset + hole.size;
    }
    if (const SourceFileStatus status = readUpTo(file.size); status != SourceFileStatus::read) {
        return status;
    }
    // The end may lie inside a hole, so a shortened file is caught by its size, a grown one also
    // by a byte past the old end.
    std::uint8_t probe = 0;
    const ssize_t extra = readSomeAt(file.fd.get(), &probe, 1, file.size);
    if (extra != 0) {
        return extra < 0 ? SourceFileStatus::unreadable : SourceFileStatus::changedWhileRead;
    }
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        return SourceFileStatus::unreadable;
    }
    if (info.st_size != static_cast<off_t>(file.size)) {
        return SourceFileStatus::changedWhileRead;
    }
    return SourceFileStatus::read;
}

}  // namespace

bool SourceFileReader::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (offset > size_ || into.size() > size_ - offset) {
        return false;
    }
    return readExactlyAt(fd_, into.data(), into.size(), offset) == SourceFileStatus::read;
}

SourceFile readSourceFile(const std::filesystem::path& path, const std::function<void()>& afterOpen) {
    return readSourceFileSkipping(path, {}, afterOpen);
}

SourceFile readSourceFileSkipping(const std::filesystem::path& path, const SkippedRangeFinder& findSkipped,
                                  const std::function<void()>& afterOpen, std::uint64_t maxReadBytes) {
    SourceFile result;
    std::optional<OpenedFile> file = openRegularFile(path);
    if (!file) {
        return result;
    }
    result.mode = file->mode;
    if (afterOpen) {
        afterOpen();
    }
    std::vector<FileRange> holes;
    if (findSkipped && file->size > 0) {
        holes = wholePages(findSkipped(SourceFileReader(file->fd.get(), file->size)), file->size);
    }
    std::uint64_t toRead = file->size;
    for (const FileRange& hole : holes) {
        toRead -= hole.size;  // whole pages, sorted and disjoint, inside the file
    }
    if (toRead > maxReadBytes) {
        result.status = SourceFileStatus::tooLarge;
        return result;
    }
    std::optional<SourceBytes> sparse;
    if (!holes.empty()) {
        sparse = SourceBytes::mapSparse(file->size);
    }
    SourceFileStatus status = SourceFileStatus::read;
    if (sparse) {
        result.bytes = std::move(*sparse);
        status = readAround(*file, holes, result.bytes);
        result.bytes.seal();
        for (const FileRange& hole : holes) {
            result.skippedBytes += hole.size;
        }
    } else {
        status = readWhole(*file, result.bytes);
    }
    if (status != SourceFileStatus::read) {
        result.bytes = {};
        result.skippedBytes = 0;
    }
    result.status = status;
    return result;
}

}  // namespace ketro
