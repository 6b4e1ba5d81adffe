#include "processing/file_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

#include "codecs/core/codec_error.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/icc_profile_check.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/decoding/row_reader.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/format_encoder.h"
#include "codecs/formats/output_format_table.h"
#include "codecs/jxl/jxl_writer.h"
#include "codecs/metadata/filter_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"
#include "model/extension_tables.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "platform/file_extension.h"
#include "platform/own_folder.h"
#include "platform/private_temporary_name.h"
#include "platform/source_file.h"
#include "processing/camera_look.h"
#include "processing/conversion_memory.h"
#include "processing/conversion_pipeline.h"
#include "processing/orientation.h"
#include "processing/output_location.h"
#include "processing/output_name.h"
#include "processing/resize.h"
#include "processing/streamed_conversion.h"
#include "processing/streamed_resize.h"
#include "processing/watermark.h"
#include "processing/working_encoding.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// Thrown inside the pipeline when a stop was asked for at a check point.
struct StopRequested {};

bool isRawSource(const fs::path& source) {
    return rawExtensions().contains(lowerCaseExtension(source));
}

/// Where an encoder writes one output before it gets its final name. Where the file system allows,
/// the file has no name at all until the claim links it to its final one, so nothing is left
/// behind even when the process is killed; elsewhere it is a hidden private file in the output
/// folder, renamed by the claim. Either is removed on every path unless it was claimed.
class PrivateOutput final {
  public:
    PrivateOutput(const fs::path& directory, std::string_view extension) {
        std::error_code error;
        unnamed_ = AtomicFile::create(directory / "output", error, TemporaryKind::unnamedOnly);
        path_ = unnamed_ ? unnamed_->temporaryPath() : privateOutputPath(directory, extension);
    }
    ~PrivateOutput() {
        if (!unnamed_ && !path_.empty()) {
            // Its name is a new UUID's: no other file has it, and a link of that name stays.
            removeOwnFile(path_, isPrivateTemporaryName);
        }
    }
    PrivateOutput(const PrivateOutput&) = delete;
    PrivateOutput& operator=(const PrivateOutput&) = delete;

    /// The path the encoder writes to (for an unnamed file its "/proc/self/fd/N" entry).
    [[nodiscard]] const fs::path& path() const noexcept { return path_; }
    /// Whether the file has no name anywhere until its claim.
    [[nodiscard]] bool isUnnamed() const noexcept { return unnamed_.has_value(); }
    /// Whether the encoder wrote a non-empty file.
    [[nodiscard]] bool hasContent() const {
        std::error_code error;
        const auto size = fs::file_size(path_, error);
        return !error && size > 0;
    }
    /// Gives the finished file its final name; afterwards nothing is removed.
    [[nodiscard]] fs::path claim(const fs::path& directory, std::string_view baseName,
                                 std::string_view extension) {
        if (!hasContent()) {
            throw ConversionError::writeFailed("The encoder wrote no output file.");
        }
        fs::path final = unnamed_ ? claimOutputName(*unnamed_, directory, baseName, extension)
                                  : claimOutputName(path_, directory, baseName, extension);
        path_.clear();
        return final;
    }

  private:
    std::optional<AtomicFile> unnamed_;
    fs::path path_;
};

fs::path outputDirectoryFor(const FileConversionJob& job) {
    auto directory = resolveOutputDirectory(job.settings.output.outputFolder, job.source, job.relativePath);
    if (!directory) {
        throw ConversionError::writeFailed("The output folder path \"" + job.relativePath.value_or("") +
                                           "\" is not a plain folder path.");
    }
    return *directory;
}

/// A finished private output waiting for its final name.
struct PendingOutput {
    std::unique_ptr<PrivateOutput> file;
    fs::path directory;
    std::string baseName;
    std::string extension;
};

