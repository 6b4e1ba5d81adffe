/*
 * Adapts the conversion pipeline to the engine's backend interface. A run's snapshot becomes
 * per-file settings, with imported profile ids paired with their bytes. Each job is then handed to
 * the shared pipeline, and its outcome is mapped to a WorkerResult. Thumbnail and pixel-size
 * requests go to the same pipeline, with failures turned into null or none.
 */
#include "engine/pipeline_backend.h"

#include "engine/thumbnail_image.h"
#include "platform/open_file_limit.h"
#include "platform/worker_count.h"
#include "processing/conversion_pipeline.h"
#include "processing/output_profile_store.h"

namespace ketro {

namespace {

// Any id without the imported prefix gives none. Otherwise the bytes, which may themselves be
// none, are paired with the id minus its prefix.
std::optional<ChosenProfile> chosenImportedProfile(const std::string& id,
                                                   const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!id.starts_with(kImportedProfilePrefix)) {
        return std::nullopt;  // the built-in press profile, or no custom profile chosen
    }
    return ChosenProfile{bytes, id.substr(kImportedProfilePrefix.size())};
}

}  // namespace

FileConversionSettings fileSettingsFromSnapshot(const ConversionSnapshot& snapshot) {
    const OutputSettings& settings = snapshot.settings;
    return resolveFileSettings(
        settings, snapshot.nameTemplate,
        chosenImportedProfile(settings.cmykProfileID, snapshot.cmykProfileData),
        chosenImportedProfile(settings.customRGBProfileID, snapshot.customRGBProfileData));
}

// The descriptor budget is sized from spareFileDescriptors() at construction time, after the
// pipeline member is set.
PipelineBackend::PipelineBackend(std::shared_ptr<ConversionPipeline> pipeline)
    : pipeline_(std::move(pipeline)), descriptors_(DescriptorBudget::ofSpare(spareFileDescriptors())) {}

namespace {

std::shared_ptr<ConversionPipeline> applicationPipeline() {
    raiseOpenFileLimit();
    return std::make_shared<ConversionPipeline>(workerCount());
}

}  // namespace

// applicationPipeline() runs while pipeline_ is initialised, before descriptors_, so
// spareFileDescriptors() counts under the raised limit.
PipelineBackend::PipelineBackend()
    : pipeline_(applicationPipeline()), descriptors_(DescriptorBudget::ofSpare(spareFileDescriptors())) {}

namespace {

// Cancellation takes precedence over a written output, and a failure without error text is
// reported as "Unknown error".
WorkerResult resultOf(std::int64_t index, const FileConversionOutcome& outcome) {
    if (outcome.cancelled) {
        return WorkerResult::cancelled(index);
    }
    if (outcome.output) {
        return WorkerResult::written(index, *outcome.output, outcome.reportedQuality);
    }
    return WorkerResult::failed(index, outcome.errorText.value_or("Unknown error"));
}

}  // namespace

WorkerResult PipelineBackend::convert(std::int64_t index, const std::filesystem::path& source,
                                      const std::optional<std::string>& relativePath,
                                      const ConversionSnapshot& snapshot, const CancelFlag& cancelFlag) {
    // The job number is one-based, so index 0 becomes file 1; the settings are resolved from the
    // snapshot for each file.
    const FileConversionJob job{source, relativePath, index + 1, fileSettingsFromSnapshot(snapshot)};
    return resultOf(index, convertFile(job, *pipeline_, [&cancelFlag] { return cancelFlag.isSet(); }));
}

ConversionBackend::ResultNaming PipelineBackend::convertForNaming(
    std::int64_t index, const std::filesystem::path& source, const std::optional<std::string>& relativePath,
    const ConversionSnapshot& snapshot, const std::shared_ptr<const CancelFlag>& cancelFlag) {
    // The file is converted now, but named later. The cancel flag is captured by shared pointer,
    // so the check still has a live flag after this call returns.
    ConvertedFile converted = convertFileForNaming(
        FileConversionJob{source, relativePath, index + 1, fileSettingsFromSnapshot(snapshot)}, *pipeline_,
        [cancelFlag] { return cancelFlag->isSet(); });
    // The lambda is mutable so that name() can run on its own copy of converted; the caller passes
    // whether the run was stopped.
    return [index, converted](bool stopped) mutable { return resultOf(index, converted.name(stopped)); };
}

ThumbnailHandle PipelineBackend::thumbnail(const std::filesystem::path& path, int maxSize) {
    auto image = pipeline_->makeThumbnail(path, maxSize);
    if (!image) {
        return nullptr;
    }
    // An empty thumbnail result becomes nullptr; otherwise the image is moved into a shared const
    // ThumbnailImage.
    return std::make_shared<const ThumbnailImage>(ThumbnailImage{std::move(*image)});
}

std::optional<PixelSize> PipelineBackend::pixelSize(const std::filesystem::path& path) {
    // Any exception from the pipeline's size probe becomes none instead of propagating.
    try {
        const auto [width, height] = pipeline_->pixelSize(path);
        return PixelSize{width, height};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ketro
