#include "platform/rename_without_replacing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/own_folder.h"
#include "platform/unique_fd.h"

namespace ketro {

namespace {

bool renameFlagUnsupported(int errnoValue) {
    return errnoValue == EINVAL || errnoValue == ENOSYS || errnoValue == EOPNOTSUPP;
}

bool hardLinksUnsupported(int errnoValue) {
    return errnoValue == EPERM || errnoValue == EOPNOTSUPP || errnoValue == ENOSYS;
}

}  // namespace

ClaimResult renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                   ClaimMethod first) {
    if (first == ClaimMethod::renameNoReplace) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return ClaimResult::success();
        }
        if (!renameFlagUnsupported(errno)) {
            return ClaimResult::fromErrno(errno);
        }
        first = ClaimMethod::linkThenUnlink;
    }

    if (first == ClaimMethod::linkThenUnlink) {
        // link() never follows or replaces what is at the new name, a dangling symlink included.
        if (::link(from.c_str(), to.c_str()) == 0) {
            // The old name goes only while it still names the file now at the new one.
            struct stat named {};
            if (::lstat(to.c_str(), &named) == 0) {
                removeMadeFile(from, FileIdentity{named.st_dev, named.st_ino});
            }
            return ClaimResult::success();
        }
        if (!hardLinksUnsupported(errno)) {
            return ClaimResult::fromErrno(errno);
        }
    }

    std::optional<FileIdentity> placeholder;
    {
        const UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) {
            return ClaimResult::fromErrno(errno);
        }
        placeholder = fileIdentity(fd.get());
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (placeholder) {
            removeMadeFile(to, *placeholder);  // the empty placeholder, while nothing took its place
        }
        return ClaimResult::failure(std::error_code(error, std::generic_category()));
    }
    return ClaimResult::success();
}

}  // namespace ketro