/// The lossless recompression into a private file; none when it does not apply here (the general
/// road converts the file instead).
std::optional<PendingOutput> tryLosslessJPEGTranscode(const FileConversionJob& job) {
    // The name alone asks for the source's metadata here, and most names do not.
    const auto properties = outputBaseNameReadsProperties(job.settings.nameTemplate, job.source)
                                ? metadata::readImageProperties(job.source)
                                : std::nullopt;
    std::string baseName = makeOutputBaseName(job.settings.nameTemplate, job.source, job.counter,
                                              properties ? &*properties : nullptr);
    fs::path directory;
    try {
        directory = outputDirectoryFor(job);
    } catch (const ConversionError&) {
        return std::nullopt;  // the general road reports it
    }
    const auto bytes = readFileBytes(job.source);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string_view extension = formatInfo(OutputFormat::jxl).extension;
    auto output = std::make_unique<PrivateOutput>(directory, extension);
    if (JXLWriter::transcodeJPEG(*bytes, output->path(), 7) || !output->hasContent()) {
        return std::nullopt;  // refused: the general road converts the file instead
    }
    return PendingOutput{std::move(output), std::move(directory), std::move(baseName),
                         std::string(extension)};
}

std::shared_ptr<const ColorSpace> chosenProfileSpace(const std::optional<ChosenProfile>& chosen,
                                                     OutputProfileSpace expected, std::string_view kind) {
    if (!chosen) {
        return nullptr;
    }
    if (!chosen->bytes) {
        throw ConversionError::writeFailed("The chosen " + std::string(kind) + " profile \"" + chosen->name +
                                           "\" could not be read.");
    }
    const ICCValidation validation = validateICCProfile(*chosen->bytes);
    if (!validation.ok() || validation.space() != expected) {
        throw ConversionError::writeFailed("The chosen " + std::string(kind) + " profile \"" + chosen->name +
                                           "\" is no longer a usable " + std::string(kind) + " profile.");
    }
    return validation.colorSpace();
}

/// The resize box in pixels, so a JPEG can be decoded at a reduced scale; none without a resize.
DecodeHint decodeHintFor(const OutputSettings& s) {
    if (!s.resizesImage()) {
        return {};
    }
    try {
        // A landscape stand-in gives the longer edge as the width and the shorter as the height.
        const auto box = resizeTarget(2, 1, s.resizeLongEdge, s.resizeShortEdge, s.resizeUnit,
                                      s.chosenDpi().value_or(72.0));
        if (box) {
            return DecodeHint{box->width, box->height};
        }
    } catch (const ConversionError&) {
        // The resize step reports it on the full image.
    }
    return {};
}

/// The general road on a pipeline place, admitted by its memory estimate once the header's checks
/// have passed. `heldSourceBytes` as checkSourceFileSize returned it.
PendingOutput convertOnPlace(const FileConversionJob& job, ConversionPipeline& pipeline,
                             const StopCheck& shouldStop, std::uint64_t heldSourceBytes);

/// What the encode settings take from the decoded source.
struct SourceFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float dpiX = 72.0f;
    std::shared_ptr<const ColorSpace> colorSpace;
    int bitsPerComponent = 8;
};

/// Everything an encode needs besides the pixels: the settings with the output metadata, and where
/// the output goes.
struct EncodePlan {
    EncodeSettings settings;
    std::string baseName;
    fs::path directory;
};

