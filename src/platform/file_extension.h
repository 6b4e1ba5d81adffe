#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ketro {

/// The extension of `path`'s file name without its dot, in ASCII lower case (other bytes
/// unchanged, so the result does not depend on the locale); empty when there is none. Any thread.
[[nodiscard]] std::string lowerCaseExtension(const std::filesystem::path& path);

/// `text` with the ASCII letters A–Z lowered; every other byte (UTF-8 sequences, Latin-1 letters)
/// stays as it is, whatever the process's locale. Any thread.
[[nodiscard]] std::string asciiLowerCase(std::string_view text);

/// Whether `a` and `b` are equal once their ASCII letters are lowered (see `asciiLowerCase`).
/// Any thread.
[[nodiscard]] bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ketro
