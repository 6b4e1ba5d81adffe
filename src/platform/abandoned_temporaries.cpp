/*
 * Sweeps a folder for temporaries left behind by killed writers. A name must first pass a cheap
 * check on its length and suffix, then the private-name pattern. The folder handle then gives its
 * status, which must show a regular file of the effective user that is old enough. The file is
 * removed only while its device and inode still match what was examined.
 */
#include "platform/abandoned_temporaries.h"

#include <unistd.h>

#include <optional>

#include "platform/own_folder.h"
#include "platform/private_temporary_name.h"

namespace ketro {

namespace {

// Names must be exactly 7 + 36 + 4 = 47 characters; any other length is rejected before the
// pattern check.
constexpr std::string_view kAtomicTemporarySuffix = ".tmp";
/// ".ketro-", a UUID and ".tmp".
constexpr std::size_t kAtomicTemporaryNameLength = 7 + 36 + kAtomicTemporarySuffix.size();

// Turns the modification time (seconds plus nanoseconds) into a system_clock time point so it can
// be subtracted from now.
std::chrono::system_clock::time_point lastWritten(const struct stat& status) {
    const auto since =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

bool isAtomicTemporaryName(std::string_view name) noexcept {
    return name.size() == kAtomicTemporaryNameLength && name.ends_with(kAtomicTemporarySuffix) &&
           isPrivateTemporaryName(name);
}

void removeAbandonedTemporaries(const std::filesystem::path& folder,
                                std::chrono::system_clock::time_point now) noexcept {
    try {
        const std::optional<OwnFolder> own = OwnFolder::open(folder);
        if (!own) {
            return;
        }
        const auto names = own->entryNames();
        if (!names) {
            return;
        }
        for (const std::string& name : *names) {
            if (!isAtomicTemporaryName(name)) {
                continue;
            }
            const std::optional<struct stat> status = own->entryStatus(name);
            // A file last written exactly 24 hours before now is removed, and one from 23 hours
            // ago stays. A modification time after now gives a negative age, so that file stays
            // too.
            if (!status || !S_ISREG(status->st_mode) || status->st_uid != ::geteuid() ||
                now - lastWritten(*status) < kAbandonedTemporaryAge) {
                continue;
            }
            // Only the file just looked at: one that took the name meanwhile stays.
            own->removeFile(name, FileIdentity{status->st_dev, status->st_ino});
        }
    } catch (...) {
        // Out of memory while listing: nothing more is removed, as with any other failure.
    }
}

}  // namespace ketro
