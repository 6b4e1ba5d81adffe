#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line_options.h"
#include "model/output_settings.h"

namespace ketro::cli {

/// The prepared run handed to the per-file loop.
struct CommandLineRun {
    /// Every input file in command-line order; never empty.
    std::vector<std::filesystem::path> files;
    /// The options' settings with the colour profile every file gets: customRGB when an RGB profile
    /// file was given, else the "--profile" choice.
    OutputSettings settings;
    /// The whole "--cmyk-profile" file, present only when it passed its test.
    std::optional<std::vector<std::uint8_t>> cmykProfileData;
    /// The whole "--rgb-profile" file, present only when it passed its test.
    std::optional<std::vector<std::uint8_t>> rgbProfileData;
};

/// What preparation says on standard error: "Error: ..." lines end the program before any file is
/// converted; "Warning: ..." lines do not.
struct PreparationMessages {
    std::vector<std::string> warnings;
    std::optional<std::string> error;
};

/// Expands the inputs, creates the output folder and reads and tests the profile files, in that
/// order. Each message is a whole line including its
/// newline. Any thread; touches the file system.
[[nodiscard]] std::optional<CommandLineRun> prepareRun(const CommandLineOptions& options,
                                                       PreparationMessages& messages);

}  // namespace ketro::cli