/// `sourceProperties` are the source's image properties, read before admission.
EncodePlan planEncode(const FileConversionJob& job, bool raw, const SourceFacts& source,
                      const std::optional<ImageProperties>& sourceProperties) {
    const OutputSettings& s = job.settings.output;
    // Metadata: the source's properties, filtered and edited, and the edited metadata tree.
    std::shared_ptr<MetadataTree> tree = metadata::copyEditedXMPMetadata(job.source, s.metadata);
    std::shared_ptr<ImageProperties> edited;
    if (sourceProperties) {
        edited = std::make_shared<ImageProperties>(
            filterImageProperties(*sourceProperties, !s.metadata.removeGPS, true, true, true, true));
        const std::pair<std::string_view, const std::string*> entries[] = {
            {kPropTIFFCopyright, &s.metadata.copyright},
            {kPropTIFFArtist, &s.metadata.author},
            {kPropTIFFImageDescription, &s.metadata.caption},
        };
        for (const auto& [key, text] : entries) {
            if (!text->empty()) {
                edited->groupForUpdate(kPropTIFFDictionary)[std::string(key)] = *text;
            }
        }
    }

    EncodeSettings settings;
    settings.quality = s.jpegQuality;
    if (const auto dpi = s.chosenDpi()) {
        settings.dpi = static_cast<float>(std::clamp(*dpi, 0.0, 1'000'000.0));
    } else {
        settings.dpi = source.dpiX > 0 ? source.dpiX : 72.0f;
    }
    if (!(settings.dpi > 0.0f) && tree) {
        // A resolution of 0 states no density anywhere: the source's, carried in the XMP derived
        // from its Exif, goes too.
        for (const char* path : {"tiff:XResolution", "tiff:YResolution", "tiff:ResolutionUnit"}) {
            metadata::removePath(*tree, path);
        }
    }
    settings.tiffCompression = s.tiffCompression;
    settings.targetFileSize = s.targetFileSize();
    settings.exifProperties = edited;
    settings.colorProfile = s.colorProfile;
    if (settings.colorProfile == OutputColorProfile::cmyk && !supportsCMYK(s.format)) {
        settings.colorProfile = OutputColorProfile::sRGB;
    }
    if (formatInfo(s.format).takesMetadataBlobs) {
        if (edited) {
            ExifOutputGeometry geometry{source.width, source.height, settings.dpi};
            if (auto blob = metadata::makeExifBlob(*edited, geometry)) {
                settings.exifBlob = std::make_shared<const std::vector<std::uint8_t>>(std::move(*blob));
            }
        }
        if (tree) {
            if (auto packet = metadata::xmpPacket(*tree)) {
                settings.xmpBlob = std::make_shared<const std::vector<std::uint8_t>>(std::move(*packet));
            }
        }
    } else if (tree) {
        settings.imageMetadata = std::move(tree);
    }
    settings.lossless = s.lossless;
    settings.progressive = s.progressive;
    settings.chroma444 = s.jpegChroma444;
    settings.sourceColorSpace = source.colorSpace;
    settings.sourceBitsPerComponent = source.bitsPerComponent;
    settings.pngHighBitDepth = s.pngHighBitDepth;
    settings.jxlForce8 = s.jxlForce8;
    settings.useWideWorkingSpace = !raw;
    if (settings.colorProfile == OutputColorProfile::customRGB) {
        settings.customRGBColorSpace =
            chosenProfileSpace(job.settings.customRGBProfile, OutputProfileSpace::rgb, "RGB");
    }
    if (settings.colorProfile == OutputColorProfile::cmyk) {
        settings.cmykColorSpace =
            chosenProfileSpace(job.settings.cmykProfile, OutputProfileSpace::cmyk, "CMYK");
        settings.cmykRelativeColorimetric = s.cmykRelativeColorimetric;
    }

    std::string baseName = makeOutputBaseName(job.settings.nameTemplate, job.source, job.counter,
                                              sourceProperties ? &*sourceProperties : nullptr);
    fs::path directory = outputDirectoryFor(job);
    return EncodePlan{std::move(settings), std::move(baseName), std::move(directory)};
}

