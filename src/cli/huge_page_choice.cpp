/*
 * Decides from the inputs' file-system types and sizes alone whether a run is big enough for huge
 * pages. It stops at the first folder, or once the running byte total reaches the threshold.
 */
#include "cli/huge_page_choice.h"

#include <filesystem>
#include <system_error>

namespace ketro::cli {

namespace fs = std::filesystem;

bool hugePagesPay(const CommandLineOptions& options) {
    std::uintmax_t bytes = 0;
    for (const std::string& input : options.inputPaths) {
        std::error_code error;
        const fs::file_status status = fs::status(input, error);
        if (error) {
            continue;  // reported when the run expands its inputs
        }
        if (fs::is_directory(status)) {
            return true;
        }
        // A size that cannot be read adds nothing rather than failing the choice.
        const std::uintmax_t size = fs::file_size(input, error);
        if (!error) {
            bytes += size;
        }
        if (bytes >= kHugePageInputBytes) {
            return true;
        }
    }
    return false;
}

}  // namespace ketro::cli
