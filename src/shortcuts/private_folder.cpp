#include "shortcuts/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/own_folder.h"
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

bool isMarkerName(std::string_view name) {
    return name == kPrivateFolderMarkerName;
}

/// Removes the folder `name` of `parent` when it is an abandoned private folder (see
/// PrivateFolder::removeAbandoned); else leaves it as it is.
void removeIfAbandoned(const OwnFolder& parent, const std::string& name) {
    const std::optional<OwnFolder> folder = parent.openSubfolder(name);
    struct stat folderState {};
    if (!folder || ::fstat(folder->fd(), &folderState) != 0 || folderState.st_uid != ::geteuid()) {
        return;
    }
    const std::string markerName(kPrivateFolderMarkerName);
    // Non-blocking: a FIFO of that name must not hold the sweep up.
    const UniqueFd marker(
        ::openat(folder->fd(), markerName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat markerState {};
    if (!marker || ::fstat(marker.get(), &markerState) != 0 || !S_ISREG(markerState.st_mode) ||
        markerState.st_uid != ::geteuid()) {
        return;
    }
    // Held by a live run; or a file system without locks, where no folder is ever known abandoned.
    if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    if (!stillAt(folder->fd(), parent.fd(), name.c_str()) ||
        !stillAt(marker.get(), folder->fd(), markerName.c_str())) {
        return;
    }
    const auto names = folder->entryNames();
    if (!names) {
        return;
    }
    std::vector<std::string> temporaries;
    for (const std::string& entry : *names) {
        if (entry == markerName) {
            continue;
        }
        const std::optional<struct stat> entryState = folder->entryStatus(entry);
        if (!isPrivateTemporaryName(entry) || !entryState || !S_ISREG(entryState->st_mode)) {
            return;  // something the run did not make: the folder is left whole
        }
        temporaries.push_back(entry);
    }
    for (const std::string& entry : temporaries) {
        folder->removeFile(entry, isPrivateTemporaryName);
    }
    if (const std::optional<FileIdentity> made = fileIdentity(marker.get())) {
        folder->removeFile(markerName, *made);
    }
    // Fails, and keeps the folder, when anything came in meanwhile.
    parent.removeEmptyFolder(name);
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
        const std::optional<OwnFolder> folder = OwnFolder::open(path);
        const std::optional<FileIdentity> identity = folder ? folder->identity() : std::nullopt;
        UniqueFd marker(identity ? ::openat(folder->fd(), markerName.c_str(),
                                            O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                 : -1);
        if (!marker) {
            error = std::error_code(errno, std::generic_category());
            // Still empty: nothing but the folder itself was made.
            if (const std::optional<OwnFolder> parentFolder = OwnFolder::openAsReached(path.parent_path())) {
                parentFolder->removeEmptyFolder(path.filename().native());
            }
            return std::nullopt;
        }
        if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                continue;  // a sweep took it for abandoned in the moment before the lock: it removes it
            }
            marker.reset();  // no locks here: the folder is never swept either
        }
        if (marker && !stillAt(marker.get(), folder->fd(), markerName.c_str())) {
            continue;  // swept before the lock
        }
        error.clear();
        return PrivateFolder(std::move(path), *identity, std::move(marker));
    }
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return std::nullopt;
}

void PrivateFolder::removeAbandoned(const fs::path& parent) noexcept {
    try {
        const std::optional<OwnFolder> parentFolder = OwnFolder::openAsReached(parent);
        if (!parentFolder) {
            return;
        }
        const auto names = parentFolder->entryNames();
        if (!names) {
            return;
        }
        for (const std::string& name : *names) {
            if (isStagingFolderName(name)) {
                removeIfAbandoned(*parentFolder, name);
            }
        }
    } catch (...) {
        // Out of memory while listing: nothing is removed, as with any other failure.
    }
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), identity_(other.identity_), lock_(std::move(other.lock_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        identity_ = other.identity_;
        lock_ = std::move(other.lock_);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

void PrivateFolder::remove() noexcept {
    if (!path_.empty()) {
        try {
            removeOwnEntries();
        } catch (...) {
            // Out of memory while listing: the folder stays, as with any other failure.
        }
        path_.clear();
    }
    lock_.reset();
}

void PrivateFolder::removeOwnEntries() const {
    const std::optional<OwnFolder> folder = OwnFolder::open(path_);
    if (!folder || folder->identity() != identity_) {
        return;
    }
    if (const auto names = folder->entryNames()) {
        for (const std::string& name : *names) {
            folder->removeFile(name, isPrivateTemporaryName);
        }
    }
    if (const std::optional<FileIdentity> marker = fileIdentity(lock_.get())) {
        folder->removeFile(kPrivateFolderMarkerName, *marker);
    } else {
        folder->removeFile(kPrivateFolderMarkerName, isMarkerName);  // a file system without locks
    }
    // Kept, with what it holds, when anything else was put there.
    if (const std::optional<OwnFolder> parent = OwnFolder::openAsReached(path_.parent_path())) {
        parent->removeEmptyFolder(path_.filename().native());
    }
}

}  // namespace ketro
