#pragma once

#include <filesystem>
#include <string>

namespace ketro::decoding {

/// The extension of `path` without its dot, in ASCII lower case; empty when there is none.
[[nodiscard]] std::string lowerCaseExtension(const std::filesystem::path& path);

}  // namespace ketro::decoding
