#include "cli/huge_page_choice.h"

#include <filesystem>
#include <system_error>

#include "platform/file_extension.h"
#include "processing/streamed_conversion.h"

namespace ketro::cli {

namespace fs = std::filesystem;

namespace {

/// Sources that the strip road reads (when upright).
bool typeStreams(const fs::path& path) {
    const std::string extension = lowerCaseExtension(path);
    return extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "tif" ||
           extension == "tiff";
}

}  // namespace

bool hugePagesPay(const CommandLineOptions& options) {
    const bool settingsStream = settingsStreamRows(options.settings);
    bool wholeImage = false;
    std::uintmax_t bytes = 0;
    for (const std::string& input : options.inputPaths) {
        std::error_code error;
        const fs::file_status status = fs::status(input, error);
        if (error) {
            continue;  // reported when the run expands its inputs
        }
        if (fs::is_directory(status)) {
            bytes = kHugePageInputBytes;
            wholeImage = wholeImage || !settingsStream;
            continue;
        }
        const std::uintmax_t size = fs::file_size(input, error);
        if (!error) {
            bytes += size;
        }
        wholeImage = wholeImage || !settingsStream || !typeStreams(input);
    }
    return wholeImage && bytes >= kHugePageInputBytes;
}

}  // namespace ketro::cli
