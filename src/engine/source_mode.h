#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/output_format.h"

namespace ketro {

/// The kind of the queued source files; decides which output formats are offered.
enum class SourceMode { empty, raw, jpeg, png, tiff, heic, webp, avif, mixed };

/// The source mode of files with these locations: `empty` for none; otherwise the first of `raw`,
/// `jpeg`, `png`, `tiff`, `heic`, `webp`, `avif` whose extension set holds every lower-cased
/// extension (a name without extension contributes the empty text); `mixed` when none does.
/// Pure; any thread.
[[nodiscard]] SourceMode sourceModeOf(std::span<const std::filesystem::path> locations);

/// The same rule over the distinct lower-cased extensions of the files (lowerCaseExtension()), for
/// a caller that keeps them as files come and go. Pure; any thread.
[[nodiscard]] SourceMode sourceModeOfExtensions(std::span<const std::string> extensions);

/// The output formats offered for `mode`, in the order the format picker lists them. Every list
/// holds `jpeg`. Pure; any thread.
[[nodiscard]] const std::vector<OutputFormat>& allowedFormatsBySourceMode(SourceMode mode);

}  // namespace ketro
