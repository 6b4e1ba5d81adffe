#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/private_temporary_name.h"
#include "platform/rename_without_replacing.h"

namespace ketro {

namespace {

constexpr int kCreateAttempts = 16;
constexpr mode_t kFileMode = 0644;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

/// Makes a finished rename durable; a failure here loses nothing already written, so it is ignored.
void syncFolder(const std::filesystem::path& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
}

std::error_code writeAll(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

}  // namespace

std::optional<AtomicFile> AtomicFile::create(const std::filesystem::path& target, std::error_code& error) {
    error.clear();
    if (target.empty() || !target.has_filename()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    const std::filesystem::path folder = folderOf(target);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::filesystem::path temporary = folder / newPrivateTemporaryName("tmp");
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            return AtomicFile(target, std::move(temporary), UniqueFd(fd));
        }
        if (errno != EEXIST) {
            error = lastError();
            return std::nullopt;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd) noexcept
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      writeError_(other.writeError_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        writeError_ = other.writeError_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    discard();
}

std::error_code AtomicFile::write(std::span<const std::byte> bytes) {
    if (!fd_) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (auto error = writeAll(fd_.get(), bytes.data(), bytes.size())) {
        writeError_ = error;
        return error;
    }
    return {};
}

std::error_code AtomicFile::write(std::string_view bytes) {
    return write(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::error_code AtomicFile::finishWriting() {
    if (temporary_.empty()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (writeError_) {
        // A failed write may have left a partial file; it must never get a final name.
        return writeError_;
    }
    if (!fd_) {
        return {};  // already flushed and closed by an earlier claim attempt
    }
    if (::fsync(fd_.get()) != 0) {
        writeError_ = lastError();
        return writeError_;
    }
    const int fd = fd_.release();
    if (::close(fd) != 0 && errno != EINTR) {
        writeError_ = lastError();
        return writeError_;
    }
    return {};
}

void AtomicFile::markCommitted() noexcept {
    temporary_.clear();
    syncFolder(folderOf(target_));
}

std::error_code AtomicFile::commitReplacing() {
    if (auto error = finishWriting()) {
        return error;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return lastError();
    }
    markCommitted();
    return {};
}

ClaimResult AtomicFile::commitClaiming() {
    return commitClaiming(target_);
}

ClaimResult AtomicFile::commitClaiming(const std::filesystem::path& finalPath) {
    if (auto error = finishWriting()) {
        return ClaimResult::failure(error);
    }
    ClaimResult result = renameWithoutReplacing(temporary_, finalPath);
    if (result.claimed()) {
        markCommitted();
    }
    return result;
}

void AtomicFile::discard() noexcept {
    fd_.reset();
    if (!temporary_.empty()) {
        (void)::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::error_code error;
    std::optional<AtomicFile> file = AtomicFile::create(path, error);
    if (!file) {
        return error;
    }
    if (auto writeError = file->write(bytes)) {
        return writeError;
    }
    return file->commitReplacing();
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    return writeFileAtomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

ClaimResult claimPath(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!fd) {
        return ClaimResult::fromErrno(errno);
    }
    return ClaimResult::success();
}

}  // namespace ketro
