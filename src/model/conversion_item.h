#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/conversion_status.h"
#include "model/output_format.h"
#include "model/uuid.h"

namespace ketro {

/// The list thumbnail of a queued item. Declared only: the layer that loads thumbnails defines it,
/// so the model holds no picture type. Shared by reference between copies of an item.
struct ThumbnailImage;
using ThumbnailHandle = std::shared_ptr<const ThumbnailImage>;

/// One source file in the application's batch list; never persisted. Identified by `id()`; items are
/// neither compared nor hashed as a whole. `id` and `sourceURL` are fixed at creation, the other fields
/// change as the run proceeds. Not synchronised: the owner of the list serialises access.
class ConversionItem {
  public:
    /// A new `pending` item with progress 0, no relative path, thumbnail or byte counts.
    explicit ConversionItem(std::filesystem::path sourceURL, OutputFormat outputFormat,
                            Uuid id = Uuid::random());

    [[nodiscard]] const Uuid& id() const noexcept { return id_; }
    [[nodiscard]] const std::filesystem::path& sourceURL() const noexcept { return sourceURL_; }

    OutputFormat outputFormat;
    ConversionStatus status;
    /// Completion of this file, 0 to 1.
    double progress = 0.0;
    /// Folder path below the output folder for a file added through a folder (starting with the added
    /// folder's own name); none for files added one by one.
    std::optional<std::string> relativePath;
    ThumbnailHandle thumbnail;
    std::optional<std::int64_t> inputBytes;
    std::optional<std::int64_t> outputBytes;

    /// "<input> → <output> (<sign><change>%)" for a file whose two byte counts are both known and
    /// positive, e.g. "1.9 MB → 488 KB (-75%)"; none otherwise. Locale-independent.
    [[nodiscard]] std::optional<std::string> sizeChangeText() const;

  private:
    Uuid id_;
    std::filesystem::path sourceURL_;
};

/// A byte count for people: "%.1f MB" from 1 048 576 bytes, "%.0f KB" from 1024 bytes, else "<n> B";
/// units are powers of 1024. Locale-independent. Pure; any thread.
[[nodiscard]] std::string formatByteCount(std::int64_t byteCount);

}  // namespace ketro
