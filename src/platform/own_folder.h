#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace ketro {

/// One file as the file system knows it (device and inode): every name of a file gives the same
/// identity, and a file that took another's name gives another one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the open file `fd`; none when it cannot be read.
[[nodiscard]] std::optional<FileIdentity> fileIdentity(int fd) noexcept;

/// Whether a name (one path component) has the shape of the entries one caller makes. Pure.
using OwnNameShape = bool (*)(std::string_view name);

/// A folder in which the program removes what it made, and nothing else.
///
/// The rule of every removal the program makes: it removes only what it made, by its own name
/// shape (or, for a file this process made a moment ago, by the file's identity), in its own
/// folder, never through a link. Removals happen by name relative to the open folder (unlinkat), so
/// that the folder cannot be swapped for another between the check and the removal; a link, a
/// folder or any other kind of entry with an own name is never removed as a file; a folder is
/// removed only when it is empty, never with what it holds.
///
/// A folder the program lists and empties (an old cache folder, a staging or download folder, the
/// folders swept for left temporaries) is opened with open(), which refuses a link in the folder's
/// place. A file made moments ago in a folder named by the user (an output folder, which may well
/// be reached through a link) is removed from openAsReached(), by its identity or its unique name.
///
/// Nothing here throws except std::bad_alloc from entryNames(). One object belongs to one thread at
/// a time. Move-only.
class OwnFolder final {
  public:
    /// Opens `folder` without following a link in its place (O_DIRECTORY|O_NOFOLLOW); none when
    /// nothing is there, or a link, a file or anything but a folder. Links further up the path are
    /// the user's and are followed.
    [[nodiscard]] static std::optional<OwnFolder> open(const std::filesystem::path& folder) noexcept;
    /// Opens `folder` as its path reaches it, a link in its place followed (the way a file was
    /// reached when it was made there); the current folder for an empty path; none when that is no
    /// folder.
    [[nodiscard]] static std::optional<OwnFolder> openAsReached(const std::filesystem::path& folder) noexcept;
    /// Opens the sub-folder `name` the way open() does.
    [[nodiscard]] std::optional<OwnFolder> openSubfolder(std::string_view name) const noexcept;

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    /// The folder's own identity.
    [[nodiscard]] std::optional<FileIdentity> identity() const noexcept { return fileIdentity(fd_.get()); }

    /// The names of the folder's entries ("." and ".." left out); none when it cannot be listed.
    [[nodiscard]] std::optional<std::vector<std::string>> entryNames() const;
    /// The status of the entry `name`, without following a link; none when there is none.
    [[nodiscard]] std::optional<struct stat> entryStatus(std::string_view name) const noexcept;

    /// Removes the entry `name` only when `isOwnName` accepts the name and the entry is a regular
    /// file. Whether it was removed.
    bool removeFile(std::string_view name, OwnNameShape isOwnName) const noexcept;
    /// Removes the entry `name`, a fixed name of the program's own (its database, its marker), only
    /// when it is a regular file. Whether it was removed.
    bool removeNamedFile(std::string_view name) const noexcept;
    /// Removes the entry `name` only when it is still the regular file `made` (one this process
    /// made, or one whose contents it has just kept elsewhere, and whose identity it kept). Whether
    /// it was removed.
    bool removeFile(std::string_view name, const FileIdentity& made) const noexcept;
    /// Removes the sub-folder `name` only when it is empty (rmdir); whether it was removed.
    bool removeEmptyFolder(std::string_view name) const noexcept;

  private:
    explicit OwnFolder(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
    bool removeRegularFile(std::string_view name, const std::optional<FileIdentity>& made) const noexcept;

    UniqueFd fd_;
};

/// Removes the file at `path` only when it is still the regular file `made`; its folder is reached
/// as the path reaches it (OwnFolder::openAsReached). Whether it was removed.
bool removeMadeFile(const std::filesystem::path& path, const FileIdentity& made) noexcept;

/// Removes the file at `path` only when its name has the shape `isOwnName` and it is a regular
/// file; its folder is reached as the path reaches it (OwnFolder::openAsReached), so the shape must
/// be one no user file has (a new UUID in the name). Whether it was removed.
bool removeOwnFile(const std::filesystem::path& path, OwnNameShape isOwnName) noexcept;

}  // namespace ketro
