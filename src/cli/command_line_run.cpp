/*
 * Turns parsed command-line options into a prepared run before any file is converted. The input
 * paths are expanded into one file list, the output folder is created, and each ICC profile file
 * given is read and tested. The first problem found fills messages.error and ends preparation with
 * no run, so later steps are skipped. A CMYK profile that is not printer-class only adds a
 * warning. Giving an RGB profile also switches the run's colour profile to customRGB.
 */
#include "cli/command_line_run.h"

#include <iterator>

#include "cli/input_expansion.h"
#include "codecs/core/icc_profile_check.h"
#include "model/printable_text.h"
#include "platform/file_bytes.h"

namespace ketro::cli {

namespace fs = std::filesystem;

namespace {

// The typed path is resolved against the current folder first. A path that cannot be made absolute
// gives none, and the caller reports it like a file it cannot read.
std::optional<std::vector<std::uint8_t>> readProfileFile(const std::string& typed) {
    std::error_code error;
    const fs::path path = fs::absolute(fs::path(typed), error);
    if (error) {
        return std::nullopt;
    }
    return readFileBytes(path);
}

std::string errorLine(std::string_view text) {
    return "Error: " + std::string(text) + "\n";
}

}  // namespace

std::optional<CommandLineRun> prepareRun(const CommandLineOptions& options, PreparationMessages& messages) {
    CommandLineRun run;
    for (const std::string& input : options.inputPaths) {
        auto files = expandInputPath(input);
        // Each input's files are moved onto the end, so the list keeps command-line order. An
        // input that names nothing adds nothing here; only an empty total is an error.
        run.files.insert(run.files.end(), std::make_move_iterator(files.begin()),
                         std::make_move_iterator(files.end()));
    }
    if (run.files.empty()) {
        messages.error = "Error: no input files found\n";
        return std::nullopt;
    }

    run.settings = options.settings;
    if (run.settings.outputFolder) {
        std::error_code ignored;  // a folder that cannot be made fails each file when it is written
        fs::create_directories(*run.settings.outputFolder, ignored);
    }

    if (options.cmykProfilePath) {
        auto bytes = readProfileFile(*options.cmykProfilePath);
        if (!bytes) {
            messages.error =
                "Error: cannot read CMYK profile at " + printableText(*options.cmykProfilePath) + "\n";
            return std::nullopt;
        }
        const ICCValidation validation = validateICCProfile(*bytes);
        if (!validation.ok()) {
            messages.error = errorLine(describe(validation.error()));
            return std::nullopt;
        }
        // The validation accepts either space, so the space is checked against the option here.
        // Only the printer-class test below is a warning rather than an error.
        if (validation.space() == OutputProfileSpace::rgb) {
            messages.error = "Error: --cmyk-profile expects a CMYK profile (got an RGB profile).\n";
            return std::nullopt;
        }
        if (!isPrinterClassProfile(*bytes)) {
            messages.warnings.emplace_back(
                "Warning: CMYK profile is not a printer-class ('prtr') profile.\n");
        }
        run.cmykProfileData = std::move(bytes);
    }

    if (options.rgbProfilePath) {
        auto bytes = readProfileFile(*options.rgbProfilePath);
        if (!bytes) {
            messages.error =
                "Error: cannot read RGB profile at " + printableText(*options.rgbProfilePath) + "\n";
            return std::nullopt;
        }
        const ICCValidation validation = validateICCProfile(*bytes);
        if (!validation.ok()) {
            messages.error = errorLine(describe(validation.error()));
            return std::nullopt;
        }
        if (validation.space() == OutputProfileSpace::cmyk) {
            messages.error = "Error: --rgb-profile expects an RGB profile (got a CMYK profile).\n";
            return std::nullopt;
        }
        run.rgbProfileData = std::move(bytes);
        // Only the RGB profile changes the settings; the CMYK bytes are carried without touching
        // settings.colorProfile.
        run.settings.colorProfile = OutputColorProfile::customRGB;
    }
    return run;
}

}  // namespace ketro::cli
