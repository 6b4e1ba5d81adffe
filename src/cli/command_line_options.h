#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/output_settings.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"

namespace ketro::cli {

/// The option values of one command-line run. Every field starts at its default; a later
/// occurrence of an option overwrites an earlier one.
struct CommandLineOptions {
    /// The output settings the options choose. "--dpi" sets `dpiValue` and turns `dpiEnabled` on for
    /// a value above 0; `resizeEnabled` is on when both resize edges are above 0; "--watermark" sets
    /// the watermark text and turns the watermark on for a non-empty text; "--copyright",
    /// "--author", "--caption" and "--remove-gps" set `metadata`; "--output" sets `outputFolder`
    /// (absolute; none writes each output next to its source). Settings without an option keep
    /// their defaults (TIFF compression lzw).
    OutputSettings settings;
    std::optional<std::string> cmykProfilePath;
    std::optional<std::string> rgbProfilePath;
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
