#include "shortcuts/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/private_temporary_name.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

constexpr int kCreateAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether `fd` is still the folder at `path` (a sweep of another process may have removed it
/// between its creation and the lock).
bool stillAt(int fd, const fs::path& path) noexcept {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::create(const fs::path& parent, std::string_view prefix,
                                                   std::error_code& error) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
        fs::path path(pattern);
        UniqueFd lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                continue;  // a sweep took it for abandoned in the moment before the lock: it removes it
            }
            lock.reset();  // no locks here: the folder is never swept either
        }
        if (lock && !stillAt(lock.get(), path)) {
            continue;  // swept before the lock
        }
        error.clear();
        return PrivateFolder(std::move(path), std::move(lock));
    }
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return std::nullopt;
}

void PrivateFolder::removeAbandoned(const fs::path& parent) noexcept {
    std::error_code error;
    fs::directory_iterator walk(parent, error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        const fs::path path = walk->path();
        if (!isStagingFolderName(path.filename().string())) {
            continue;
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != ::geteuid()) {
            continue;
        }
        const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || !stillAt(folder.get(), path)) {
            continue;
        }
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

void PrivateFolder::remove() noexcept {
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        path_.clear();
    }
    lock_.reset();
}

}  // namespace ketro
