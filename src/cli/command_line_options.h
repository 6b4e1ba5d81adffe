#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"

namespace ketro::cli {

/// The option values of one command-line run. Every field starts at its default; a later
/// occurrence of an option overwrites an earlier one.
struct CommandLineOptions {
    OutputFormat format = OutputFormat::jpeg;
    double quality = 85.0;
    std::int64_t dpi = 0;
    OutputColorProfile colorProfile = OutputColorProfile::original;
    std::string watermarkText;
    std::string copyright;
    std::string author;
    std::string caption;
    bool removeGPS = false;
    std::int64_t resizeLongEdge = 0;
    std::int64_t resizeShortEdge = 0;
    ResizeUnit resizeUnit = ResizeUnit::pixels;
    bool lossless = false;
    bool progressive = false;
    bool matchCameraLook = false;
    bool chroma444 = false;
    bool pngHighBitDepth = false;
    bool jxlForce8 = false;
    std::optional<std::string> cmykProfilePath;
    bool cmykRelativeColorimetric = false;
    std::optional<std::string> rgbProfilePath;
    bool targetSizeEnabled = false;
    double targetSizeValue = 0.0;
    TargetSizeUnit targetSizeUnit = TargetSizeUnit::kb;
    /// Absolute; absent means each output goes next to its source.
    std::optional<std::filesystem::path> outputDirectory;
    std::vector<std::string> inputPaths;
};

/// What the arguments ask for.
struct ParsedCommandLine {
    enum class Action { help, version, run };
    Action action = Action::help;
    CommandLineOptions options;
};

/// Reads the arguments (without the program's own path). No arguments or any "--help" gives
/// `help`; else any "--version" gives `version`; else the option loop fills the options. Never
/// fails and never prints: unreadable values fall back to their fixed values. Pure; any thread.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

/// "--format" names, case-insensitive; none for an unknown name.
[[nodiscard]] std::optional<OutputFormat> parseOutputFormat(std::string_view text);
/// "--profile" names, case-insensitive; unknown names give sRGB.
[[nodiscard]] OutputColorProfile parseColorProfile(std::string_view text);
/// "--resize-unit" names, case-insensitive; unknown names give pixels.
[[nodiscard]] ResizeUnit parseResizeUnit(std::string_view text);

struct TargetSize {
    TargetSizeUnit unit = TargetSizeUnit::kb;
    double value = 0.0;
};
/// "500KB", "2 mb", "1500" (bytes, given back in KB). Unreadable numbers give 0.
[[nodiscard]] TargetSize parseTargetSize(std::string_view text);

/// An optional sign and ASCII digits within the signed 64-bit range; anything else is none.
[[nodiscard]] std::optional<std::int64_t> parseStrictInteger(std::string_view text);
/// One whole floating-point number as strtod reads it in the C locale, whatever the process
/// locale; no leading white space, nothing left over. None when unreadable.
[[nodiscard]] std::optional<double> parseCNumber(std::string_view text);

/// The usage text, without the final newline that printing adds.
[[nodiscard]] std::string_view usageText();
/// The version line, without its newline.
[[nodiscard]] std::string_view versionText();

}  // namespace ketro::cli
