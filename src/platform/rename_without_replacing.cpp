#include "platform/rename_without_replacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.h"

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
            (void)::unlink(from.c_str());
            return ClaimResult::success();
        }
        if (!hardLinksUnsupported(errno)) {
            return ClaimResult::fromErrno(errno);
        }
    }

    ClaimResult placeholder = claimPath(to);
    if (!placeholder.claimed()) {
        return placeholder;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(to.c_str());
        return ClaimResult::failure(std::error_code(error, std::generic_category()));
    }
    return ClaimResult::success();
}

}  // namespace ketro
