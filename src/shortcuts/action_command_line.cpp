#include "shortcuts/action_command_line.h"

#include <charconv>
#include <string_view>

namespace ketro {

namespace {

template <typename E>
std::string rawValueList() {
    std::string list;
    for (const auto& entry : EnumTable<E>::cases) {
        list += (list.empty() ? "" : ", ") + std::string(entry.raw);
    }
    return list;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (!text.empty() && text.front() == '+') {
        return std::nullopt;
    }
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<ActionParameter> parameterForOption(std::string_view name) {
    for (const ActionParameter parameter :
         {ActionParameter::format, ActionParameter::preset, ActionParameter::quality, ActionParameter::dpi,
          ActionParameter::width}) {
        if (parameterKey(parameter) == name) {
            return parameter;
        }
    }
    return std::nullopt;
}

/// Sets one parameter from its option text; the error text when refused.
std::optional<std::string> applyParameter(ActionParameter parameter, std::string_view text,
                                          ActionParameterValues& values) {
    const std::string option = "--" + std::string(parameterKey(parameter));
    switch (parameter) {
        case ActionParameter::format:
            if (auto format = fromRawValue<ConvertFormatAppEnum>(text)) {
                values.format = *format;
                return std::nullopt;
            }
            return "unknown format \"" + std::string(text) + "\" (one of " +
                   rawValueList<ConvertFormatAppEnum>() + ")";
        case ActionParameter::preset:
            if (auto preset = fromRawValue<PresetAppEnum>(text)) {
                values.preset = *preset;
                return std::nullopt;
            }
            return "unknown preset \"" + std::string(text) + "\" (one of " + rawValueList<PresetAppEnum>() +
                   ")";
        case ActionParameter::quality:
        case ActionParameter::dpi:
        case ActionParameter::width: {
            const auto number = parseInteger(text);
            if (!number) {
                return option + " needs a whole number, not \"" + std::string(text) + "\"";
            }
            std::int64_t& field = parameter == ActionParameter::quality ? values.quality
                                  : parameter == ActionParameter::dpi   ? values.dpi
                                                                        : values.width;
            field = *number;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ActionCommandLineParse refused(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

ActionCommandLineParse parseActionCommandLine(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return refused("no action given");
    }
    ActionCommandLine command;
    const std::string& first = arguments.front();
    if (first == "--list" || first == "--dbus-service") {
        if (arguments.size() > 1) {
            return refused(first + " takes no further arguments");
        }
        command.mode =
            first == "--list" ? ActionCommandLine::Mode::list : ActionCommandLine::Mode::dbusService;
        return {std::move(command), {}};
    }
    const auto action = actionForId(first);
    if (!action) {
        return refused("unknown action \"" + first + "\"");
    }
    command.action = *action;
    command.values = defaultParameterValues(*action);

    // Options come first: the first file, or "--", ends them, so a later word that looks like an
    // option (a file named "--output-dir=..", say, from a shell glob) is a file.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || !argument.starts_with("--")) {
            optionsEnded = true;
            command.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const auto parameter = parameterForOption(name);
        if (!parameter && name != "output-dir") {
            return refused("unknown option --" + name);
        }
        if (parameter && !takesParameter(*action, *parameter)) {
            return refused("the action " + first + " takes no option --" + name);
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                return refused("option --" + name + " needs a value");
            }
            value = arguments[++i];
        }
        if (!parameter) {
            if (value->empty()) {
                return refused("option --output-dir needs a folder");
            }
            command.outputFolder = std::filesystem::path(*value);
            continue;
        }
        if (auto error = applyParameter(*parameter, *value, command.values)) {
            return refused(std::move(*error));
        }
    }
    return {std::move(command), {}};
}

std::string actionUsageText() {
    return "Usage: ketroconvert action <action> [--format F] [--quality Q] [--dpi D] [--width W] [--preset "
           "P]\n"
           "                           [--output-dir DIR] [--] [FILE...]\n"
           "       ketroconvert action --list\n"
           "       ketroconvert action --dbus-service\n"
           "Formats: " +
           rawValueList<ConvertFormatAppEnum>() + "\nPresets: " + rawValueList<PresetAppEnum>() + "\n";
}

std::string actionListText() {
    std::string text;
    for (const ConversionActionInfo& info : conversionActions()) {
        std::string line(info.id);
        line.resize(22, ' ');
        line += info.shortTitle;
        line.resize(44, ' ');
        text += line + spokenPhrase(info) + "\n";
    }
    return text;
}

}  // namespace ketro
