#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ketro {

/// The extension of `path`'s file name without its dot, in ASCII lower case (other bytes
/// unchanged, so the result does not depend on the locale); empty when there is none. Any thread.
[[nodiscard]] std::string lowerCaseExtension(const std::filesystem::path& path);

/// `text` with the ASCII capitals A-Z lowered and every other byte unchanged, so the result does
/// not depend on the process locale (std::tolower does, in single-byte locales). Any thread.
[[nodiscard]] std::string asciiLowerCase(std::string_view text);

}  // namespace ketro
