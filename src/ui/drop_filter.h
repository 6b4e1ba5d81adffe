#pragma once

#include <QMimeData>
#include <filesystem>
#include <vector>

namespace ketro {

/// The rule for locations dropped onto the window: a location whose extension (any letter case) is an
/// image type or a camera RAW extension passes without looking at the disk (the same rule the folder
/// walk of adding files applies); anything else passes only when it is an existing folder. The result
/// keeps the drop order and every duplicate. GUI thread (one file-system check per other location).
[[nodiscard]] std::vector<std::filesystem::path> acceptDroppedLocations(
    const std::vector<std::filesystem::path>& dropped);

/// The local file locations that a drag carries; URLs of other schemes are left out.
[[nodiscard]] std::vector<std::filesystem::path> droppedFileLocations(const QMimeData& mime);

/// Whether a drag offers at least one local file location.
[[nodiscard]] bool carriesFileLocations(const QMimeData& mime);

}  // namespace ketro
