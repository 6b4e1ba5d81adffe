/*
 * Turns the program's arguments into CommandLineOptions. A whole-list scan for "--help" or
 * "--version" comes first; then a loop matches each argument exactly against the kOptions table. A
 * flag sets one boolean in OutputSettings, and a value option takes the next argument and reads it
 * with the lenient parsers below. An unreadable value falls back to a default instead of failing,
 * so parsing never reports an error. Numbers are read through strtod_l with a C locale object, so
 * a process locale that writes decimals with a comma does not change how "2.5" is read. The resize
 * switch is set only after the loop, once both edges are known.
 */
#include "cli/command_line_options.h"

#include <locale.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "codecs/formats/output_format_table.h"
#include "platform/file_extension.h"

namespace ketro::cli {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Strips only spaces and tabs. parseTargetSize needs it because parseCNumber rejects both leading
// white space and anything left over: "2 mb" leaves "2 " before the unit, and this turns it into
// "2".
std::string_view trimmedBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/// The C locale as a locale object, created once; strtod_l with it ignores the process locale.
locale_t cLocale() {
    // The function-local static is initialised once, even when several threads call this at the
    // same time, and is kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

enum class OptionKind { flag, value };

// `kind` decides whether parseCommandLine takes the following argument as this option's value or
// moves on by one.
struct OptionSpec {
    std::string_view name;
    OptionKind kind;
};

// The option names in the order the loop compares them.
constexpr OptionSpec kOptions[] = {
    {"--format", OptionKind::value},       {"--quality", OptionKind::value},
    {"--dpi", OptionKind::value},          {"--profile", OptionKind::value},
    {"--watermark", OptionKind::value},    {"--copyright", OptionKind::value},
    {"--author", OptionKind::value},       {"--caption", OptionKind::value},
    {"--resize-long", OptionKind::value},  {"--resize-short", OptionKind::value},
    {"--resize-unit", OptionKind::value},  {"--remove-gps", OptionKind::flag},
    {"--lossless", OptionKind::flag},      {"--progressive", OptionKind::flag},
    {"--camera-look", OptionKind::flag},   {"--chroma", OptionKind::value},
    {"--png-16", OptionKind::flag},        {"--jxl-8", OptionKind::flag},
    {"--cmyk-profile", OptionKind::value}, {"--cmyk-intent", OptionKind::value},
    {"--rgb-profile", OptionKind::value},  {"--target-size", OptionKind::value},
    {"--output", OptionKind::value},
};

// Compares names from the table's flag entries one by one; a name not listed here changes nothing.
// A new flag in kOptions needs a branch here too.
void applyFlag(std::string_view name, OutputSettings& settings) {
    if (name == "--remove-gps") {
        settings.metadata.removeGPS = true;
    } else if (name == "--lossless") {
        settings.lossless = true;
    } else if (name == "--progressive") {
        settings.progressive = true;
    } else if (name == "--camera-look") {
        settings.matchCameraLook = true;
    } else if (name == "--png-16") {
        settings.pngHighBitDepth = true;
    } else if (name == "--jxl-8") {
        settings.jxlForce8 = true;
    }
}

// `value` is whatever argument follows the option, even one that looks like an option: "--caption
// --lossless" sets the caption to "--lossless", and lossless stays off.
void applyValue(std::string_view name, const std::string& value, CommandLineOptions& options) {
    OutputSettings& settings = options.settings;
    if (name == "--format") {
        // An unknown name leaves the format as it was, either the default or an earlier
        // "--format".
        if (const auto format = parseOutputFormat(value)) {
            settings.format = *format;
        }
    } else if (name == "--quality") {
        // A non-finite quality would reach integer casts in the encoders: it acts as the default.
        const double quality = parseCNumber(value).value_or(85.0);
        // Examples: "abc" gives none and so 85. "nan" is read by strtod as NaN and is replaced by
        // 85 here.
        settings.jpegQuality = std::isfinite(quality) ? quality : 85.0;
    } else if (name == "--dpi") {
        // 0 (also for an unreadable value) and below keep the source's resolution.
        settings.dpiValue = parseStrictInteger(value).value_or(0);
        settings.dpiEnabled = settings.dpiValue > 0;
    } else if (name == "--profile") {
        settings.colorProfile = parseColorProfile(value);
    } else if (name == "--watermark") {
        settings.watermark.text = value;
        // A later empty "--watermark" turns the watermark off again, even after an earlier text.
        settings.watermark.isEnabled = !value.empty();
    } else if (name == "--copyright") {
        settings.metadata.copyright = value;
    } else if (name == "--author") {
        settings.metadata.author = value;
    } else if (name == "--caption") {
        settings.metadata.caption = value;
    } else if (name == "--resize-long") {
        // An unreadable or missing number becomes 0, which keeps resizing off once the loop ends.
        settings.resizeLongEdge = parseStrictInteger(value).value_or(0);
    } else if (name == "--resize-short") {
        settings.resizeShortEdge = parseStrictInteger(value).value_or(0);
    } else if (name == "--resize-unit") {
        settings.resizeUnit = parseResizeUnit(value);
    } else if (name == "--chroma") {
        // Any value that contains the digits 444 in a row, such as "444" or "yuv444", gives full
        // chroma. Everything else, "420" included, gives subsampling.
        settings.jpegChroma444 = value.find("444") != std::string::npos;
    } else if (name == "--cmyk-profile") {
        options.cmykProfilePath = value;
    } else if (name == "--cmyk-intent") {
        // Lowercased first, so "Relative", "REL" and "relcol" all select relative colorimetric.
        // "perceptual" and any other word select perceptual.
        settings.cmykRelativeColorimetric = asciiLowerCase(value).starts_with("rel");
    } else if (name == "--rgb-profile") {
        options.rgbProfilePath = value;
    } else if (name == "--target-size") {
        const TargetSize size = parseTargetSize(value);
        settings.targetSizeUnit = size.unit;
        settings.targetSizeValue = size.value;
        settings.targetSizeEnabled = size.value > 0;
    } else if (name == "--output") {
        std::error_code error;
        std::filesystem::path path(value);
        // absolute() can fail, for example when the current directory cannot be read; the path is
        // then kept exactly as typed.
        auto absolute = std::filesystem::absolute(path, error);
        settings.outputFolder = error ? path : absolute;
    }
}

}  // namespace

std::optional<OutputFormat> parseOutputFormat(std::string_view text) {
    return formatForCommandLineName(asciiLowerCase(text));
}

OutputColorProfile parseColorProfile(std::string_view text) {
    const std::string name = asciiLowerCase(text);
    // Several spellings map to each profile. They are compared after lowercasing, so "Display-P3"
    // matches.
    if (name == "original" || name == "keep" || name == "passthrough") {
        return OutputColorProfile::original;
    }
    if (name == "srgb") {
        return OutputColorProfile::sRGB;
    }
    if (name == "p3" || name == "displayp3" || name == "display-p3") {
        return OutputColorProfile::displayP3;
    }
    if (name == "adobergb" || name == "adobe-rgb") {
        return OutputColorProfile::adobeRGB;
    }
    if (name == "dcip3" || name == "dci-p3") {
        return OutputColorProfile::dciP3;
    }
    if (name == "prophoto" || name == "prophotorgb") {
        return OutputColorProfile::proPhotoRGB;
    }
    if (name == "cmyk" || name == "swop") {
        return OutputColorProfile::cmyk;
    }
    return OutputColorProfile::sRGB;
}

ResizeUnit parseResizeUnit(std::string_view text) {
    const std::string name = asciiLowerCase(text);
    if (name == "cm") {
        return ResizeUnit::cm;
    }
    if (name == "inch" || name == "in") {
        return ResizeUnit::inch;
    }
    return ResizeUnit::pixels;
}

// The text is lowercased before the suffix test, so "2MB" matches. Example: "2 MB" becomes "2 mb",
// then "2 " and then "2", giving {mb, 2}. Plain "1500" is taken as bytes: {kb, 1500/1024 ≈ 1.46}.
// An unreadable number gives 0, also after the division, so the caller leaves the target size off.
TargetSize parseTargetSize(std::string_view text) {
    const std::string lower = asciiLowerCase(text);
    const std::string_view view(lower);
    if (endsWith(view, "mb")) {
        return {TargetSizeUnit::mb,
                parseCNumber(trimmedBlanks(view.substr(0, view.size() - 2))).value_or(0.0)};
    }
    if (endsWith(view, "kb")) {
        return {TargetSizeUnit::kb,
                parseCNumber(trimmedBlanks(view.substr(0, view.size() - 2))).value_or(0.0)};
    }
    return {TargetSizeUnit::kb, parseCNumber(view).value_or(0.0) / 1024.0};
}

// Example: "12" accumulates as 0, -1, -12 and returns 12. An empty text, a lone sign, and text
// with blanks or any other non-digit give none.
std::optional<std::int64_t> parseStrictInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // This tests value*10 - digit < kMin without computing it. kMin + digit is negative, and
        // integer division truncates toward zero, so the bound is rounded up. That makes `value <
        // bound` exactly the overflow case, and nothing overflows before the check.
        if (value < (kMin + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // "-9223372036854775808" accumulates to exactly kMin and is returned above. Without a
        // minus sign the same digits would need +2^63, which does not fit in int64_t, so they give
        // none.
        if (value == kMin) {
            return std::nullopt;
        }
        return -value;
    }
    return value;
}

std::optional<double> parseCNumber(std::string_view text) {
    // strtod would skip leading white space on its own, so it is refused here; trailing white
    // space fails the end check below. A text that begins with a non-blank is otherwise passed
    // straight to strtod, so forms such as "inf", "nan" and hexadecimal floats are read as strtod
    // reads them.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return std::nullopt;
    }
    const std::string copy(text);  // strtod needs a terminated string
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    // The first test catches a text with no number, such as "abc". The second catches leftovers,
    // as in "85%", and an embedded NUL, where strtod stops early.
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

// The help and version checks look at every argument, values included: "--caption --help" prints
// help, and help wins over version when both appear.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    const auto has = [&arguments](std::string_view word) {
        return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
    };
    if (arguments.empty() || has("--help")) {
        parsed.action = ParsedCommandLine::Action::help;
        return parsed;
    }
    if (has("--version")) {
        parsed.action = ParsedCommandLine::Action::version;
        return parsed;
    }
    parsed.action = ParsedCommandLine::Action::run;
    CommandLineOptions& options = parsed.options;
    std::size_t index = 0;
    while (index < arguments.size()) {
        const std::string& argument = arguments[index];
        // The match is exact, so "--format=png" is no option. It begins with "--", so it is then
        // dropped rather than taken as an input.
        const auto spec = std::find_if(std::begin(kOptions), std::end(kOptions),
                                       [&argument](const OptionSpec& s) { return s.name == argument; });
        if (spec != std::end(kOptions)) {
            if (spec->kind == OptionKind::flag) {
                applyFlag(spec->name, options.settings);
                index += 1;
                continue;
            }
            if (index + 1 >= arguments.size()) {
                // This happens only at the last argument, so nothing after it is lost by leaving
                // the loop.
                break;  // a value option without its value is ignored
            }
            applyValue(spec->name, arguments[index + 1], options);
            index += 2;
            continue;
        }
        // Unknown words beginning with "--" are skipped without a value. A lone "-" or any other
        // word becomes an input path, in the order given.
        if (!argument.starts_with("--")) {
            options.inputPaths.push_back(argument);
        }
        index += 1;
    }
    // The command line has no resize switch: a box with both edges above 0 is the switch.
    options.settings.resizeEnabled =
        options.settings.resizeLongEdge > 0 && options.settings.resizeShortEdge > 0;
    return parsed;
}

