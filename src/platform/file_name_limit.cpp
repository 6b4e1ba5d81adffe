/*
 * Asks pathconf for a folder's name limit; an error or no limit (-1) gives the common one.
 */
#include "platform/file_name_limit.h"

#include <unistd.h>

namespace ketro {

std::size_t fileNameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) {
        return kCommonFileNameLimit;
    }
    return static_cast<std::size_t>(limit);
}

}  // namespace ketro
