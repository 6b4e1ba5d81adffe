/*
 * Converts images handed to an action, entirely inside a private temporary folder.
 * convertIntentFiles makes that folder and writes each input's bytes there through a
 * TemporaryInput under a name from temporaryInputName. It then runs convertIntentSource and reads
 * the converted file back into memory, naming it with intentResultName. convertIntentSource checks
 * the width, derives the resize box from the stored pixel size and builds the settings with
 * intentConversionSettings before handing the job to the pipeline. The first error ends the run
 * with no files, and the scoped TemporaryInput and PrivateFolder objects remove what was written.
 */
#include "shortcuts/intent_conversion_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "codecs/core/pixel_limits.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"
#include "model/number_format.h"
#include "model/uuid.h"
#include "platform/file_bytes.h"
#include "platform/own_folder.h"
#include "platform/unique_fd.h"
#include "processing/conversion_pipeline.h"
#include "processing/output_location.h"
#include "shortcuts/content_type.h"
#include "shortcuts/private_folder.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

// The sides are compared as doubles first, so a value too large for uint64 is never cast; only
// sides within kMaxImageSide reach the size check.
bool boxWithinPixelLimit(double width, double height) {
    return width <= kMaxImageSide && height <= kMaxImageSide &&
           isAllowedImageSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

IntentRunError failure(std::string message) {
    return {IntentRunError::Kind::failed, std::move(message)};
}

IntentRunError cancellation() {
    return {IntentRunError::Kind::cancelled, std::string(kIntentCancelledMessage)};
}

/// The stored pixel size of image 0, none when it cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> storedPixelSize(const fs::path& file) {
    // A missing property or a non-integer value gives none, which intentResizeBox treats as an
    // unknown size and answers with a square box.
    const std::optional<ImageProperties> properties = metadata::readImageProperties(file);
    if (!properties) {
        return std::nullopt;
    }
    const PropertyValue* width = properties->value(kPropPixelWidth);
    const PropertyValue* height = properties->value(kPropPixelHeight);
    if (width == nullptr || height == nullptr) {
        return std::nullopt;
    }
    const auto w = width->asInteger();
    const auto h = height->asInteger();
    if (!w || !h) {
        return std::nullopt;
    }
    return std::pair{*w, *h};
}

/// The temporary copy of one handed image, made new (never replacing anything) and removed on
/// every path; only that file is removed, never one that took its name since.
class TemporaryInput final {
  public:
    TemporaryInput() = default;
    // Removes the file only once write has created it, and hands over its identity so that a
    // different file now under that name is left alone.
    ~TemporaryInput() {
        if (made_) {
            removeMadeFile(path_, *made_);
        }
    }
    TemporaryInput(const TemporaryInput&) = delete;
    TemporaryInput& operator=(const TemporaryInput&) = delete;

    /// Writes `bytes` to a new file at `path`; a partly written file is removed again. The reason
    /// of a failure, none on success.
    [[nodiscard]] std::optional<std::string> write(fs::path path, const std::vector<std::uint8_t>& bytes) {
        // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a symbolic link, so
        // only a freshly made file with mode 0600 is written.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            return std::string(std::strerror(errno));
        }
        // Path and identity are recorded straight after creation, so a failure later in the loop
        // still leaves the partial file for the destructor to remove.
        path_ = std::move(path);
        made_ = fileIdentity(fd.get());
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
            // An interrupted write is retried; a write of zero bytes counts as a failure, so the
            // loop cannot spin forever.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n < 0 ? std::string(std::strerror(errno)) : std::string("nothing was written");
            }
            written += static_cast<std::size_t>(n);
        }
        // The descriptor is released before closing, so the close error can be reported and
        // UniqueFd does not close it a second time.
        if (::close(fd.release()) != 0) {
            return std::string(std::strerror(errno));
        }
        return std::nullopt;
    }
    [[nodiscard]] const fs::path& path() const noexcept { return path_; }

  private:
    fs::path path_;
    std::optional<FileIdentity> made_;
};

}  // namespace

