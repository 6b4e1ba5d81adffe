#include "platform/open_file_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>

namespace ketro {

void raiseOpenFileLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<std::size_t> spareFileDescriptors() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return std::nullopt;
    }
    // The limit bounds the numbers of descriptors: one numbered beyond it takes no room below it.
    // The listing's own descriptor is closed again.
    const int listing = ::dirfd(folder);
    rlim_t open = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number < limit.rlim_cur &&
            number != static_cast<unsigned long>(listing)) {
            ++open;
        }
    }
    ::closedir(folder);
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

}  // namespace ketro
