#include "platform/file_extension.h"

namespace ketro {

std::string lowerCaseExtension(const std::filesystem::path& path) {
    std::string extension = path.filename().extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

}  // namespace ketro
