/*
 * Opens a source path only when it names a regular file, and owns the resulting descriptor. The
 * file's size is recorded once at opening. Reads go from the file's start with pread, and a
 * whole-file read is refused above the in-memory limit.
 */
#include "codecs/decoding/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "codecs/core/conversion_error.h"

namespace ketro::decoding {

RegularFile RegularFile::open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer must not block; it is cleared again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw ConversionError::readFailed();
    }
    // The descriptor is wrapped before the checks, so any throw below closes it through the
    // destructor.
    RegularFile file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        throw ConversionError::readFailed();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored so that the reads and libraries using the descriptor see ordinary
    // file behaviour.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw ConversionError::readFailed();
    }
    // Set only after every check has passed; the object is created with size 0.
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

// The moved-from object keeps -1, so its destructor and release do not touch the transferred
// descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int RegularFile::release() noexcept {
    return std::exchange(fd_, -1);
}

std::vector<std::uint8_t> RegularFile::readAll() const {
    // Checked before any allocation, so an oversized file costs no memory; the cast below cannot
    // then truncate.
    if (size_ > kMaxInMemoryFileBytes) {
        throw ConversionError::readFailed();
    }
    return readHead(static_cast<std::size_t>(size_));
}

std::vector<std::uint8_t> RegularFile::readHead(std::size_t count) const {
    // Capped at the size from opening, so a large count never allocates more than the file held.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread reads at an explicit offset and leaves the descriptor's position alone.
        const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A file that shrank since fstat is read as far as it goes; the codec decides.
            if (got == 0) {
                // End of file before the expected size returns only the bytes read.
                bytes.resize(done);
                return bytes;
            }
            throw ConversionError::readFailed();
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace ketro::decoding
