#pragma once

#include <filesystem>
#include <string>

namespace ketro {

/// The extension of `path`'s file name without its dot, in ASCII lower case (other bytes
/// unchanged, so the result does not depend on the locale); empty when there is none. Any thread.
[[nodiscard]] std::string lowerCaseExtension(const std::filesystem::path& path);

}  // namespace ketro