/// The conversion a strip at a time, when nothing in it needs the whole image; none when the file
/// or the settings take the whole-image road.
std::optional<PendingOutput> tryStreamedConversion(const FileConversionJob& job,
                                                   const std::optional<ImageProperties>& sourceProperties,
                                                   const StopCheck& shouldStop) {
    const OutputSettings& s = job.settings.output;
    if (!settingsStreamRows(s)) {
        return std::nullopt;
    }
    const std::unique_ptr<RowReader> reader = openRowReader(job.source, rawExtensions(), sourceProperties);
    if (reader == nullptr || reader->layout().orientation != 1) {
        return std::nullopt;
    }
    const RowLayout& layout = reader->layout();
    checkOutputSize(s.format, layout.width, layout.height);
    EncodePlan plan = planEncode(
        job, false, {layout.width, layout.height, layout.dpiX, layout.colorSpace, layout.bitsPerComponent},
        sourceProperties);
    const std::string_view extension = outputFileExtension(s.format);
    auto output = std::make_unique<PrivateOutput>(plan.directory, extension);
    if (encodeStreamed(*reader, s.format, plan.settings, output->path(), shouldStop) ==
        StreamedOutcome::stopped) {
        throw StopRequested{};
    }
    if (!output->hasContent()) {
        throw ConversionError::writeFailed("The encoder wrote no output file.");
    }
    return PendingOutput{std::move(output), std::move(plan.directory), std::move(plan.baseName),
                         std::string(extension)};
}

/// `sourceProperties` are the source's image properties read before admission (none when it has
/// none or they cannot be read).
PendingOutput convertGeneral(const FileConversionJob& job,
                             const std::optional<ImageProperties>& sourceProperties,
                             const StopCheck& shouldStop) {
    if (auto streamed = tryStreamedConversion(job, sourceProperties, shouldStop)) {
        return std::move(*streamed);
    }
    const OutputSettings& s = job.settings.output;
    const bool raw = isRawSource(job.source);

    const WorkingEncoding encoding = workingEncodingFor(raw);
    // A resize that can take the rows as they are decoded never holds the whole picture.
    std::optional<DecodedImage> resized =
        raw ? std::nullopt : resizeWhileDecoding(job.source, s, sourceProperties, encoding);
    DecodedImage decoded =
        resized ? std::move(*resized)
                : decodeSource(job.source, rawExtensions(), s.matchCameraLook, decodeHintFor(s));
    if (shouldStop && shouldStop()) {
        throw StopRequested{};
    }

    Image image = std::move(decoded.image);
    std::uint32_t orientation = decoded.orientation;
    if (s.matchCameraLook && raw) {
        image = applyCameraLook(job.source, applyOrientation(std::move(image), orientation), encoding);
        orientation = 1;
    }
    if (s.resizesImage() && !resized) {
        // Turning the resized picture moves a fraction of the samples that turning the source would.
        image = resizeOrientedImage(std::move(image), orientation, s.resizeLongEdge, s.resizeShortEdge,
                                    s.resizeUnit, s.chosenDpi().value_or(72.0), encoding);
    } else {
        image = applyOrientation(std::move(image), orientation);
    }
    image = applyWatermark(std::move(image), s.watermark, encoding);
    if (shouldStop && shouldStop()) {
        throw StopRequested{};
    }
    // The admission checked the size the source's header gives; this is the picture itself.
    checkOutputSize(s.format, image.width(), image.height());

    EncodePlan plan = planEncode(
        job, raw, {image.width(), image.height(), decoded.dpiX, decoded.colorSpace, decoded.bitsPerComponent},
        sourceProperties);
    const std::string_view extension = outputFileExtension(s.format);
    auto output = std::make_unique<PrivateOutput>(plan.directory, extension);
    ConversionPipeline::encoderForFormat(s.format)->encodeOwned(std::move(image), output->path(),
                                                                plan.settings);
    if (!output->hasContent()) {
        throw ConversionError::writeFailed("The encoder wrote no output file.");
    }
    return PendingOutput{std::move(output), std::move(plan.directory), std::move(plan.baseName),
                         std::string(extension)};
}

}  // namespace

