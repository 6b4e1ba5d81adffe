#include "engine/pipeline_backend.h"

#include "engine/thumbnail_image.h"
#include "platform/worker_count.h"
#include "processing/conversion_pipeline.h"
#include "processing/output_profile_store.h"

namespace ketro {

namespace {

std::optional<ChosenProfile> chosenImportedProfile(const std::string& id,
                                                   const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!id.starts_with(kImportedProfilePrefix)) {
        return std::nullopt;  // the built-in press profile, or no custom profile chosen
    }
    return ChosenProfile{bytes, id.substr(kImportedProfilePrefix.size())};
}

}  // namespace

FileConversionSettings fileSettingsFromSnapshot(const ConversionSnapshot& snapshot) {
    FileConversionSettings s;
    s.format = snapshot.selectedFormat;
    s.quality = snapshot.jpegQuality;
    s.outputFolder = snapshot.outputFolder;
    if (snapshot.dpiEnabled) {
        s.dpi = static_cast<double>(snapshot.dpiValue);
    }
    if (snapshot.resizeEnabled) {
        s.resize = ResizeBox{snapshot.resizeLongEdge, snapshot.resizeShortEdge, snapshot.resizeUnit};
    }
    if (snapshot.targetSizeEnabled) {
        const std::int64_t unit = snapshot.targetSizeUnit == TargetSizeUnit::mb ? 1'048'576 : 1024;
        std::int64_t bytes = 0;
        if (!__builtin_mul_overflow(snapshot.targetSizeValue, unit, &bytes) && bytes >= 0) {
            s.targetFileSize = bytes;
        }
    }
    s.nameTemplate = snapshot.nameTemplate;
    s.tiffCompression = snapshot.tiffCompression;
    s.colorProfile = snapshot.colorProfile;
    s.metadata = snapshot.metadataSettings;
    s.watermark = snapshot.watermarkSettings;
    s.lossless = snapshot.lossless;
    s.progressive = snapshot.progressive;
    s.matchCameraLook = snapshot.matchCameraLook;
    s.chroma444 = snapshot.jpegChroma444;
    s.pngHighBitDepth = snapshot.pngHighBitDepth;
    s.jxlForce8 = snapshot.jxlForce8;
    if (snapshot.colorProfile == OutputColorProfile::cmyk) {
        s.cmykProfile = chosenImportedProfile(snapshot.cmykProfileID, snapshot.cmykProfileData);
    }
    s.cmykRelativeColorimetric = snapshot.cmykRelativeColorimetric;
    if (snapshot.colorProfile == OutputColorProfile::customRGB) {
        s.customRGBProfile =
            chosenImportedProfile(snapshot.customRGBProfileID, snapshot.customRGBProfileData);
    }
    return s;
}

PipelineBackend::PipelineBackend(std::shared_ptr<ConversionPipeline> pipeline)
    : pipeline_(std::move(pipeline)) {}

PipelineBackend::PipelineBackend() : pipeline_(std::make_shared<ConversionPipeline>(workerCount())) {}

WorkerResult PipelineBackend::convert(std::int64_t index, const std::filesystem::path& source,
                                      const std::optional<std::string>& relativePath,
                                      const ConversionSnapshot& snapshot, const CancelFlag& cancelFlag,
                                      const ClaimTurn& claimTurn) {
    const FileConversionJob job{source, relativePath, index + 1, fileSettingsFromSnapshot(snapshot),
                                claimTurn};
    const FileConversionOutcome outcome =
        convertFile(job, *pipeline_, [&cancelFlag] { return cancelFlag.isSet(); });
    if (outcome.cancelled) {
        return WorkerResult::cancelled(index);
    }
    if (outcome.output) {
        return WorkerResult::written(index, *outcome.output, outcome.reportedQuality);
    }
    return WorkerResult::failed(index, outcome.errorText.value_or("Unknown error"));
}

ThumbnailHandle PipelineBackend::thumbnail(const std::filesystem::path& path, int maxSize) {
    auto image = pipeline_->makeThumbnail(path, maxSize);
    if (!image) {
        return nullptr;
    }
    return std::make_shared<const ThumbnailImage>(ThumbnailImage{std::move(*image)});
}

std::optional<PixelSize> PipelineBackend::pixelSize(const std::filesystem::path& path) {
    try {
        const auto [width, height] = pipeline_->pixelSize(path);
        return PixelSize{width, height};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ketro
