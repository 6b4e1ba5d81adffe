#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/output_format.h"
#include "platform/standard_folders.h"

namespace ketro {

/// The folders of the shared MIME database, in precedence order: xdgDataHome()/mime, then each
/// absolute folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with "/mime". The
/// folders need not exist. Never throws except std::bad_alloc.
[[nodiscard]] std::vector<std::filesystem::path> sharedMimeFolders(
    const EnvironmentLookup& env = processEnvironment());

/// The MIME type the shared MIME database registers for the file-name extension `extension`
/// ("webp", no dot; compared without regard to case unless the pattern is marked case-sensitive),
/// from the "globs2" files of `mimeFolders`; the heaviest pattern wins, the earlier folder on a
/// tie. Empty when no folder knows the extension. Reads files; never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] std::string mimeTypeForExtension(std::string_view extension,
                                               const std::vector<std::filesystem::path>& mimeFolders);

/// The content type of a converted file: "image/jpeg", "image/png", "image/tiff" (both TIFF
/// formats) and "image/heic" are fixed; WebP, AVIF and JPEG XL take the type the shared MIME
/// database registers for their extension, "application/octet-stream" when it knows none.
[[nodiscard]] std::string utTypeForFormat(
    OutputFormat format, const std::vector<std::filesystem::path>& mimeFolders = sharedMimeFolders());

}  // namespace ketro
