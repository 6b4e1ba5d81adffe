#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/claim_result.h"
#include "platform/own_folder.h"
#include "platform/unique_fd.h"

namespace ketro {

/// How the temporary of an AtomicFile exists until its commit.
enum class TemporaryKind {
    /// A file without any name (O_TMPFILE in the target's folder), named only by the commit
    /// (linkat), so that nothing is left behind even when the process is killed. Where the file
    /// system or the system cannot do that, a hidden named temporary is used instead.
    unnamed,
    /// Always a hidden named temporary (".ketro-<uuid>.tmp") in the target's folder.
    named,
    /// Only an unnamed temporary: creation fails where the file system cannot make one.
    unnamedOnly,
};

/// Writes a file so that readers see either nothing new or the complete contents.
///
/// The bytes go to a temporary file (mode 0644 minus the umask, close-on-exec) in the target's
/// folder: an unnamed one where possible, else a hidden one named ".ketro-<uuid>.tmp". Nothing
/// becomes visible under a final name until an explicit commit: commitReplacing() puts the file in
/// the target's place (for the program's own files such as settings or the profile store);
/// commitClaiming() gives the file a name only when that name is free and never replaces anything.
/// Both flush the data to disk (fsync) first, and the folder after naming the file.
///
/// The destructor never commits; it removes a temporary that was not committed (the file it made,
/// never another that took the temporary's name meanwhile). After a claim finds
/// its name taken, the temporary stays so that the caller can claim another name in the same folder.
///
/// A target that no folder names (an unnamed file reached through its "/proc/self/fd/N" entry,
/// see isUnnamedFile()) is written in place instead: nobody else can see such a file, and its owner
/// names or drops it as a whole. Its old contents are cut off at creation; a commit only marks the
/// write complete (the owner's commit that names the file flushes it, once, with everything written
/// to it); an uncommitted write leaves it empty, so a half-written file is never taken for a
/// finished one.
///
/// Nothing here throws except std::bad_alloc. One object belongs to one thread at a time. Move-only.
class AtomicFile final {
  public:
    /// Creates the temporary file next to `target`. Returns nothing and sets `error` on failure
    /// (for example when the folder does not exist or is not writable).
    [[nodiscard]] static std::optional<AtomicFile> create(const std::filesystem::path& target,
                                                          std::error_code& error,
                                                          TemporaryKind kind = TemporaryKind::unnamed);

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();

    /// The name given at creation (the default name for both commits).
    [[nodiscard]] const std::filesystem::path& targetPath() const noexcept { return target_; }
    /// Where the bytes are written until a commit; for libraries that only write by file name
    /// (open it for writing without O_EXCL). For an unnamed temporary this is the descriptor's
    /// "/proc/self/fd/N" entry. Empty once committed or discarded.
    [[nodiscard]] const std::filesystem::path& temporaryPath() const noexcept { return temporary_; }
    /// Whether the temporary has no name in the folder.
    [[nodiscard]] bool isUnnamed() const noexcept { return unnamed_; }
    /// Whether the target is an unnamed file written in place.
    [[nodiscard]] bool writesInPlace() const noexcept { return inPlace_; }
    /// The open descriptor of the temporary file; -1 once committed, and for a named temporary
    /// already once a commit has started.
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }

    /// Appends bytes; retries short writes and EINTR.
    [[nodiscard]] std::error_code write(std::span<const std::byte> bytes);
    [[nodiscard]] std::error_code write(std::string_view bytes);

    /// Flushes, closes and renames the temporary file over `targetPath()`, replacing what is there.
    [[nodiscard]] std::error_code commitReplacing();

    /// Flushes, closes and gives the temporary file the name `finalPath` (default `targetPath()`)
    /// only when nothing has that name (renameWithoutReplacing()).
    /// `finalPath` must be on the same file system as the target's folder.
    /// On nameTaken the temporary stays and another name may be tried.
    [[nodiscard]] ClaimResult commitClaiming();
    [[nodiscard]] ClaimResult commitClaiming(const std::filesystem::path& finalPath);

    /// Removes the temporary file now; later commits fail.
    void discard() noexcept;

  private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd, bool unnamed,
               bool inPlace = false) noexcept;
    [[nodiscard]] std::error_code finishWriting();
    [[nodiscard]] std::error_code linkUnnamed(const std::filesystem::path& name) const;
    void markCommitted() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    std::error_code writeError_;
    bool unnamed_ = false;
    bool inPlace_ = false;
    /// Flushed to disk (an unnamed temporary stays open after that, as closing would destroy it).
    bool flushed_ = false;
    /// The named temporary as made: a discard removes that file only.
    std::optional<FileIdentity> made_;
};

/// Whether `path` reaches a regular file that no folder names (an unnamed temporary through its
/// "/proc/self/fd/N" entry, or a removed file still open).
[[nodiscard]] bool isUnnamedFile(const std::filesystem::path& path) noexcept;

/// Writes `bytes` to `path` through an AtomicFile and replaces the old file on success.
/// On failure the old file is untouched and no temporary file is left behind.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path,
                                                  std::span<const std::byte> bytes);
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// Creates an empty file at `path` (mode 0644 minus the umask) only when nothing has that name,
/// without following a symlink there: O_CREAT|O_EXCL|O_NOFOLLOW. A dangling symlink, a folder or
/// any other entry counts as taken. Any thread.
[[nodiscard]] ClaimResult claimPath(const std::filesystem::path& path);

}  // namespace ketro
