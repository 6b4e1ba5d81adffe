#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/own_folder.h"
#include "platform/private_temporary_name.h"
#include "platform/rename_without_replacing.h"
#include "platform/write_fault_injection.h"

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

/// A fault a test injects at `step`; none outside tests.
std::error_code injectedFault(WriteStep step) {
    if (const int fault = WriteFaultInjection::faultAt(step)) {
        return {fault, std::generic_category()};
    }
    return {};
}

std::error_code writeAll(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        if (auto fault = injectedFault(WriteStep::write)) {
            return fault;
        }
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

std::optional<AtomicFile> AtomicFile::create(const std::filesystem::path& target, std::error_code& error,
                                             TemporaryKind kind) {
    error.clear();
    if (target.empty() || !target.has_filename()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    if (auto fault = injectedFault(WriteStep::create)) {
        error = fault;
        return std::nullopt;
    }
    if (isUnnamedFile(target)) {
        UniqueFd fd(::open(target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
        if (!fd) {
            error = lastError();
            return std::nullopt;
        }
        std::filesystem::path procPath = "/proc/self/fd/" + std::to_string(fd.get());
        return AtomicFile(target, std::move(procPath), std::move(fd), true, true);
    }
    const std::filesystem::path folder = folderOf(target);
    if (kind != TemporaryKind::named) {
        // Any failure here (a file system without O_TMPFILE, no /proc) leaves the choice to the
        // named temporary below, which also reports a folder that is missing or not writable.
        UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode));
        if (fd) {
            // Libraries that write by name, and linkat() at the commit, reach the file here.
            std::filesystem::path procPath = "/proc/self/fd/" + std::to_string(fd.get());
            if (::access(procPath.c_str(), F_OK) == 0) {
                return AtomicFile(target, std::move(procPath), std::move(fd), true);
            }
            errno = ENOENT;
        }
        if (kind == TemporaryKind::unnamedOnly) {
            error = lastError();
            return std::nullopt;
        }
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::filesystem::path temporary = folder / newPrivateTemporaryName("tmp");
        const int fd =
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            AtomicFile file(target, std::move(temporary), UniqueFd(fd), false);
            file.made_ = fileIdentity(file.fd_.get());
            return file;
        }
        if (errno != EEXIST) {
            error = lastError();
            return std::nullopt;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd,
                       bool unnamed, bool inPlace) noexcept
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)),
      unnamed_(unnamed),
      inPlace_(inPlace) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      writeError_(other.writeError_),
      unnamed_(other.unnamed_),
      inPlace_(other.inPlace_),
      flushed_(other.flushed_),
      made_(other.made_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        writeError_ = other.writeError_;
        unnamed_ = other.unnamed_;
        inPlace_ = other.inPlace_;
        flushed_ = other.flushed_;
        made_ = other.made_;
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
    if (flushed_ || !fd_) {
        return {};  // already flushed by an earlier claim attempt
    }
    if (inPlace_) {
        return {};  // nobody sees the file until its owner names it, and that commit flushes it
    }
    if (auto fault = injectedFault(WriteStep::flush)) {
        writeError_ = fault;
        return writeError_;
    }
    if (::fsync(fd_.get()) != 0) {
        writeError_ = lastError();
        return writeError_;
    }
    flushed_ = true;
    if (unnamed_) {
        return {};  // stays open until it has a name: closing it now would destroy it
    }
    const int fd = fd_.release();
    if (::close(fd) != 0 && errno != EINTR) {
        writeError_ = lastError();
        return writeError_;
    }
    return {};
}

void AtomicFile::markCommitted() noexcept {
    fd_.reset();
    temporary_.clear();
    if (!inPlace_) {
        try {
            syncFolder(folderOf(target_));
        } catch (const std::bad_alloc&) {
            // The file has its name already; only the durability of that name is left to the system.
        }
    }
}

std::error_code AtomicFile::linkUnnamed(const std::filesystem::path& name) const {
    if (auto fault = injectedFault(WriteStep::name)) {
        return fault;
    }
    if (::linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return lastError();
    }
    return {};
}

std::error_code AtomicFile::commitReplacing() {
    if (auto error = finishWriting()) {
        return error;
    }
    if (inPlace_) {
        markCommitted();
        return {};
    }
    if (unnamed_) {
        // Where nothing has the target's name, linking the file there is the whole commit.
        std::error_code linked = linkUnnamed(target_);
        if (linked == std::errc::file_exists) {
            // Otherwise the file is named for a moment and then renamed over the target.
            std::filesystem::path named;
            for (int attempt = 0; attempt < kCreateAttempts && linked == std::errc::file_exists; ++attempt) {
                named = folderOf(target_) / newPrivateTemporaryName("tmp");
                linked = linkUnnamed(named);
            }
            if (linked) {
                return linked;
            }
            if (::rename(named.c_str(), target_.c_str()) != 0) {
                const std::error_code error = lastError();
                if (const std::optional<FileIdentity> made = fileIdentity(fd_.get())) {
                    removeMadeFile(named, *made);  // the name just given, and only while it is this file
                }
                return error;
            }
        } else if (linked) {
            return linked;
        }
        markCommitted();
        return {};
    }
    if (auto fault = injectedFault(WriteStep::name)) {
        return fault;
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
    if (inPlace_) {
        return ClaimResult::failure(std::make_error_code(std::errc::operation_not_supported));
    }
    if (unnamed_) {
        // linkat() never replaces or follows anything at the new name.
        if (const std::error_code error = linkUnnamed(finalPath)) {
            return ClaimResult::fromErrno(error.value());
        }
        markCommitted();
        return ClaimResult::success();
    }
    if (auto fault = injectedFault(WriteStep::name)) {
        return ClaimResult::failure(fault);
    }
    ClaimResult result = renameWithoutReplacing(temporary_, finalPath);
    if (result.claimed()) {
        markCommitted();
    }
    return result;
}

void AtomicFile::discard() noexcept {
    if (inPlace_ && !temporary_.empty() && fd_) {
        // Best effort, the file goes below either way. (A cast to void does not quiet the unused-result
        // warning the fortified C library declares for ftruncate.)
        [[maybe_unused]] const int truncated = ::ftruncate(fd_.get(), 0);
    }
    fd_.reset();  // the last reference to an unnamed temporary: the file is gone
    if (!temporary_.empty() && !unnamed_ && made_) {
        removeMadeFile(temporary_, *made_);  // never a file that took the temporary's name since
    }
    temporary_.clear();
}

bool isUnnamedFile(const std::filesystem::path& path) noexcept {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0;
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
