/*
 * Checks single path components and joins them under a root, returning nothing instead of a path
 * when the root is empty or any component is malformed or could lead out of the root.
 */
#include "platform/path_safety.h"

#include <algorithm>

namespace ketro {

namespace {

bool isControlCharacter(char character) noexcept {
    const auto code = static_cast<unsigned char>(character);
    // Codes below 0x20 and 0x7F are refused; bytes of 0x80 and above, as in UTF-8 names, pass.
    return code < 0x20U || code == 0x7FU;
}

template <typename Range>
std::optional<std::filesystem::path> join(const std::filesystem::path& root, const Range& components) {
    if (root.empty()) {
        return std::nullopt;
    }
    // The root is normalised for the comparison below, e.g. "out/./a" becomes "out/a".
    const std::filesystem::path base = root.lexically_normal();
    std::filesystem::path joined = base;
    for (const auto& component : components) {
        if (!isSafePathComponent(component)) {
            return std::nullopt;
        }
        joined /= std::filesystem::path(std::string(component));
    }
    // Safe components cannot climb out, but the check stays so that the contract holds on its own.
    const std::filesystem::path relative = joined.lexically_normal().lexically_relative(base);
    // A result starting with ".." would lie outside the root; an empty result means the two paths
    // could not be related.
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return joined;
}

}  // namespace

bool isSafePathComponent(std::string_view component) noexcept {
    if (component.empty() || component == "." || component == "..") {
        return false;
    }
    return std::none_of(component.begin(), component.end(),
                        [](char character) { return character == '/' || isControlCharacter(character); });
}

std::optional<std::filesystem::path> joinInside(const std::filesystem::path& root,
                                                std::span<const std::string> components) {
    return join(root, components);
}

std::optional<std::filesystem::path> joinInside(const std::filesystem::path& root,
                                                std::initializer_list<std::string_view> components) {
    return join(root, components);
}

}  // namespace ketro