std::optional<IntentResizeBox> intentResizeBox(
    std::int64_t maxWidth, bool skipResize, std::optional<std::pair<std::int64_t, std::int64_t>> storedSize) {
    // Example: maxWidth 800 with a stored 4000 x 3000 gives trunc(800 x 3000 / 4000) = 600, so the
    // box is {800, 600}. A 4000 x 1 strip gives trunc(0.2) = 0, which is raised to 1.
    if (skipResize || maxWidth < 1) {
        return IntentResizeBox{};
    }
    const auto width = static_cast<double>(maxWidth);
    double height = width;
    if (storedSize && storedSize->first > 0 && storedSize->second > 0) {
        height = std::max(1.0, std::trunc(width * static_cast<double>(storedSize->second) /
                                          static_cast<double>(storedSize->first)));
    }
    // A tall source can push the height past the limit even when the width is fine; 800 wide from
    // 100 x 10000 asks for 80000 high.
    if (!boxWithinPixelLimit(width, height)) {
        return std::nullopt;
    }
    return IntentResizeBox{maxWidth, static_cast<std::int64_t>(height)};
}

std::optional<IntentRunError> checkIntentWidth(const IntentRunnerArguments& arguments) {
    // Only widths above kMaxImageSide are refused; a width below 1, or skipResize, means no resize
    // and passes.
    if (arguments.skipResize || arguments.maxWidth < 1 || arguments.maxWidth <= std::int64_t{kMaxImageSide}) {
        return std::nullopt;
    }
    return failure("The width " + formatInteger(arguments.maxWidth) + " px is beyond the limit of " +
                   formatInteger(kMaxImageSide) + " px.");
}

FileConversionSettings intentConversionSettings(const IntentRunnerArguments& arguments,
                                                const IntentResizeBox& box, const fs::path& outputFolder) {
    // Everything the action does not choose stays at the record's defaults: no watermark, metadata
    // unedited, the source's own colour profile, no camera look.
    OutputSettings output;
    output.format = arguments.format;
    output.jpegQuality = arguments.quality;
    output.outputFolder = outputFolder;
    output.dpiEnabled = true;
    output.dpiValue = arguments.dpi;
    // The box is given as long and short edges, so a tall box {800, 1200} becomes a long edge of
    // 1200 and a short edge of 800.
    if (!arguments.skipResize && box.width > 0 && box.height > 0) {
        output.resizeEnabled = true;
        output.resizeLongEdge = std::max(box.width, box.height);
        output.resizeShortEdge = std::min(box.width, box.height);
        output.resizeUnit = ResizeUnit::pixels;
    }
    output.tiffCompression = TIFFCompression::lzw;
    return resolveFileSettings(std::move(output), "{original}", std::nullopt, std::nullopt);
}

IntentStepOutcome convertIntentSource(const fs::path& source, const IntentRunnerArguments& arguments,
                                      const fs::path& outputFolder, ConversionPipeline& pipeline,
                                      const StopCheck& shouldStop) {
    IntentStepOutcome outcome;
    // Checked here as well, so a direct caller gets the same refusal as convertIntentFiles does
    // before anything is read.
    if (auto refused = checkIntentWidth(arguments)) {
        outcome.error = std::move(refused);
        return outcome;
    }
    IntentResizeBox box;
    // The stored size is read only when a resize applies; otherwise the box stays empty and the
    // size is kept.
    if (!arguments.skipResize && arguments.maxWidth >= 1) {
        const auto size = storedPixelSize(source);
        const auto computed = intentResizeBox(arguments.maxWidth, arguments.skipResize, size);
        // Only the pixel limit can make this none, since the no-resize cases were excluded just
        // above.
        if (!computed) {
            outcome.error = failure("Resizing to " + formatInteger(arguments.maxWidth) +
                                    " px wide would make the image taller than the pixel limit allows.");
            return outcome;
        }
        box = *computed;
    }
    FileConversionJob job;
    job.source = source;
    job.counter = 0;
    job.settings = intentConversionSettings(arguments, box, outputFolder);
    UnclaimedConversionOutcome converted = convertFileUnclaimed(job, pipeline, shouldStop);
    // Cancellation wins over an error text, and a conversion reporting neither an error nor an
    // output still counts as a failure.
    if (converted.cancelled) {
        outcome.error = cancellation();
    } else if (converted.errorText) {
        outcome.error = failure(std::move(*converted.errorText));
    } else if (converted.output) {
        outcome.output = std::move(converted.output);
    } else {
        outcome.error = failure("The converted file was not written.");
    }
    return outcome;
}

