#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/claim_result.h"

namespace ketro {

/// A device-reported file name, in the device's bytes, reduced to one safe file name: the part
/// after the last "/", control characters (C0, DEL and the C1 range U+0080-U+009F) replaced by
/// "_", and a name over 200 bytes shortened in its stem (never inside a UTF-8 sequence) so that
/// its extension stays after a stem of at least 180 bytes; bytes that are not UTF-8 are kept as
/// they are. Empty when nothing usable is left ("", ".", "..").
[[nodiscard]] QByteArray safeBaseName(const QByteArray& deviceName);

/// The names tried for `fileName`, in order: "IMG.JPG", "IMG_2.JPG", "IMG_3.JPG" ... (a name
/// without extension gets "_N" at its end). `attempt` counts from 1.
[[nodiscard]] std::string candidateDownloadName(const std::string& fileName, int attempt);

/// Renames without replacing; a seam for tests (the default is renameWithoutReplacing()).
using NoReplaceRename =
    std::function<ClaimResult(const std::filesystem::path&, const std::filesystem::path&)>;

/// Moves the downloaded `source` into `folder` under the first free candidate of `fileName`,
/// never replacing anything. When the rename cannot cross file systems (EXDEV) the bytes are
/// copied into a private file in `folder`, flushed to disk and given the name without replacing;
/// the source is removed afterwards. Returns the final path, or none when the file could not be
/// kept (the source then stays where it is). Blocks; any thread.
[[nodiscard]] std::optional<std::filesystem::path> keepDownloadedFile(const std::filesystem::path& source,
                                                                      const std::filesystem::path& folder,
                                                                      const std::string& fileName,
                                                                      const NoReplaceRename& rename = {});

}  // namespace ketro
