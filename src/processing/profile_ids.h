#pragma once

#include <string_view>

namespace ketro {

/// The id of the built-in press profile, which has no file.
inline constexpr std::string_view kBundledProfileID = "bundled.swop";
/// The prefix of the ids of imported profile files; the rest of the id is the file's name in the
/// profiles folder.
inline constexpr std::string_view kImportedProfilePrefix = "imported.";

}  // namespace ketro
