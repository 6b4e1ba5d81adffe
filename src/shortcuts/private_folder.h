#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace ketro {

/// A folder of this process's own (mode 0700, made with mkdtemp as "<prefix>XXXXXX" inside a
/// parent), removed with everything in it when the object goes away, on every path. A failure to
/// remove it is ignored. While the object lives it holds an exclusive lock (flock) on the folder,
/// which the system lets go however the process ends, so another process can tell a folder whose
/// owner is gone (removeAbandoned). Move-only; one object belongs to one thread at a time.
class PrivateFolder final {
  public:
    /// Creates the folder in `parent`; nothing, with `error` set, on failure.
    [[nodiscard]] static std::optional<PrivateFolder> create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::error_code& error);

    /// Removes, with their contents, the folders in `parent` named as staging folders
    /// (isStagingFolderName) whose owner is gone: folders of this user whose lock nobody holds. A
    /// link, another user's folder and a folder whose lock cannot be taken (held, or a file
    /// system without locks) are left alone; failures are ignored. Any thread.
    static void removeAbandoned(const std::filesystem::path& parent) noexcept;

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    PrivateFolder(std::filesystem::path path, UniqueFd lock) noexcept
        : path_(std::move(path)), lock_(std::move(lock)) {}
    void remove() noexcept;

    std::filesystem::path path_;
    /// The open folder whose flock marks it as in use; -1 where the file system has no locks.
    UniqueFd lock_;
};

}  // namespace ketro
