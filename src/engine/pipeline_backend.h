#pragma once

#include <memory>

#include "engine/conversion_backend.h"
#include "processing/descriptor_budget.h"
#include "processing/file_conversion.h"

namespace ketro {

class ConversionPipeline;

/// The engine's conversions, thumbnails and pixel sizes over the real conversion pipeline, with the
/// process's descriptor budget that the runs on it share (DescriptorBudget::ofSpare() of the spare
/// descriptors when the backend is made). Any thread; the pipeline orders the work.
class PipelineBackend final : public ConversionBackend {
  public:
    explicit PipelineBackend(std::shared_ptr<ConversionPipeline> pipeline);

    /// The application's backend: a pipeline of its own with the machine's worker count of
    /// conversion places (workerCount()), so a batch run's workers convert side by side. Raises the
    /// process's soft open-file limit to its hard limit first (raiseOpenFileLimit()): a run's
    /// converted files hold their outputs open while they wait for their names. Make it before
    /// other threads exist.
    PipelineBackend();

    [[nodiscard]] WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                                       const std::optional<std::string>& relativePath,
                                       const ConversionSnapshot& snapshot,
                                       const CancelFlag& cancelFlag) override;
    [[nodiscard]] ResultNaming convertForNaming(std::int64_t index, const std::filesystem::path& source,
                                                const std::optional<std::string>& relativePath,
                                                const ConversionSnapshot& snapshot,
                                                const std::shared_ptr<const CancelFlag>& cancelFlag) override;
    [[nodiscard]] ConversionPipeline* pipeline() noexcept override { return pipeline_.get(); }
    [[nodiscard]] DescriptorBudget* descriptorBudget() noexcept override { return &descriptors_; }
    [[nodiscard]] ThumbnailHandle thumbnail(const std::filesystem::path& path, int maxSize) override;
    [[nodiscard]] std::optional<PixelSize> pixelSize(const std::filesystem::path& path) override;

  private:
    std::shared_ptr<ConversionPipeline> pipeline_;
    /// After the pipeline: the default constructor raises the limit before it is counted.
    DescriptorBudget descriptors_;
};

/// The per-file settings of a batch run's snapshot (resolveFileSettings()): the chosen imported
/// profiles ("imported." ids) with the bytes read for them; the built-in press profile and an empty
/// custom RGB id choose no file.
[[nodiscard]] FileConversionSettings fileSettingsFromSnapshot(const ConversionSnapshot& snapshot);

}  // namespace ketro
