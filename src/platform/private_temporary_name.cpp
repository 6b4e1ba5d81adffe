/*
 * Builds and recognises the names of the program's hidden temporaries and staging folders.
 * newPrivateTemporaryName joins the prefix, a new UUID, a dot and the extension.
 * isPrivateTemporaryName accepts exactly that shape, with the UUID in lowercase hex.
 * isStagingFolderName checks for the staging prefix followed by six ASCII letters or digits.
 */
#include "platform/private_temporary_name.h"

#include <cstddef>

#include "platform/unique_name.h"

namespace ketro {

namespace {

constexpr std::string_view kPrefix = ".ketro-";
constexpr std::size_t kUuidLength = 36;

bool isUuidText(std::string_view text) {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Hyphens must sit at offsets 8, 13, 18 and 23 (groups of 8-4-4-4-12); every other
        // character must be a lowercase hex digit, so uppercase is refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string newPrivateTemporaryName(std::string_view extension) {
    std::string name(kPrefix);
    name += newUuidString();
    name += '.';
    name += extension;
    return name;
}

bool isPrivateTemporaryName(std::string_view fileName) {
    if (!fileName.starts_with(kPrefix)) {
        return false;
    }
    fileName.remove_prefix(kPrefix.size());
    // The dot must sit at offset 36, right after the UUID. A name ending in that dot (size 37)
    // still passes, which is what an empty extension produces.
    return fileName.size() > kUuidLength && fileName[kUuidLength] == '.' &&
           isUuidText(fileName.substr(0, kUuidLength));
}

bool isStagingFolderName(std::string_view folderName) {
    constexpr std::size_t kRandomLength = 6;
    if (!folderName.starts_with(kStagingFolderPrefix) ||
        folderName.size() != kStagingFolderPrefix.size() + kRandomLength) {
        return false;
    }
    for (const char c : folderName.substr(kStagingFolderPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

}  // namespace ketro
