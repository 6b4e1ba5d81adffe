/*
 * Maps a whole regular file read-only and owns the mapping. open opens the path without blocking,
 * checks the open descriptor's type and size with fstat, and maps it. The descriptor is closed on
 * return while the mapping stays valid. Moves hand the pointer over and leave the source empty, so
 * release unmaps each mapping once.
 */
#include "codecs/metadata/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

#include "platform/unique_fd.h"

namespace ketro {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) noexcept {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after by fstat.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        return std::nullopt;
    }
    struct stat info {};
    // Empty files are refused, because mmap of length zero fails.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapping == MAP_FAILED) {
        return std::nullopt;
    }
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return MappedFile(static_cast<const std::uint8_t*>(mapping), size, info.st_mode & 07777U);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), mode_(other.mode_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this guard, a self-move would unmap the mapping it then keeps.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mode_ = other.mode_;
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(data_), size_);  // NOLINT: munmap takes a non-const pointer
        // Clearing the pointer makes a second release do nothing.
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace ketro
