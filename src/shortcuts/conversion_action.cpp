/*
 * Holds the fixed catalogue of the eight conversion actions (ids, titles, wording, icons and the
 * parameters each takes with their defaults) and derives from it what a run needs. Lookups go by
 * enum index (actionInfo) or by id (actionForId). defaultParameterValues seeds values from the
 * declared defaults, runnerArguments turns an action and its values into runner arguments, and
 * actionDialog words the message shown after a run.
 */
#include "shortcuts/conversion_action.h"

#include <algorithm>

#include "model/number_format.h"

namespace ketro {

namespace {

using P = ActionParameter;

// Each default's variant alternative must match its parameter: defaultParameterValues reads it
// with std::get, which throws std::bad_variant_access on a mismatch.
constexpr std::array<ActionParameterInfo, 3> kConvertImagesParameters{{
    {P::format, "Format", ConvertFormatAppEnum::jpeg, "Output format"},
    {P::quality, "Quality", std::int64_t{85}, "Quality 1-100"},
    {P::dpi, "DPI", std::int64_t{72}, "Output DPI"},
}};
constexpr std::array<ActionParameterInfo, 1> kConvertWithPresetParameters{{
    {P::preset, "Preset", PresetAppEnum::forWeb, ""},
}};
constexpr std::array<ActionParameterInfo, 2> kResizeImagesParameters{{
    {P::width, "Width (px)", std::int64_t{1200}, "Output width in pixels. Height scales proportionally."},
    {P::format, "Format", ConvertFormatAppEnum::jpeg, ""},
}};
constexpr std::array<ActionParameterInfo, 3> kConvertAndResizeParameters{{
    {P::format, "Format", ConvertFormatAppEnum::webp, ""},
    {P::width, "Width (px)", std::int64_t{1920}, "Max width in pixels. Height scales proportionally."},
    {P::quality, "Quality", std::int64_t{85}, ""},
}};

constexpr std::array<ActionParameter, 2> kConvertImagesListed{P::quality, P::dpi};
constexpr std::array<ActionParameter, 1> kConvertAndResizeListed{P::quality};

using A = ConversionAction;

// actionInfo indexes this array by the action's enum value, so each entry must stay at the index
// equal to its action's value.
constexpr std::array<ConversionActionInfo, 8> kActions{{
    {A::convertImages, "ConvertImagesIntent", "convert-images", "Convert Images", "Convert images with ",
     "Convert Images", "photo.stack", "emblem-photos", "Convert ${images} to ${format}", kConvertImagesListed,
     kConvertImagesParameters},
    {A::convertWithPreset,
     "ConvertWithPresetIntent",
     "convert-with-preset",
     "Convert with Preset",
     "Apply preset with ",
     "Convert with Preset",
     "arrow.2.squarepath",
     "view-refresh",
     "Convert ${images} with ${preset} preset",
     {},
     kConvertWithPresetParameters},
    {A::quickConvertToWebP,
     "QuickConvertToWebPIntent",
     "convert-to-webp",
     "Convert to WebP",
     "Convert to WebP with ",
     "Convert to WebP",
     "photo",
     "image-x-generic",
     "Convert ${images} to WebP",
     {},
     {}},
    {A::quickConvertToJPEG,
     "QuickConvertToJPEGIntent",
     "convert-to-jpeg",
     "Convert to JPEG",
     "Convert to JPEG with ",
     "Convert to JPEG",
     "photo",
     "image-x-generic",
     "Convert ${images} to JPEG",
     {},
     {}},
    {A::quickConvertToPNG,
     "QuickConvertToPNGIntent",
     "convert-to-png",
     "Convert to PNG",
     "Convert to PNG with ",
     "Convert to PNG",
     "photo",
     "image-x-generic",
     "Convert ${images} to PNG",
     {},
     {}},
    {A::resizeImages,
     "ResizeImagesIntent",
     "resize-images",
     "Resize Images",
     "Resize images with ",
     "Resize Images",
     "arrow.up.left.and.arrow.down.right",
     "view-fullscreen",
     "Resize ${images} to ${width}px width as ${format}",
     {},
     kResizeImagesParameters},
    {A::convertAndResize, "ConvertAndResizeIntent", "convert-and-resize", "Convert and Resize",
     "Convert and resize with ", "Convert and Resize", "arrow.2.squarepath", "view-refresh",
     "Convert ${images} to ${format} at ${width}px", kConvertAndResizeListed, kConvertAndResizeParameters},
    {A::optimizeForWeb,
     "OptimizeForWebIntent",
     "optimize-for-web",
     "Optimize for Web",
     "Optimize for web with ",
     "Optimize for Web",
     "globe",
     "applications-internet",
     "Optimize ${images} for web",
     {},
     {}},
}};

/// The built-in presets of "Convert with Preset": never resized.
IntentRunnerArguments presetArguments(PresetAppEnum preset) {
    // A preset fixes every argument and ignores the other values; its third argument is 0, the
    // same value the non-resizing actions pass.
    switch (preset) {
        case PresetAppEnum::forWeb:
            return {OutputFormat::webp, 72, 0, true, 82.0};
        case PresetAppEnum::bestQuality:
            return {OutputFormat::jpeg, 300, 0, true, 95.0};
        case PresetAppEnum::saveSpace:
            return {OutputFormat::heic, 72, 0, true, 75.0};
    }
    // Reached only for a value outside the enumerators, which yields value-initialised arguments.
    return {};
}

}  // namespace

std::string_view parameterKey(ActionParameter parameter) {
    switch (parameter) {
        case P::format:
            return "format";
        case P::preset:
            return "preset";
        case P::quality:
            return "quality";
        case P::dpi:
            return "dpi";
        case P::width:
            return "width";
    }
    // An out-of-range value gives an empty key.
    return {};
}

std::span<const ConversionActionInfo, 8> conversionActions() {
    return kActions;
}

const ConversionActionInfo& actionInfo(ConversionAction action) {
    return kActions[static_cast<std::size_t>(action)];
}

// A linear, case-sensitive exact match over the ids: "convert-to-webp" gives quickConvertToWebP,
// while "Convert-To-WebP" gives nullopt.
std::optional<ConversionAction> actionForId(std::string_view id) {
    for (const ConversionActionInfo& info : kActions) {
        if (info.id == id) {
            return info.action;
        }
    }
    return std::nullopt;
}

// True only when the action's declared list holds the parameter, so the three quick conversions
// and optimizeForWeb take none.
bool takesParameter(ConversionAction action, ActionParameter parameter) {
    const auto& parameters = actionInfo(action).parameters;
    return std::any_of(parameters.begin(), parameters.end(),
                       [parameter](const ActionParameterInfo& info) { return info.parameter == parameter; });
}

// Each phrase ends in "with ", so appending the application name completes it, as in "Convert
// images with " followed by the name.
std::string spokenPhrase(const ConversionActionInfo& info) {
    return std::string(info.phrase) + std::string(kApplicationName);
}

// Only declared parameters are set; the rest keep ActionParameterValues' own initial values. For
// example, convertWithPreset sets only the preset (forWeb). The format defaults to jpeg for
// resizeImages but to webp for convertAndResize.
ActionParameterValues defaultParameterValues(ConversionAction action) {
    ActionParameterValues values;
    for (const ActionParameterInfo& info : actionInfo(action).parameters) {
        switch (info.parameter) {
            case P::format:
                values.format = std::get<ConvertFormatAppEnum>(info.defaultValue);
                break;
            case P::preset:
                values.preset = std::get<PresetAppEnum>(info.defaultValue);
                break;
            case P::quality:
                values.quality = std::get<std::int64_t>(info.defaultValue);
                break;
            case P::dpi:
                values.dpi = std::get<std::int64_t>(info.defaultValue);
                break;
            case P::width:
                values.width = std::get<std::int64_t>(info.defaultValue);
                break;
        }
    }
    return values;
}

// The format and quality are converted up front for every action, though only some use them.
// convertImages with quality 85 and dpi 72 gives {chosen, 72, 0, true, 85.0}. resizeImages ignores
// the given quality and uses 85.0, while convertAndResize keeps the given quality at a fixed 72
// DPI. In each case here, the fourth argument is true where the third is a literal 0 and false
// where a width is passed.
IntentRunnerArguments runnerArguments(ConversionAction action, const ActionParameterValues& values) {
    const OutputFormat chosen = toOutputFormat(values.format);
    const auto quality = static_cast<double>(values.quality);
    switch (action) {
        case A::convertImages:
            return {chosen, values.dpi, 0, true, quality};
        case A::convertWithPreset:
            return presetArguments(values.preset);
        case A::quickConvertToWebP:
            return {OutputFormat::webp, 72, 0, true, 82.0};
        case A::quickConvertToJPEG:
            return {OutputFormat::jpeg, 72, 0, true, 90.0};
        case A::quickConvertToPNG:
            return {OutputFormat::png, 72, 0, true, 100.0};
        case A::resizeImages:
            return {chosen, 72, values.width, false, 85.0};
        case A::convertAndResize:
            return {chosen, 72, values.width, false, quality};
        case A::optimizeForWeb:
            return {OutputFormat::webp, 72, 1200, false, 82.0};
    }
    // Reached only for a value outside the enumerators, which yields value-initialised arguments.
    return {};
}

std::string actionDialog(ConversionAction action, const ActionParameterValues& values, std::int64_t count) {
    // Only a count of exactly 1 is singular: 0 gives "0 images", 1 gives "1 image", and 3 gives "3
    // images", the number written by formatInteger.
    const std::string images = formatInteger(count) + (count == 1 ? " image" : " images");
    switch (action) {
        case A::convertImages:
            return "Converted " + images + " to " + std::string(displayName(values.format));
        case A::convertWithPreset:
            // The preset is named by its raw value, not by a display name as the format is above.
            return "Converted " + images + " with " + std::string(rawValue(values.preset)) + " preset";
        case A::quickConvertToWebP:
            return "Converted " + images + " to WebP";
        case A::quickConvertToJPEG:
            return "Converted " + images + " to JPEG";
        case A::quickConvertToPNG:
            return "Converted " + images + " to PNG";
        case A::resizeImages:
            // The width is reported as given in values, whatever it is.
            return "Resized " + images + " to " + formatInteger(values.width) + "px";
        case A::convertAndResize:
            return "Converted and resized " + images;
        case A::optimizeForWeb:
            return "Optimized " + images + " for web";
    }
    // An out-of-range action gives an empty dialog.
    return {};
}

}  // namespace ketro
