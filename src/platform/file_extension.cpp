#include "platform/file_extension.h"

#include <algorithm>

namespace ketro {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string lowerCaseExtension(const std::filesystem::path& path) {
    const std::string extension = path.filename().extension().string();
    std::string_view name = extension;
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    return asciiLowerCase(name);
}

std::string asciiLowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLower);
    return result;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace ketro
