#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/tiff_compression.h"
#include "model/watermark_settings.h"
#include "processing/claim_sequencer.h"

namespace ketro {

class ConversionPipeline;

/// A resize box as the user gave it.
struct ResizeBox {
    std::int64_t longEdge = 0;
    std::int64_t shortEdge = 0;
    ResizeUnit unit = ResizeUnit::pixels;
};

/// An output profile file the user chose: its bytes when they could be read, and its name for
/// messages. A chosen profile that is missing, unreadable or of the other colour model fails the
/// file instead of silently writing another profile.
struct ChosenProfile {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string name;
};

/// Every output setting one file's conversion reads, with the drivers' choices already made: the
/// application's batch run and the command-line program each fill it from their own settings.
/// A plain value, copied to any thread.
struct FileConversionSettings {
    OutputFormat format = OutputFormat::jpeg;
    /// Quality on the 1-100 scale, used by every format that has one.
    double quality = 85.0;
    /// The chosen output folder; none writes each output beside its source.
    std::optional<std::filesystem::path> outputFolder;
    /// A resolution the user set (dots per inch); none keeps the source's.
    std::optional<double> dpi;
    /// A requested resize; it applies when both edges are above 0. Its presence alone rules out
    /// the lossless JPEG XL shortcut.
    std::optional<ResizeBox> resize;
    /// Target file size in bytes; none means no search.
    std::optional<std::int64_t> targetFileSize;
    std::string nameTemplate = "{original}";
    TIFFCompression tiffCompression = TIFFCompression::lzw;
    /// The chosen output profile as set, before it is adjusted to the format.
    OutputColorProfile colorProfile = OutputColorProfile::original;
    MetadataSettings metadata;
    WatermarkSettings watermark;
    bool lossless = false;
    bool progressive = false;
    bool matchCameraLook = false;
    bool chroma444 = false;
    bool pngHighBitDepth = false;
    bool jxlForce8 = false;
    /// The chosen imported CMYK profile; none means the built-in press profile.
    std::optional<ChosenProfile> cmykProfile;
    bool cmykRelativeColorimetric = false;
    /// The chosen custom RGB profile (used with `customRGB`).
    std::optional<ChosenProfile> customRGBProfile;
};

/// One file to convert.
struct FileConversionJob {
    std::filesystem::path source;
    /// The file's folder path below the output folder ("Trip/Day1"), for files added with a folder.
    std::optional<std::string> relativePath;
    /// 1-based position of the file in its run, for the name template's counter.
    std::int64_t counter = 1;
    FileConversionSettings settings;
    /// Orders the final-name claims of a run's files (ClaimSequencer::turnFor); empty: the file
    /// claims its name as soon as it is written.
    ClaimTurn claimTurn;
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

/// Whether the lossless JPEG-to-JPEG XL recompression applies to this job (no decoding at all).
[[nodiscard]] bool takesLosslessJXLShortcut(const FileConversionJob& job);

/// Converts one file: the lossless JPEG-to-JPEG XL recompression where it applies (a refusal falls
/// back silently), else decode, orientation, camera look, resize, watermark, metadata and encode.
/// The encoder writes a private file in the target folder, which then takes the first free name
/// ("name.ext", "name_2.ext" ...) atomically: nothing is ever overwritten and a failed file leaves
/// nothing behind. Decoding, processing and encoding run on a place of `pipeline`; the claim of the
/// name happens after leaving it, once the job's claim turn allows it, and the turn is marked done
/// on every path. Never throws: every failure becomes an outcome.
[[nodiscard]] FileConversionOutcome convertFile(const FileConversionJob& job, ConversionPipeline& pipeline,
                                                const StopCheck& shouldStop = {});

}  // namespace ketro
