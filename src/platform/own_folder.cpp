/*
 * Wraps an open folder descriptor so that every lookup and removal goes through openat, fstatat or
 * unlinkat relative to it, with each name checked by ComponentName as a single path component
 * first. open and openSubfolder refuse a link in the folder's place through O_NOFOLLOW, while
 * openAsReached follows it. Each file removal funnels into removeRegularFile, which requires a
 * regular file and, when given, the expected device and inode. removeMadeFile and removeOwnFile
 * open a path's parent folder and remove its last component that way.
 */
#include "platform/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>

namespace ketro {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

/// `name` as a NUL-terminated single path component; empty (no name) for "", ".", "..", a name
/// with '/' or NUL, or one longer than any file system takes.
class ComponentName final {
  public:
    explicit ComponentName(std::string_view name) noexcept {
        // E.g. "a/b", "..", or a name of NAME_MAX + 1 bytes leaves valid_ false; the explicit
        // length 2 makes the search include the NUL character.
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
            return;
        }
        // text_ holds NAME_MAX bytes plus the terminator, which the size check above keeps within
        // bounds.
        std::memcpy(text_.data(), name.data(), name.size());
        text_[name.size()] = '\0';
        valid_ = true;
    }
    [[nodiscard]] bool valid() const noexcept { return valid_; }
    [[nodiscard]] const char* c_str() const noexcept { return text_.data(); }

  private:
    std::array<char, NAME_MAX + 1> text_{};
    bool valid_ = false;
};

std::optional<FileIdentity> identityOf(const struct stat& status) noexcept {
    return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

std::optional<FileIdentity> fileIdentity(int fd) noexcept {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

std::optional<OwnFolder> OwnFolder::open(const std::filesystem::path& folder) noexcept {
    UniqueFd fd(::open(folder.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!fd) {
        return std::nullopt;
    }
    return OwnFolder(std::move(fd));
}

std::optional<OwnFolder> OwnFolder::openAsReached(const std::filesystem::path& folder) noexcept {
    // An empty path, as parent_path() gives for a bare file name, means the current folder.
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
    if (!fd) {
        return std::nullopt;
    }
    return OwnFolder(std::move(fd));
}

std::optional<OwnFolder> OwnFolder::openSubfolder(std::string_view name) const noexcept {
    const ComponentName component(name);
    if (!component.valid()) {
        return std::nullopt;
    }
    UniqueFd fd(::openat(fd_.get(), component.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!fd) {
        return std::nullopt;
    }
    return OwnFolder(std::move(fd));
}

std::optional<std::vector<std::string>> OwnFolder::entryNames() const {
    // A descriptor of its own: closedir() closes it, and the listing starts at the beginning.
    const int listing = ::openat(fd_.get(), ".", kFolderFlags);
    if (listing < 0) {
        return std::nullopt;
    }
    DIR* folder = ::fdopendir(listing);
    // On failure fdopendir leaves the descriptor open, so it is closed here before returning.
    if (folder == nullptr) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    try {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
    } catch (...) {
        ::closedir(folder);
        // The listing is closed before an allocation failure from emplace_back goes on to the
        // caller.
        throw;
    }
    ::closedir(folder);
    return names;
}

std::optional<struct stat> OwnFolder::entryStatus(std::string_view name) const noexcept {
    const ComponentName component(name);
    struct stat status {};
    if (!component.valid() || ::fstatat(fd_.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

bool OwnFolder::removeRegularFile(std::string_view name,
                                  const std::optional<FileIdentity>& made) const noexcept {
    const ComponentName component(name);
    if (!component.valid()) {
        return false;
    }
    struct stat status {};
    if (::fstatat(fd_.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    // E.g. a file renamed away and replaced by a new one under the same name has a different
    // inode, so the new one is kept.
    if (made && identityOf(status) != made) {
        return false;
    }
    return ::unlinkat(fd_.get(), component.c_str(), 0) == 0;
}

bool OwnFolder::removeFile(std::string_view name, OwnNameShape isOwnName) const noexcept {
    // A null shape function refuses every removal.
    return isOwnName != nullptr && isOwnName(name) && removeRegularFile(name, std::nullopt);
}

bool OwnFolder::removeNamedFile(std::string_view name) const noexcept {
    return removeRegularFile(name, std::nullopt);
}

bool OwnFolder::removeFile(std::string_view name, const FileIdentity& made) const noexcept {
    return removeRegularFile(name, made);
}

bool OwnFolder::removeEmptyFolder(std::string_view name) const noexcept {
    const ComponentName component(name);
    // rmdir() itself refuses a folder that holds anything, and a link in the folder's place.
    return component.valid() && ::unlinkat(fd_.get(), component.c_str(), AT_REMOVEDIR) == 0;
}

bool removeMadeFile(const std::filesystem::path& path, const FileIdentity& made) noexcept {
    const std::optional<OwnFolder> folder = OwnFolder::openAsReached(path.parent_path());
    // A path ending in a separator has an empty file name, which ComponentName rejects, so nothing
    // is removed.
    return folder && folder->removeFile(path.filename().native(), made);
}

bool removeOwnFile(const std::filesystem::path& path, OwnNameShape isOwnName) noexcept {
    const std::optional<OwnFolder> folder = OwnFolder::openAsReached(path.parent_path());
    return folder && folder->removeFile(path.filename().native(), isOwnName);
}

}  // namespace ketro
