#include "cli/cli_conversion.h"

#include <cmath>
#include <string>
#include <system_error>

#include "cli/report_format.h"
#include "processing/conversion_pipeline.h"

namespace ketro::cli {

namespace fs = std::filesystem;

namespace {

std::int64_t fileSizeOrZero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > static_cast<std::uintmax_t>(INT64_MAX)) {
        return 0;
    }
    return static_cast<std::int64_t>(size);
}

void write(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

std::optional<std::int64_t> targetByteCount(const CommandLineOptions& options) {
    if (!options.targetSizeEnabled) {
        return std::nullopt;
    }
    const double unit = options.targetSizeUnit == TargetSizeUnit::mb ? 1'048'576.0 : 1024.0;
    const double bytes = std::trunc(options.targetSizeValue * unit);
    // 2^63 is the first double outside the signed 64-bit range.
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9'223'372'036'854'775'808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bytes);
}

FileConversionSettings fileSettingsFor(const CommandLineOptions& options, const CommandLineRun& run) {
    FileConversionSettings s;
    s.format = options.format;
    s.quality = options.quality;
    s.outputFolder = options.outputDirectory;
    if (options.dpi > 0) {
        s.dpi = static_cast<double>(options.dpi);
    }
    if (options.resizeLongEdge > 0 && options.resizeShortEdge > 0) {
        s.resize = ResizeBox{options.resizeLongEdge, options.resizeShortEdge, options.resizeUnit};
    }
    s.targetFileSize = targetByteCount(options);
    s.nameTemplate = "{original}";
    s.tiffCompression = TIFFCompression::lzw;
    s.colorProfile = run.effectiveColorProfile;
    s.metadata = run.metadataSettings;
    s.watermark = run.watermarkSettings;
    s.lossless = options.lossless;
    s.progressive = options.progressive;
    s.matchCameraLook = options.matchCameraLook;
    s.chroma444 = options.chroma444;
    s.pngHighBitDepth = options.pngHighBitDepth;
    s.jxlForce8 = options.jxlForce8;
    if (run.cmykProfileData) {
        s.cmykProfile = ChosenProfile{run.cmykProfileData, options.cmykProfilePath.value_or("")};
    }
    s.cmykRelativeColorimetric = options.cmykRelativeColorimetric;
    if (run.rgbProfileData) {
        s.customRGBProfile = ChosenProfile{run.rgbProfileData, options.rgbProfilePath.value_or("")};
    }
    return s;
}

std::int64_t convertAll(const CommandLineOptions& options, const CommandLineRun& run,
                        ConversionPipeline& pipeline, std::FILE* out) {
    const FileConversionSettings settings = fileSettingsFor(options, run);
    std::int64_t converted = 0;
    std::int64_t failed = 0;
    std::int64_t counter = 0;
    for (const fs::path& file : run.files) {
        ++counter;
        write(out, "Converting " + file.filename().string() + " ... ");
        std::fflush(out);
        const std::int64_t sourceBytes = fileSizeOrZero(file);
        const FileConversionJob job{file, std::nullopt, counter, settings};
        const FileConversionOutcome outcome = convertFile(job, pipeline);
        if (outcome.output) {
            const std::int64_t outputBytes = fileSizeOrZero(*outcome.output);
            write(out, "\u2713  \u2192  " + outcome.output->filename().string() +
                           formatSizeChange(sourceBytes, outputBytes) + "\n");
            ++converted;
        } else {
            write(out, "\u2717  (" + outcome.errorText.value_or("cancelled") + ")\n");
            ++failed;
        }
    }
    write(out, formatSummary(converted, static_cast<std::int64_t>(run.files.size()), failed) + "\n");
    std::fflush(out);
    return failed;
}

}  // namespace ketro::cli