// Example: uuid "U" and name "a/b\c.jpg" give "U_b_c.jpg", while ".." or an empty name gives "U_".
// The uuid keeps names distinct, so the exclusive create in TemporaryInput does not collide with
// another input.
std::string temporaryInputName(std::string_view uuid, std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    std::string base(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    for (char& c : base) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') {
            c = '_';
        }
    }
    if (base == "." || base == "..") {
        base.clear();
    }
    return std::string(uuid) + "_" + base;
}

// Example: "photo.tar.gz" gives "photo.tar", and ".hidden" stays whole because its dot is at the
// name start. "a.b/c" also stays whole, since its only dot lies before the last "/".
std::string intentResultBaseName(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && dot > nameStart) {
        return std::string(fileName.substr(0, dot));
    }
    return std::string(fileName);
}

std::string intentResultName(std::string_view fileName, OutputFormat format) {
    return intentResultBaseName(fileName) + "." + std::string(outputFileExtension(format));
}

IntentConversionResult convertIntentFiles(const std::optional<std::vector<IntentFile>>& images,
                                          const IntentRunnerArguments& arguments,
                                          ConversionPipeline& pipeline, const StopCheck& shouldStop,
                                          const fs::path& temporaryFolder) {
    IntentConversionResult result;
    // Returns before any folder is made, so an empty run touches the disk not at all.
    if (!images || images->empty()) {
        return result;
    }
    if (auto refused = checkIntentWidth(arguments)) {
        result.error = std::move(refused);
        return result;
    }
    std::error_code error;
    // `workFolder` is destroyed on every return below, taking the folder and its remaining entries
    // with it.
    const std::optional<PrivateFolder> workFolder =
        PrivateFolder::create(temporaryFolder, "ketro-intent-", error);
    if (!workFolder) {
        result.error = failure("Could not create a temporary folder in " + temporaryFolder.string() + ": " +
                               error.message());
        return result;
    }
    // Computed once, since every result shares the one output format.
    const std::string contentType = utTypeForFormat(arguments.format);
    std::vector<IntentFile> files;
    files.reserve(images->size());
    for (const IntentFile& image : *images) {
        // Scoped to one iteration, so each input copy is removed at the end of its pass, before
        // the next image is written.
        TemporaryInput input;
        if (auto reason = input.write(
                workFolder->path() / temporaryInputName(Uuid::random().uuidString(), image.fileName),
                image.bytes)) {
            result.error =
                failure("Could not write the temporary copy of \"" + image.fileName + "\": " + *reason);
            return result;
        }
        IntentStepOutcome step =
            convertIntentSource(input.path(), arguments, workFolder->path(), pipeline, shouldStop);
        // convertIntentSource sets either an error or an output on every path, so past this check
        // `step.output` is present.
        if (step.error) {
            result.error = std::move(step.error);
            return result;
        }
        // The result is read back and dropped: it never gets a name.
        std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(step.output->path());
        if (!bytes) {
            result.error = failure("Could not read the converted file back from the temporary folder.");
            return result;
        }
        // The name is derived from the handed file name, not from the temporary one, and results
        // keep input order.
        files.push_back(
            IntentFile{std::move(*bytes), intentResultName(image.fileName, arguments.format), contentType});
    }
    // Files are moved in only after every image succeeded; on any earlier return the collected
    // vector is dropped.
    result.files = std::move(files);
    return result;
}

}  // namespace ketro
