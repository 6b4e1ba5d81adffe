/*
 * Lowers file extensions and other text by ASCII letters only.
 */
#include "platform/file_extension.h"

namespace ketro {

std::string lowerCaseExtension(const std::filesystem::path& path) {
    // extension() keeps the dot: "photo.JPG" gives ".JPG", then "jpg"; a name whose only dot leads
    // it, such as ".profile", gives empty.
    std::string extension = path.filename().extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    return asciiLowerCase(extension);
}

std::string asciiLowerCase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace ketro
