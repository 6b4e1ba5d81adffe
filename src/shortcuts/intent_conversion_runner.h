#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/output_format.h"
#include "platform/standard_folders.h"
#include "processing/file_conversion.h"
#include "shortcuts/intent_file.h"

namespace ketro {

class ConversionPipeline;

/// What an action chooses of a conversion; everything else is fixed (no camera look, no
/// watermark, metadata passed on unedited, the embedded profile kept, TIFF with LZW, no target
/// size, no lossless, progressive or 4:4:4 mode).
struct IntentRunnerArguments {
    OutputFormat format = OutputFormat::jpeg;
    /// Output resolution in dots per inch, handed on as entered (the encoders clamp it).
    std::int64_t dpi = 72;
    /// Target width in pixels; below 1 keeps the size.
    std::int64_t maxWidth = 0;
    /// True when the action does not resize.
    bool skipResize = true;
    /// Quality on the 1-100 scale, handed on as entered (the encoders clamp it).
    double quality = 85.0;

    friend bool operator==(const IntentRunnerArguments&, const IntentRunnerArguments&) = default;
};

/// The box a file is resized into: the long edge is `width`, the short edge `height`; both 0 when
/// the size is kept.
struct IntentResizeBox {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const IntentResizeBox&, const IntentResizeBox&) = default;
};

/// Why a run ended without results.
struct IntentRunError {
    enum class Kind { failed, cancelled };
    Kind kind = Kind::failed;
    /// The first error met, in the words of the step that failed.
    std::string message;
};

/// The text of a cancelled run.
inline constexpr std::string_view kIntentCancelledMessage = "The conversion was cancelled.";

/// The resize box for a file whose stored pixel size is `storedSize` (none when unreadable): no
/// resize when `skipResize` or `maxWidth` < 1; else `maxWidth` wide and, for a known size with
/// both sides above 0, max(1, trunc(maxWidth x height / width)) high (in doubles); else square.
/// None when the box is beyond the project's pixel limit. Pure; any thread.
[[nodiscard]] std::optional<IntentResizeBox> intentResizeBox(
    std::int64_t maxWidth, bool skipResize, std::optional<std::pair<std::int64_t, std::int64_t>> storedSize);

/// The error for a width beyond the project's pixel limit when a resize applies, checked before
/// any file is read; none when the width is acceptable or no resize applies. Pure.
[[nodiscard]] std::optional<IntentRunError> checkIntentWidth(const IntentRunnerArguments& arguments);

/// The per-file settings of an action's conversion: the action's choices and the fixed defaults,
/// writing into `outputFolder` with the name template "{original}". The one place that maps an
/// action's values onto the conversion's settings. Pure.
[[nodiscard]] FileConversionSettings intentConversionSettings(const IntentRunnerArguments& arguments,
                                                              const IntentResizeBox& box,
                                                              const std::filesystem::path& outputFolder);

/// One file's conversion for an action: reads the stored pixel size when a resize applies,
/// refuses a box beyond the pixel limit before decoding, then converts `source` (decoder chosen
/// by its extension) into `outputFolder`, where the result waits without its final name (unnamed
/// where the file system allows) for the caller to claim it, or drop it with the outcome.
struct IntentStepOutcome {
    std::optional<UnclaimedOutput> output;
    std::optional<IntentRunError> error;
};
[[nodiscard]] IntentStepOutcome convertIntentSource(const std::filesystem::path& source,
                                                    const IntentRunnerArguments& arguments,
                                                    const std::filesystem::path& outputFolder,
                                                    ConversionPipeline& pipeline,
                                                    const StopCheck& shouldStop);

/// The name under which an input's bytes are written to the temporary folder: `uuid`, "_" and the
/// last component of `fileName` (after any "/"), with control characters and "\" turned into "_"
/// and "." or ".." dropped, so an untrusted name can neither leave the folder nor lose its
/// extension (the decoder choice depends on it). Pure.
[[nodiscard]] std::string temporaryInputName(std::string_view uuid, std::string_view fileName);

/// `fileName` without its last extension (a leading dot starts no extension): the base of a
/// result's name, kept as it is otherwise. Pure.
[[nodiscard]] std::string intentResultBaseName(std::string_view fileName);

/// The result's name: `intentResultBaseName` of `fileName`, ".", and the output extension of
/// `format`. Pure.
[[nodiscard]] std::string intentResultName(std::string_view fileName, OutputFormat format);

/// The result of convertIntentFiles: the converted files in input order, or the first error and
/// no files.
struct IntentConversionResult {
    std::vector<IntentFile> files;
    std::optional<IntentRunError> error;
};

/// Converts the images an action receives, one after another, and returns the converted files in
/// input order, each named by intentResultName and typed by utTypeForFormat. An absent or empty
/// list returns no files at once and writes nothing. Each input is copied into a private folder
/// made inside `temporaryFolder` (name from temporaryInputName) and converted there; the folder
/// and everything in it are removed on every path, success, failure or cancellation. The first
/// failure ends the run: no files are returned and later images are not read. `shouldStop` is
/// asked before each file, after decoding and after the image steps. All results are held in
/// memory. Blocks the calling thread; any thread.
[[nodiscard]] IntentConversionResult convertIntentFiles(
    const std::optional<std::vector<IntentFile>>& images, const IntentRunnerArguments& arguments,
    ConversionPipeline& pipeline, const StopCheck& shouldStop = {},
    const std::filesystem::path& temporaryFolder = ketro::temporaryFolder());

}  // namespace ketro
