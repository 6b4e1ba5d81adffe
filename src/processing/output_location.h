#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/output_format.h"
#include "platform/file_name_limit.h"

namespace ketro {
class AtomicFile;
}

namespace ketro {

/// The folder an item's output goes to: the output folder with the item's relative folder path
/// below it (its folders created where missing, below the output folder only: the output folder
/// itself is never made again once it is gone; a failure to create them is left to the write), or
/// the source's own folder when there is no output folder. The relative path is joined one "/"-separated
/// component at a time and must stay inside the output folder: none is returned for an empty,
/// ".", "..", absolute or control-character component. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> resolveOutputDirectory(
    const std::optional<std::filesystem::path>& outputFolder, const std::filesystem::path& source,
    const std::optional<std::string>& relativePath);

/// "jpg", "png", "tiff", "heic", "webp", "avif" or "jxl".
[[nodiscard]] std::string_view outputFileExtension(OutputFormat format);

/// The candidate names tried for a base name, in order: "base.ext", "base_2.ext", "base_3.ext" ...
/// `attempt` counts from 1. When the name would be longer than `nameLimit` bytes, the base name
/// is shortened (never inside a UTF-8 character, and never below one character) so that the
/// counter and the extension still fit: a base name of the full length still gets its "_2".
[[nodiscard]] std::string candidateOutputName(std::string_view baseName, std::string_view extension,
                                              int attempt, std::size_t nameLimit = kCommonFileNameLimit);

/// How many candidate names are tried before giving up.
inline constexpr int kMaxOutputNameAttempts = 10'000;

/// The first candidate, within the name limit of `directory`'s file system, at which nothing exists (files,
/// folders and dangling links all count as taken). Only a hint: the name is claimed by `claimOutputName`,
/// which never replaces anything. Throws ConversionError::writeFailed "No free output name for NAME" after
/// kMaxOutputNameAttempts.
[[nodiscard]] std::filesystem::path uniqueOutputURL(const std::filesystem::path& directory,
                                                    std::string_view baseName, std::string_view extension);

/// Gives the finished file `written` (in `directory`) the first free candidate name (within the
/// name limit of `directory`'s file system), atomically
/// and without replacing anything, also against other programs writing at the same moment.
/// Returns the final path. Throws ConversionError::writeFailed when no name is free or the file
/// cannot be renamed; `written` is left in place then, for the caller to remove.
[[nodiscard]] std::filesystem::path claimOutputName(const std::filesystem::path& written,
                                                    const std::filesystem::path& directory,
                                                    std::string_view baseName, std::string_view extension);

/// The same for a finished file that has no name yet (an unnamed AtomicFile in `directory`): it
/// gets its first name here, so an output exists under no name before it is complete and claimed.
/// Throws ConversionError::writeFailed when no name is free or the file cannot be named; the file
/// stays unnamed then, for the caller to drop.
[[nodiscard]] std::filesystem::path claimOutputName(AtomicFile& written,
                                                    const std::filesystem::path& directory,
                                                    std::string_view baseName, std::string_view extension);

/// A private, not yet existing path in `directory` for an encoder to write into before the file
/// gets its final name: a hidden name made from a new UUID with the given extension.
[[nodiscard]] std::filesystem::path privateOutputPath(const std::filesystem::path& directory,
                                                      std::string_view extension);

}  // namespace ketro