FileConversionSettings resolveFileSettings(OutputSettings settings, std::string nameTemplate,
                                           std::optional<ChosenProfile> cmykProfile,
                                           std::optional<ChosenProfile> customRGBProfile) {
    FileConversionSettings resolved;
    const OutputColorProfile profile = settings.colorProfile;
    resolved.output = std::move(settings);
    resolved.nameTemplate = std::move(nameTemplate);
    if (profile == OutputColorProfile::cmyk) {
        resolved.cmykProfile = std::move(cmykProfile);
    }
    if (profile == OutputColorProfile::customRGB) {
        resolved.customRGBProfile = std::move(customRGBProfile);
    }
    return resolved;
}

bool takesLosslessJXLShortcut(const FileConversionJob& job) {
    const OutputSettings& s = job.settings.output;
    const std::string extension = lowerCaseExtension(job.source);
    return s.format == OutputFormat::jxl && s.lossless && (extension == "jpg" || extension == "jpeg") &&
           !s.resizeEnabled && !s.dpiEnabled && !s.targetFileSize() && !s.watermark.isEnabled &&
           (s.colorProfile == OutputColorProfile::original || s.colorProfile == OutputColorProfile::sRGB) &&
           s.metadata.copyright.empty() && s.metadata.author.empty() && s.metadata.caption.empty() &&
           !s.metadata.removeGPS;
}

namespace {

PendingOutput convertOnPlace(const FileConversionJob& job, ConversionPipeline& pipeline,
                             const StopCheck& shouldStop, std::uint64_t heldSourceBytes) {
    const bool memoryHeavy = formatInfo(job.settings.output.format).memoryHeavy;
    // Read once, before admission: the header's size is the memory estimate, and the metadata
    // written out comes from the same read.
    const std::optional<ImageProperties> sourceProperties = metadata::readImageProperties(job.source);
    const std::uint64_t estimate = admissionEstimate(job.source, job.settings.output, sourceProperties,
                                                     pipeline.memoryBudgetBytes(), heldSourceBytes);
    return pipeline.runIsolated([&] { return convertGeneral(job, sourceProperties, shouldStop); },
                                memoryHeavy, estimate);
}

/// Runs `body` on a fresh outcome and turns every failure it throws into the outcome's cancel mark
/// or failure text.
template <typename Outcome, typename Body>
Outcome guardedConversion(Body&& body) {
    Outcome outcome;
    try {
        body(outcome);
    } catch (const StopRequested&) {
        outcome = {};
        outcome.cancelled = true;
    } catch (const ConversionError& error) {
        outcome = {};
        outcome.errorText = error.description();
    } catch (const CodecError& error) {
        outcome = {};
        outcome.errorText = error.message();
    } catch (const std::bad_alloc&) {
        outcome = {};
        outcome.errorText = "Not enough memory to convert this image.";
    } catch (const std::exception& error) {
        outcome = {};
        outcome.errorText = error.what();
    }
    return outcome;
}

/// Says so after the failure text of a source that is no longer there (a card taken out, a file
/// removed while it waited): without it, what the file could not be read for would be left to guess.
/// Only a name that is gone itself counts; any other failure to look stays unsaid.
template <typename Outcome>
Outcome notingGoneSource(Outcome outcome, const fs::path& source) {
    struct stat status {};
    if (outcome.errorText && ::lstat(source.c_str(), &status) != 0 && errno == ENOENT) {
        *outcome.errorText += " The file is gone.";
    }
    return outcome;
}

/// Whether the process has no file descriptor left (EMFILE) or the system none (ENFILE): a probe
/// that opens and closes one.
bool descriptorsRunOut() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

/// Says what a failure for lack of open files is, and of which file: whatever step ran out of
/// descriptors (reading the source gives only the generic text, writing names the hidden
/// temporary), the user is told of the output they asked for.
template <typename Outcome>
Outcome notingDescriptorShortage(Outcome outcome, const FileConversionJob& job) {
    static constexpr std::string_view kTooMany = "Too many open files";
    if (!outcome.errorText ||
        (outcome.errorText->find(kTooMany) == std::string::npos && !descriptorsRunOut())) {
        return outcome;
    }
    std::string name;
    try {
        name = makeOutputBaseName(job.settings.nameTemplate, job.source, job.counter, nullptr) + "." +
               std::string(outputFileExtension(job.settings.output.format));
    } catch (...) {
        name = job.source.filename().string();
    }
    outcome.errorText = "The file \u201C" + name + "\u201D couldn\u2019t be saved: " + std::string(kTooMany);
    return outcome;
}

/// The notes every failure text gets: a source that is gone, a lack of open files.
template <typename Outcome>
Outcome notingCauses(Outcome outcome, const FileConversionJob& job) {
    return notingDescriptorShortage(notingGoneSource(std::move(outcome), job.source), job);
}

}  // namespace

