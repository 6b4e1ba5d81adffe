#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/own_folder.h"
#include "platform/unique_fd.h"

namespace ketro {

/// The file every private folder holds from its creation: it marks the folder as the program's
/// own, and its lock (flock) shows whether the folder's owner is still alive.
inline constexpr std::string_view kPrivateFolderMarkerName = "ketroconvert-staging.lock";

/// A folder of this process's own (mode 0700, made with mkdtemp as "<prefix>XXXXXX" inside a
/// parent, holding the marker kPrivateFolderMarkerName), removed when the object goes away, on every
/// path: its marker and the program's own temporaries in it (isPrivateTemporaryName, regular files),
/// then the folder itself when that left it empty; anything else put there is kept, with the folder.
/// A folder that is no longer the one made (a link or another folder in its place) is left alone. A
/// failure to remove it is ignored. While the object lives it
/// holds an exclusive lock (flock) on the marker, which the system lets go however the process
/// ends, so another process can tell a folder whose owner is gone (removeAbandoned). Move-only;
/// one object belongs to one thread at a time.
class PrivateFolder final {
  public:
    /// Creates the folder in `parent`; nothing, with `error` set, on failure.
    [[nodiscard]] static std::optional<PrivateFolder> create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::error_code& error);

    /// Removes the folders in `parent` that an earlier process made as staging folders
    /// (isStagingFolderName) and left behind when it ended: a folder of this user, not a link,
    /// holding this user's marker as a regular file whose lock nobody holds, and nothing else but
    /// the program's own temporaries (isPrivateTemporaryName, regular files). Anything else is left
    /// alone: a folder that only looks alike (no marker, as also those of versions that made none),
    /// a folder holding any other entry, a live one, and any folder where locks cannot be taken. Only
    /// those entries are removed, one by one, and then the empty folder; failures are ignored. Any
    /// thread.
    static void removeAbandoned(const std::filesystem::path& parent) noexcept;

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    PrivateFolder(std::filesystem::path path, FileIdentity identity, UniqueFd lock) noexcept
        : path_(std::move(path)), identity_(identity), lock_(std::move(lock)) {}
    void remove() noexcept;
    void removeOwnEntries() const;

    std::filesystem::path path_;
    /// The folder as made, so that only that folder is ever emptied.
    FileIdentity identity_;
    /// The open marker whose flock shows the folder in use; -1 where the file system has no locks.
    UniqueFd lock_;
};

}  // namespace ketro
