#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/own_folder.h"
#include "platform/unique_fd.h"

namespace ketro {

/// A file that removes itself: created empty with a unique name ("ketro-<uuid><suffix>", mode 0600,
/// close-on-exec) and unlinked when the object goes away, on every path including exceptions: that
/// file only, never one that took its name since. A failure to remove it is ignored. release()
/// keeps the file.
///
/// Nothing here throws except std::bad_alloc. One object belongs to one thread at a time. Move-only.
class TemporaryFile final {
  public:
    /// Creates the file in `folder`. `suffix` (such as ".tif") ends the name and must not contain '/'.
    /// Returns nothing and sets `error` on failure.
    [[nodiscard]] static std::optional<TemporaryFile> create(const std::filesystem::path& folder,
                                                             std::string_view suffix, std::error_code& error);
    /// Creates the file in the system temporary folder (temporaryFolder()).
    [[nodiscard]] static std::optional<TemporaryFile> create(std::string_view suffix, std::error_code& error);

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();

    /// The file's path; empty after release() or in a moved-from object.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    /// The descriptor opened for reading and writing at creation, or -1 after closeDescriptor().
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    /// Closes the descriptor early (for libraries that reopen the file by name); the file stays.
    void closeDescriptor() noexcept { fd_.reset(); }

    /// Stops owning the file: it is no longer removed. Returns its path.
    [[nodiscard]] std::filesystem::path release() noexcept;

  private:
    TemporaryFile(std::filesystem::path path, FileIdentity made, UniqueFd fd) noexcept;
    void remove() noexcept;

    std::filesystem::path path_;
    FileIdentity made_;
    UniqueFd fd_;
};

}  // namespace ketro
