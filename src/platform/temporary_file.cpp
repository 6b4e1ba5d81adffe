/*
 * Creates files with new unique names using O_EXCL and removes them when the owning object ends.
 * create tries fresh names until one does not exist yet. It records the new file's identity from
 * its descriptor and hands path, identity and descriptor to the private constructor. remove closes
 * the descriptor and passes the path with that identity to removeMadeFile. A move carries all
 * three across and empties the source's path, so the moved-from object removes nothing.
 */
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/standard_folders.h"
#include "platform/unique_name.h"

namespace ketro {

namespace {

constexpr int kCreateAttempts = 16;

}  // namespace

std::optional<TemporaryFile> TemporaryFile::create(const std::filesystem::path& folder,
                                                   std::string_view suffix, std::error_code& error) {
    error.clear();
    // A '/' would place the file in some other folder, and a NUL would cut the path short for
    // open.
    if (suffix.find('/') != std::string_view::npos || suffix.find('\0') != std::string_view::npos) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    // An empty folder means the current directory.
    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
    // Only a name clash (EEXIST) leads to another try, up to 16 names; any other error returns at
    // once.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = "ketro-" + newUuidString();
        name.append(suffix);
        std::filesystem::path path = base / name;
        // O_EXCL fails on an existing name instead of opening it, O_NOFOLLOW refuses a symbolic
        // link there, and mode 0600 limits access to the owner.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Without its identity (fstat of a file just opened does not fail) it would never be
            // removed: no file but this one is.
            const FileIdentity made = fileIdentity(fd).value_or(FileIdentity{});
            return TemporaryFile(std::move(path), made, UniqueFd(fd));
        }
        // errno is read straight after the failed open, before any other call can change it.
        if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
    }
    // Every attempt hit an existing name.
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

std::optional<TemporaryFile> TemporaryFile::create(std::string_view suffix, std::error_code& error) {
    return create(temporaryFolder(), suffix, error);
}

TemporaryFile::TemporaryFile(std::filesystem::path path, FileIdentity made, UniqueFd fd) noexcept
    : path_(std::move(path)), made_(made), fd_(std::move(fd)) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), made_(other.made_), fd_(std::move(other.fd_)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // This object's own file is removed before it takes over the other's.
        remove();
        path_ = std::exchange(other.path_, {});
        made_ = other.made_;
        fd_ = std::move(other.fd_);
    }
    return *this;
}

TemporaryFile::~TemporaryFile() {
    remove();
}

std::filesystem::path TemporaryFile::release() noexcept {
    // Only the descriptor is closed. The file stays, and the emptied path means the destructor
    // removes nothing.
    fd_.reset();
    return std::exchange(path_, {});
}

void TemporaryFile::remove() noexcept {
    fd_.reset();
    if (!path_.empty()) {
        // The identity recorded at creation goes to removeMadeFile together with the path.
        removeMadeFile(path_, made_);
        path_.clear();
    }
}

}  // namespace ketro