struct UnclaimedOutput::State {
    PendingOutput pending;
};

UnclaimedOutput::UnclaimedOutput(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
UnclaimedOutput::UnclaimedOutput(UnclaimedOutput&&) noexcept = default;
UnclaimedOutput& UnclaimedOutput::operator=(UnclaimedOutput&&) noexcept = default;
UnclaimedOutput::~UnclaimedOutput() = default;

const fs::path& UnclaimedOutput::path() const noexcept {
    return state_->pending.file->path();
}

bool UnclaimedOutput::isUnnamed() const noexcept {
    return state_->pending.file->isUnnamed();
}

fs::path UnclaimedOutput::claim(const fs::path& directory) {
    const PendingOutput& pending = state_->pending;
    return pending.file->claim(directory, pending.baseName, pending.extension);
}

fs::path UnclaimedOutput::claim(const fs::path& directory, const std::string& baseName) {
    const PendingOutput& pending = state_->pending;
    return pending.file->claim(directory, baseName, pending.extension);
}

FileConversionOutcome convertFile(const FileConversionJob& job, ConversionPipeline& pipeline,
                                  const StopCheck& shouldStop) {
    if (shouldStop && shouldStop()) {
        FileConversionOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    auto result = guardedConversion<FileConversionOutcome>([&](FileConversionOutcome& outcome) {
        const std::uint64_t heldSourceBytes = checkSourceFileSize(job.source, rawExtensions());
        // The work runs on a pipeline place; the final name is claimed after leaving it.
        if (takesLosslessJXLShortcut(job)) {
            if (auto pending = pipeline.runIsolated([&] { return tryLosslessJPEGTranscode(job); })) {
                try {
                    outcome.output =
                        pending->file->claim(pending->directory, pending->baseName, pending->extension);
                    return;
                } catch (const ConversionError&) {
                    // The general road picks its name anew and reports its own failure.
                }
            }
        }
        PendingOutput pending = convertOnPlace(job, pipeline, shouldStop, heldSourceBytes);
        outcome.output = pending.file->claim(pending.directory, pending.baseName, pending.extension);
        const OutputSettings& s = job.settings.output;
        if (s.targetFileSize() && formatInfo(s.format).reportsQuality) {
            outcome.reportedQuality = s.jpegQuality;
        }
    });
    return notingCauses(std::move(result), job);
}

/// A converted file on its way to its final name.
struct ConvertedFile::State {
    FileConversionJob job;
    StopCheck shouldStop;
    ConversionPipeline* pipeline = nullptr;
    std::optional<PendingOutput> pending;
    bool viaShortcut = false;
    std::uint64_t heldSourceBytes = 0;
    /// The failure or stop when there is nothing to name.
    FileConversionOutcome outcome;
};

namespace {

/// Gives a converted file its final name; a recompression whose name cannot be claimed converts
/// again on the general road, as convertFile does.
FileConversionOutcome claimConverted(ConvertedFile::State& state) {
    if (!state.pending) {
        return std::move(state.outcome);
    }
    return guardedConversion<FileConversionOutcome>([&](FileConversionOutcome& outcome) {
        PendingOutput& pending = *state.pending;
        try {
            outcome.output = pending.file->claim(pending.directory, pending.baseName, pending.extension);
        } catch (const ConversionError&) {
            if (!state.viaShortcut) {
                throw;
            }
            // The general road picks its name anew and reports its own failure.
            PendingOutput general =
                convertOnPlace(state.job, *state.pipeline, state.shouldStop, state.heldSourceBytes);
            outcome.output = general.file->claim(general.directory, general.baseName, general.extension);
        }
        const OutputSettings& s = state.job.settings.output;
        if (s.targetFileSize() && formatInfo(s.format).reportsQuality) {
            outcome.reportedQuality = s.jpegQuality;
        }
    });
}

}  // namespace

ConvertedFile::ConvertedFile(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

FileConversionOutcome ConvertedFile::name(bool stopped) {
    if (!state_) {
        FileConversionOutcome outcome;
        outcome.errorText = "Not enough memory to convert this image.";
        return outcome;
    }
    if (stopped) {
        state_->pending.reset();  // the unnamed output goes, and nothing takes a name
        FileConversionOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    if (!state_->pending) {
        return std::move(state_->outcome);  // failed or stopped while converting
    }
    FileConversionOutcome outcome = notingCauses(claimConverted(*state_), state_->job);
    state_->pending.reset();  // a file that could not be named goes now, not with the last copy
    return outcome;
}

ConvertedFile convertFileForNaming(FileConversionJob job, ConversionPipeline& pipeline,
                                   StopCheck shouldStop) {
    std::shared_ptr<ConvertedFile::State> state;
    try {
        state = std::make_shared<ConvertedFile::State>();
    } catch (const std::bad_alloc&) {
        return ConvertedFile(nullptr);  // names itself as a file without memory
    }
    state->job = std::move(job);
    state->shouldStop = std::move(shouldStop);
    state->pipeline = &pipeline;
    if (state->shouldStop && state->shouldStop()) {
        state->outcome.cancelled = true;
        return ConvertedFile(std::move(state));
    }
    state->outcome = guardedConversion<FileConversionOutcome>([&](FileConversionOutcome&) {
        state->heldSourceBytes = checkSourceFileSize(state->job.source, rawExtensions());
        if (takesLosslessJXLShortcut(state->job)) {
            state->pending = pipeline.runIsolated([&] { return tryLosslessJPEGTranscode(state->job); });
            state->viaShortcut = state->pending.has_value();
        }
        if (!state->pending) {
            state->pending = convertOnPlace(state->job, pipeline, state->shouldStop, state->heldSourceBytes);
        }
    });
    state->outcome = notingCauses(std::move(state->outcome), state->job);
    return ConvertedFile(std::move(state));
}

UnclaimedConversionOutcome convertFileUnclaimed(const FileConversionJob& job, ConversionPipeline& pipeline,
                                                const StopCheck& shouldStop) {
    if (shouldStop && shouldStop()) {
        UnclaimedConversionOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    auto result = guardedConversion<UnclaimedConversionOutcome>([&](UnclaimedConversionOutcome& outcome) {
        const std::uint64_t heldSourceBytes = checkSourceFileSize(job.source, rawExtensions());
        std::optional<PendingOutput> pending;
        if (takesLosslessJXLShortcut(job)) {
            pending = pipeline.runIsolated([&] { return tryLosslessJPEGTranscode(job); });
        }
        if (!pending) {
            pending = convertOnPlace(job, pipeline, shouldStop, heldSourceBytes);
        }
        outcome.output.emplace(
            std::make_unique<UnclaimedOutput::State>(UnclaimedOutput::State{std::move(*pending)}));
    });
    return notingCauses(std::move(result), job);
}

}  // namespace ketro
