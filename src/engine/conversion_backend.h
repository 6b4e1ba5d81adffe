#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/cancel_flag.h"
#include "engine/conversion_snapshot.h"
#include "engine/worker_result.h"
#include "model/conversion_item.h"

namespace ketro {

class ConversionPipeline;
class DescriptorBudget;

/// Width and height of an image in pixels, as displayed (already swapped for orientations that
/// turn the image by 90 degrees).
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

/// What the batch engine needs of the conversion pipeline: one file's conversion, list thumbnails
/// and pixel sizes. The engine calls every operation on its own worker threads, never on the GUI
/// thread, and from several threads at once; an implementation serialises what must run one at a
/// time. No operation may throw: every failure becomes a result. Free of Qt.
class ConversionBackend {
  public:
    virtual ~ConversionBackend() = default;

    /// Converts the file at `source` (the item at position `index` of its run) with the settings of
    /// `snapshot` and returns its result. `relativePath` is the item's folder path below the output
    /// folder (none for files added one by one). Returns WorkerResult::cancelled when `cancelFlag` is
    /// set before the file is touched, or at a later check before encoding.
    [[nodiscard]] virtual WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                                               const std::optional<std::string>& relativePath,
                                               const ConversionSnapshot& snapshot,
                                               const CancelFlag& cancelFlag) = 0;

    /// Gives a converted file's output its name (or, when `stopped`, drops it and answers the file as
    /// stopped) and returns the file's result. Called once, in list order. Never throws.
    using ResultNaming = std::function<WorkerResult(bool stopped)>;

    /// Converts as convert() does but leaves the naming to the returned step, so that the calling
    /// thread goes on with the next file while this one waits for the earlier ones' names. The
    /// default converts with convert() and returns its result, or the file as
    /// stopped when the step is told so. Never throws.
    [[nodiscard]] virtual ResultNaming convertForNaming(std::int64_t index,
                                                        const std::filesystem::path& source,
                                                        const std::optional<std::string>& relativePath,
                                                        const ConversionSnapshot& snapshot,
                                                        const std::shared_ptr<const CancelFlag>& cancelFlag);

    /// The pipeline the conversions run on, whose threads' share of each conversion counts the
    /// files a run has yet to convert; none when the backend has none.
    [[nodiscard]] virtual ConversionPipeline* pipeline() noexcept { return nullptr; }

    /// The open files that the runs on this backend may hold together, which each run leases its
    /// reach from; none when the backend has none (each run then sizes its reach from the spare
    /// descriptors at its own start).
    [[nodiscard]] virtual DescriptorBudget* descriptorBudget() noexcept { return nullptr; }

    /// A thumbnail of at most `maxSize` pixels on its longer side; null when none can be made.
    [[nodiscard]] virtual ThumbnailHandle thumbnail(const std::filesystem::path& path, int maxSize) = 0;

    /// The displayed pixel size of the image at `path`; none when it cannot be read.
    [[nodiscard]] virtual std::optional<PixelSize> pixelSize(const std::filesystem::path& path) = 0;

  protected:
    ConversionBackend() = default;
    ConversionBackend(const ConversionBackend&) = default;
    ConversionBackend& operator=(const ConversionBackend&) = default;
};

}  // namespace ketro
