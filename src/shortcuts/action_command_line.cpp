/*
 * Turns the arguments of the action command into an ActionCommandLine and builds its help and list
 * texts. parseActionCommandLine takes a mode flag standing alone, or else an action id followed by
 * options and then files. It starts from the action's default parameter values, and each option
 * must name a parameter that the action takes, or be --output-dir. applyParameter then checks and
 * stores each value. Any refusal comes back as an error text with no command. The help text is
 * built from the action catalogue through actionsTaking and rawValueList, so the defaults and the
 * accepted names it shows follow the catalogue.
 */
#include "shortcuts/action_command_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace ketro {

namespace {

// Joins the raw names of every case in EnumTable<E>::cases with ", " in table order: cases a, b
// and c give "a, b, c", and a table with no cases gives an empty text.
template <typename E>
std::string rawValueList() {
    std::string list;
    for (const auto& entry : EnumTable<E>::cases) {
        list += (list.empty() ? "" : ", ") + std::string(entry.raw);
    }
    return list;
}

// Accepts only a decimal number that fills the whole text. "12" gives 12 and "-3" gives -3. "+5"
// is refused by the check here. "", " 5", "12px" and numbers beyond the int64 range make
// from_chars fail or stop early, and give none.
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

// Matches the option name, already stripped of "--" and of any "=value", against the keys of the
// five parameters; output-dir is not among them and is left to the caller.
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
    // The option's spelling is used only in error texts. Format and preset need an exact raw name,
    // and numbers go through parseInteger; ranges such as quality 1 to 100 are not checked here.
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
            // Binds the target field by reference, so that the one assignment below serves all
            // three numeric parameters.
            std::int64_t& field = parameter == ActionParameter::quality ? values.quality
                                  : parameter == ActionParameter::dpi   ? values.dpi
                                                                        : values.width;
            field = *number;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// Where the descriptions of the usage's option lines start, and the width the lines keep within.
constexpr std::size_t kActionOptionColumn = 22;
constexpr std::size_t kActionUsageWidth = 80;

// Shows a default the way a user would type it: an enum's raw name, or an integer in decimal.
std::string defaultText(const ActionParameterDefault& value) {
    if (const auto* format = std::get_if<ConvertFormatAppEnum>(&value)) {
        return std::string(rawValue(*format));
    }
    if (const auto* preset = std::get_if<PresetAppEnum>(&value)) {
        return std::string(rawValue(*preset));
    }
    return std::to_string(std::get<std::int64_t>(value));
}

/// The actions that take `parameter`, in catalogue order, each group of actions sharing a default
/// followed by it: "convert-images, resize-images: jpeg; convert-and-resize: webp".
std::string actionsTaking(ActionParameter parameter) {
    // Groups keep the order in which each default is first seen. For example, actions A (jpeg), B
    // (webp) and C (jpeg) give "A, C: jpeg; B: webp".
    std::vector<std::pair<std::string, std::string>> groups;  // default, actions
    for (const ConversionActionInfo& info : conversionActions()) {
        for (const ActionParameterInfo& declared : info.parameters) {
            if (declared.parameter != parameter) {
                continue;
            }
            const std::string value = defaultText(declared.defaultValue);
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&value](const auto& entry) { return entry.first == value; });
            if (group == groups.end()) {
                groups.emplace_back(value, std::string(info.id));
            } else {
                group->second += ", " + std::string(info.id);
            }
        }
    }
    std::string text;
    for (const auto& [value, actions] : groups) {
        text += (text.empty() ? "" : "; ") + actions + ": " + value;
    }
    return text;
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
    // A mode flag must stand alone: "--list extra" is refused rather than having the extra word
    // ignored.
    if (first == "--list" || first == "--dbus-service" || first == "--help" || first == "-h") {
        if (arguments.size() > 1) {
            return refused(first + " takes no further arguments");
        }
        command.mode = first == "--list"           ? ActionCommandLine::Mode::list
                       : first == "--dbus-service" ? ActionCommandLine::Mode::dbusService
                                                   : ActionCommandLine::Mode::help;
        return {std::move(command), {}};
    }
    // Anything else that comes first must be an action id, so an option placed before the action,
    // such as "--format", is refused as an unknown action.
    const auto action = actionForId(first);
    if (!action) {
        return refused("unknown action \"" + first + "\"");
    }
    command.action = *action;
    // Starting from the action's defaults means options only override; parameters that are not
    // given keep their default values.
    command.values = defaultParameterValues(*action);

    // Options come first: the first file, or "--", ends them, so a later word that looks like an
    // option (a file named "--output-dir=..", say, from a shell glob) is a file.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The first word that does not start with "--" ends the options. After the action, "-h" or
        // "-" therefore counts as a file.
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
        // The name is split at the first '='. "--format=jpeg" gives the name "format" and the
        // value "jpeg". "--dpi=" gives an empty value, which parseInteger then refuses.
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
        // Without '=', the next argument is taken as the value even if it starts with "--". In
        // "--format --dpi", the text "--dpi" becomes the format and is refused as unknown.
        if (!value) {
            if (i + 1 >= arguments.size()) {
                return refused("option --" + name + " needs a value");
            }
            value = arguments[++i];
        }
        if (!parameter) {
            // Only an empty folder is refused. A repeated --output-dir, like a repeated parameter,
            // replaces the earlier value.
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
    std::string text =
        "Usage: ketroconvert action <action> [--format F] [--quality Q] [--dpi D] [--width W] [--preset P]\n"
        "                           [--output-dir DIR] [--] [FILE...]\n"
        "       ketroconvert action --list | --dbus-service | --help\n"
        "\n"
        "Options come before the files (the first FILE or \"--\" ends them), each also as --name=value.\n"
        "An action takes only the options that name it, with the default after it:\n";
    // One line per option; what actions take it, with their defaults, goes on a line of its own
    // under the description where the one line would grow too long for a terminal.
    const auto option = [&text](std::string_view name, const std::string& description,
                                const std::string& takenBy = {}) {
        std::string line = "  " + std::string(name);
        // Pads the option name to column 22, or to two spaces past the name when it is longer. "
        // --format F" has 12 characters and is padded to 22.
        line.resize(std::max<std::size_t>(line.size() + 2, kActionOptionColumn), ' ');
        line += description;
        if (!takenBy.empty()) {
            const std::string note = "(" + takenBy + ")";
            // The note stays on the line only if the line, the joining space and the note fit in
            // 80 characters. Otherwise it goes on a line of its own indented to column 22, and
            // that line itself may still pass 80.
            if (line.size() + 1 + note.size() <= kActionUsageWidth) {
                line += " " + note;
            } else {
                line += "\n" + std::string(kActionOptionColumn, ' ') + note;
            }
        }
        text += line + "\n";
    };
    option("--format F", "output format: " + rawValueList<ConvertFormatAppEnum>(),
           actionsTaking(ActionParameter::format));
    option("--quality Q", "quality, 1 to 100", actionsTaking(ActionParameter::quality));
    option("--dpi D", "output resolution in dots per inch", actionsTaking(ActionParameter::dpi));
    option("--width W", "width in pixels; the height scales proportionally",
           actionsTaking(ActionParameter::width));
    option("--preset P", "built-in preset: " + rawValueList<PresetAppEnum>(),
           actionsTaking(ActionParameter::preset));
    option("--output-dir DIR", "folder for the results (every action; default: next to each source)");
    option("--list", "list the actions with their titles");
    option("--dbus-service", "serve the actions on the session bus as com.ketro.convert.Actions");
    option("--help", "show this help");
    return text;
}

std::string actionListText() {
    std::string text;
    for (const ConversionActionInfo& info : conversionActions()) {
        std::string line(info.id);
        // resize both pads and cuts: an id is padded or cut to 22 characters, and id plus title to
        // 44, so the spoken phrase always starts at column 44.
        line.resize(22, ' ');
        line += info.shortTitle;
        line.resize(44, ' ');
        text += line + spokenPhrase(info) + "\n";
    }
    return text;
}

}  // namespace ketro
