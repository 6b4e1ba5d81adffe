#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shortcuts/conversion_action.h"

namespace ketro {

/// What `ketroconvert action ...` was asked to do.
struct ActionCommandLine {
    enum class Mode { list, dbusService, help, perform };
    Mode mode = Mode::perform;
    ConversionAction action = ConversionAction::convertImages;
    /// The action's defaults with the options given on top.
    ActionParameterValues values;
    /// None: each result goes next to its source.
    std::optional<std::filesystem::path> outputFolder;
    std::vector<std::filesystem::path> files;
};

/// A parsed command line or the reason it was refused (a usage error).
struct ActionCommandLineParse {
    std::optional<ActionCommandLine> command;
    std::string error;
};

/// Parses the arguments after "action": "--list", "--dbus-service", "--help" (or "-h"), or an
/// action id followed by options ("--format F", "--quality Q", "--dpi D", "--width W",
/// "--preset P", "--output-dir DIR", each also as "--name=value"), then files: the first file or
/// "--" ends the options, and every later argument is a file, whatever it looks like. An unknown
/// option, an option the action does not take, a missing or unreadable value (a format or preset
/// not in its list, a number that is not a whole 64-bit integer) is refused. Numbers are taken as
/// entered, 0 and negatives included. Pure.
[[nodiscard]] ActionCommandLineParse parseActionCommandLine(std::span<const std::string> arguments);

/// The usage printed by "--help" and with a usage error: the forms of the command, then one entry
/// per option ("  --name VALUE", the description from the 23rd column on, continued on lines that
/// start in that column) naming the actions that take it with their defaults, as the catalogue
/// declares them. The manual page's list of the action options is made from these lines.
[[nodiscard]] std::string actionUsageText();

/// The catalogue: one line per action, in catalogue order, with its id, short title and phrase.
[[nodiscard]] std::string actionListText();

}  // namespace ketro