std::string_view versionText() {
    return "ketroconvert-cli 1.0";
}

std::string_view usageText() {
    return "Usage: ketroconvert-cli [options] input1 [input2 ...]\n"
           "\n"
           "Options:\n"
           "  --format <fmt>        jpeg|png|heic|webp|avif|jxl|tiff8|tiff16  (default: jpeg)\n"
           "  --quality <0-100>     compression quality (default: 85)\n"
           "  --lossless            lossless mode (webp|avif)\n"
           "  --progressive         progressive JPEG (web)\n"
           "  --chroma <444|420>    JPEG chroma subsampling (default 420; 444 keeps full chroma)\n"
           "  --png-16              16-bit PNG output (default 8-bit; only for 16-bit sources)\n"
           "  --jxl-8               force 8-bit JXL (default follows source: 16-bit source \u2192 16-bit)\n"
           "  --camera-look         match camera look from embedded SOOC (RAW files only)\n"
           "  --dpi <number>        output DPI, 0 = keep source DPI (default: 0)\n"
           "  --resize-long <N>     resize: long-edge target (needs --resize-short)\n"
           "  --resize-short <N>    resize: short-edge target (needs --resize-long)\n"
           "  --resize-unit <u>     px|cm|inch (default: px; cm/inch use --dpi or 72)\n"
           "  --profile <name>      original|srgb|p3|adobe-rgb|dci-p3|prophoto|cmyk (default: original; "
           "cmyk=JPEG/TIFF8 only)\n"
           "  --cmyk-profile <path> custom CMYK ICC profile for --profile cmyk (default: bundled SWOP v2)\n"
           "  --cmyk-intent <i>     perceptual|relative rendering intent for CMYK (default: perceptual)\n"
           "  --rgb-profile <path>  custom RGB printer/paper ICC (inkjet/lab); tags output in it\n"
           "  --watermark <text>    text watermark overlay\n"
           "  --copyright <text>    set copyright metadata (e.g. \"\u00a9 2025 Name\")\n"
           "  --author <text>       set author/artist metadata\n"
           "  --caption <text>      set image caption/description\n"
           "  --remove-gps          strip GPS data from output\n"
           "  --target-size <size>  target file size, e.g. 500KB, 2MB, or bytes\n"
           "  --output <dir>        output directory (default: same as source)\n"
           "  --help                show this help\n"
           "  --version             show version";
}

}  // namespace ketro::cli
