#include "shortcuts/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/private_temporary_name.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

constexpr int kCreateAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether `fd` is still the entry `name` of the folder `folderFd` (a sweep of another process
/// may have removed it in the meantime).
bool stillAt(int fd, int folderFd, const char* name) noexcept {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, named);
}

/// The names in the open folder `folderFd` ("." and ".." left out); none when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(int folderFd) {
    const int listing = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        return std::nullopt;
    }
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return std::nullopt;
    }
    ::rewinddir(folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(folder);
    return names;
}

/// Removes the folder `name` of `parentFd` when it is an abandoned private folder (see
/// PrivateFolder::removeAbandoned); else leaves it as it is.
void removeIfAbandoned(int parentFd, const std::string& name) {
    const UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folderState {};
    if (!folder || ::fstat(folder.get(), &folderState) != 0 || !S_ISDIR(folderState.st_mode) ||
        folderState.st_uid != ::geteuid()) {
        return;
    }
    const std::string markerName(kPrivateFolderMarkerName);
    // Non-blocking: a FIFO of that name must not hold the sweep up.
    const UniqueFd marker(
        ::openat(folder.get(), markerName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat markerState {};
    if (!marker || ::fstat(marker.get(), &markerState) != 0 || !S_ISREG(markerState.st_mode) ||
        markerState.st_uid != ::geteuid()) {
        return;
    }
    // Held by a live run; or a file system without locks, where no folder is ever known abandoned.
    if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    if (!stillAt(folder.get(), parentFd, name.c_str()) ||
        !stillAt(marker.get(), folder.get(), markerName.c_str())) {
        return;
    }
    const auto names = entryNames(folder.get());
    if (!names) {
        return;
    }
    std::vector<std::string> temporaries;
    for (const std::string& entry : *names) {
        if (entry == markerName) {
            continue;
        }
        struct stat entryState {};
        if (!isPrivateTemporaryName(entry) ||
            ::fstatat(folder.get(), entry.c_str(), &entryState, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(entryState.st_mode)) {
            return;  // something the run did not make: the folder is left whole
        }
        temporaries.push_back(entry);
    }
    for (const std::string& entry : temporaries) {
        (void)::unlinkat(folder.get(), entry.c_str(), 0);
    }
    (void)::unlinkat(folder.get(), markerName.c_str(), 0);
    // Fails, and keeps the folder, when anything came in meanwhile.
    (void)::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::create(const fs::path& parent, std::string_view prefix,
                                                   std::error_code& error) {
    const std::string markerName(kPrivateFolderMarkerName);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
        fs::path path(pattern);
        const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd marker(folder ? ::openat(folder.get(), markerName.c_str(),
                                          O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                               : -1);
        if (!marker) {
            error = std::error_code(errno, std::generic_category());
            std::error_code ignored;
            fs::remove_all(path, ignored);
            return std::nullopt;
        }
        if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                continue;  // a sweep took it for abandoned in the moment before the lock: it removes it
            }
            marker.reset();  // no locks here: the folder is never swept either
        }
        if (marker && !stillAt(marker.get(), folder.get(), markerName.c_str())) {
            continue;  // swept before the lock
        }
        error.clear();
        return PrivateFolder(std::move(path), std::move(marker));
    }
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return std::nullopt;
}

void PrivateFolder::removeAbandoned(const fs::path& parent) noexcept {
    try {
        const UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd) {
            return;
        }
        const auto names = entryNames(parentFd.get());
        if (!names) {
            return;
        }
        for (const std::string& name : *names) {
            if (isStagingFolderName(name)) {
                removeIfAbandoned(parentFd.get(), name);
            }
        }
    } catch (...) {
        // Out of memory while listing: nothing is removed, as with any other failure.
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
