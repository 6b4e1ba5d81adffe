#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/output_settings.h"

namespace ketro {

class ConversionPipeline;

/// An output profile file the user chose: its bytes when they could be read, and its name for
/// messages. A chosen profile that is missing, unreadable or of the other colour model fails the
/// file instead of silently writing another profile.
struct ChosenProfile {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string name;
};

/// What one file's conversion reads: the chosen output settings, the effective name template and
/// the chosen profile files. Made by resolveFileSettings(); the conversion reads the settings only
/// through the derived values of OutputSettings where there are some (resolution, resize, target
/// size). A plain value, copied to any thread.
struct FileConversionSettings {
    OutputSettings output;
    std::string nameTemplate = "{original}";
    /// The chosen imported CMYK profile, only with the `cmyk` colour profile; none means the
    /// built-in press profile.
    std::optional<ChosenProfile> cmykProfile;
    /// The chosen custom RGB profile, only with the `customRGB` colour profile.
    std::optional<ChosenProfile> customRGBProfile;
};

/// The one way from chosen settings to one file's settings, for every driver (the batch run, the
/// command line, the automation actions): `settings` and `nameTemplate` as given, `cmykProfile`
/// kept only when the colour profile is `cmyk` and `customRGBProfile` only when it is `customRGB`.
[[nodiscard]] FileConversionSettings resolveFileSettings(OutputSettings settings, std::string nameTemplate,
                                                         std::optional<ChosenProfile> cmykProfile,
                                                         std::optional<ChosenProfile> customRGBProfile);

/// One file to convert.
struct FileConversionJob {
    std::filesystem::path source;
    /// The file's folder path below the output folder ("Trip/Day1"), for files added with a folder.
    std::optional<std::string> relativePath;
    /// 1-based position of the file in its run, for the name template's counter.
    std::int64_t counter = 1;
    FileConversionSettings settings;
};

/// The outcome of one file's conversion: written, stopped or failed.
struct FileConversionOutcome {
    std::optional<std::filesystem::path> output;
    /// The configured quality when a target size applied to a format that has a quality.
    std::optional<double> reportedQuality;
    /// The failure's text; none when written or stopped.
    std::optional<std::string> errorText;
    bool cancelled = false;
};

/// True when the conversion should stop. Asked before the file is touched, after decoding and
/// after the image steps; a file past the last check is always finished.
using StopCheck = std::function<bool()>;

/// A converted file that has not taken its final name yet. Where the file system allows it has no
/// name at all (an unnamed file held open), so nothing is left behind even when the process is
/// killed; elsewhere it is a hidden private file in the folder it was written into. Removed when
/// the object goes away unless it was claimed. Move-only; one owner at a time.
class UnclaimedOutput final {
  public:
    struct State;
    explicit UnclaimedOutput(std::unique_ptr<State> state) noexcept;
    UnclaimedOutput(UnclaimedOutput&&) noexcept;
    UnclaimedOutput& operator=(UnclaimedOutput&&) noexcept;
    ~UnclaimedOutput();

    /// Where the finished bytes can be read (for an unnamed file its "/proc/self/fd/N" entry);
    /// empty once claimed.
    [[nodiscard]] const std::filesystem::path& path() const noexcept;
    /// Whether the file has no name anywhere.
    [[nodiscard]] bool isUnnamed() const noexcept;
    /// Gives the file the first free name "name.ext", "name_2.ext" ... in `directory` (on the file
    /// system it was written on), from the job's name template, atomically and without replacing
    /// anything; afterwards nothing is removed. Throws ConversionError::writeFailed when no name is
    /// free or the file cannot be named; the file stays unclaimed then.
    [[nodiscard]] std::filesystem::path claim(const std::filesystem::path& directory);
    /// As claim(directory), with `baseName` in place of the name from the job's template.
    [[nodiscard]] std::filesystem::path claim(const std::filesystem::path& directory,
                                              const std::string& baseName);

  private:
    std::unique_ptr<State> state_;
};

/// The outcome of convertFileUnclaimed: a finished file waiting for its name, stopped or failed.
struct UnclaimedConversionOutcome {
    std::optional<UnclaimedOutput> output;
    /// The failure's text; none when converted or stopped.
    std::optional<std::string> errorText;
    bool cancelled = false;
};

/// Whether the lossless JPEG-to-JPEG XL recompression applies to this job (no decoding at all).
[[nodiscard]] bool takesLosslessJXLShortcut(const FileConversionJob& job);

/// Converts one file: the lossless JPEG-to-JPEG XL recompression where it applies (a refusal falls
/// back silently), else decode, orientation, camera look, resize, watermark, metadata and encode.
/// The encoder writes a private file in the target folder, which then takes the first free name
/// ("name.ext", "name_2.ext" ...) atomically: nothing is ever overwritten and a failed file leaves
/// nothing behind. Decoding, processing and encoding run on a place of `pipeline`; the name is
/// claimed after leaving it. Never throws: every failure becomes an outcome.
[[nodiscard]] FileConversionOutcome convertFile(const FileConversionJob& job, ConversionPipeline& pipeline,
                                                const StopCheck& shouldStop = {});

/// A converted file on its way to its final name (convertFileForNaming): its output waits unnamed
/// until name() gives it its name in the run's order, or drops it. Copies share the one output.
/// Any thread, one call of name() at a time.
class ConvertedFile final {
  public:
    struct State;
    explicit ConvertedFile(std::shared_ptr<State> state) noexcept;

    /// Gives the output its final name as convertFile does and returns the file's outcome; when
    /// `stopped`, drops the output (its temporary removed) and returns the file as stopped. A file
    /// that failed or stopped while converting returns that. Never throws.
    [[nodiscard]] FileConversionOutcome name(bool stopped);

  private:
    std::shared_ptr<State> state_;
};

/// Converts one file as convertFile does but leaves the naming to the caller: for runs that convert
/// files side by side and name them in input order (OrderedRun), so that the thread that converted
/// a file goes on with the next one. `pipeline` must outlive the naming. Never throws.
[[nodiscard]] ConvertedFile convertFileForNaming(FileConversionJob job, ConversionPipeline& pipeline,
                                                 StopCheck shouldStop = {});

/// Converts one file as convertFile does, into the job's output folder, but leaves the finished
/// file without its final name for the caller to claim (or drop) later: for drivers that name
/// their results only once a whole run has succeeded. Never throws: every failure becomes an
/// outcome.
[[nodiscard]] UnclaimedConversionOutcome convertFileUnclaimed(const FileConversionJob& job,
                                                              ConversionPipeline& pipeline,
                                                              const StopCheck& shouldStop = {});

}  // namespace ketro
