#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "shortcuts/convert_format_app_enum.h"
#include "shortcuts/intent_conversion_runner.h"
#include "shortcuts/preset_app_enum.h"

namespace ketro {

/// The eight actions, in catalogue order.
enum class ConversionAction {
    convertImages,
    convertWithPreset,
    quickConvertToWebP,
    quickConvertToJPEG,
    quickConvertToPNG,
    resizeImages,
    convertAndResize,
    optimizeForWeb,
};

/// The parameters an action may take besides its images.
enum class ActionParameter { format, preset, quality, dpi, width };

/// The key of a parameter on the command line ("--width") and over D-Bus ("width").
[[nodiscard]] std::string_view parameterKey(ActionParameter parameter);

/// A parameter's default: a choice or an integer.
using ActionParameterDefault = std::variant<ConvertFormatAppEnum, PresetAppEnum, std::int64_t>;

/// One parameter of an action, as the action declares it.
struct ActionParameterInfo {
    ActionParameter parameter;
    std::string_view title;
    ActionParameterDefault defaultValue;
    /// Empty when the parameter has no description.
    std::string_view description;
};

/// Everything an action shows about itself: its names, the words of its shortcut and its
/// parameter summary. The summary sentence names parameters as "${name}" ("${images}" for the
/// images); `listedBelow` are the parameters shown under the sentence, in order.
struct ConversionActionInfo {
    ConversionAction action;
    /// The type name of the action record ("ConvertImagesIntent").
    std::string_view typeName;
    /// The identifier used by the command line, D-Bus and the desktop entry ("convert-images").
    std::string_view id;
    std::string_view title;
    /// The text of the shortcut's phrase before the application's name (ends in a blank).
    std::string_view phrase;
    std::string_view shortTitle;
    /// The symbol of the shortcut.
    std::string_view symbol;
    /// The freedesktop icon name standing for the symbol.
    std::string_view iconName;
    std::string_view summary;
    std::span<const ActionParameter> listedBelow;
    std::span<const ActionParameterInfo> parameters;
};

/// The application's name, put after each phrase.
inline constexpr std::string_view kApplicationName = "Ketro Convert";
/// The title of every action's images parameter.
inline constexpr std::string_view kImagesParameterTitle = "Images";
/// The description of the images parameter of "Convert Images" (the only action that has one).
inline constexpr std::string_view kConvertImagesImagesDescription = "Images or RAW files to convert";

/// The eight actions in catalogue order.
[[nodiscard]] std::span<const ConversionActionInfo, 8> conversionActions();
/// The entry of one action.
[[nodiscard]] const ConversionActionInfo& actionInfo(ConversionAction action);
/// The action with this identifier ("convert-images"), none for any other text.
[[nodiscard]] std::optional<ConversionAction> actionForId(std::string_view id);
/// Whether the action takes the parameter.
[[nodiscard]] bool takesParameter(ConversionAction action, ActionParameter parameter);
/// The phrase with the application's name after it ("Convert images with Ketro Convert").
[[nodiscard]] std::string spokenPhrase(const ConversionActionInfo& info);

/// The values of an action's parameters. Fields an action does not take are ignored by it.
struct ActionParameterValues {
    ConvertFormatAppEnum format = ConvertFormatAppEnum::jpeg;
    PresetAppEnum preset = PresetAppEnum::forWeb;
    std::int64_t quality = 85;
    std::int64_t dpi = 72;
    std::int64_t width = 0;
};

/// The action's parameters at their defaults.
[[nodiscard]] ActionParameterValues defaultParameterValues(ConversionAction action);

/// What the action hands to the runner for these values (fixed values, the user's choices or a
/// built-in preset's values); integers are passed as entered.
[[nodiscard]] IntentRunnerArguments runnerArguments(ConversionAction action,
                                                    const ActionParameterValues& values);

/// The dialog the action answers with after converting `count` files, e.g. "Converted 1 image to
/// JPEG", "Resized 2 images to 1200px" ("images" for every count but 1).
[[nodiscard]] std::string actionDialog(ConversionAction action, const ActionParameterValues& values,
                                       std::int64_t count);

}  // namespace ketro
