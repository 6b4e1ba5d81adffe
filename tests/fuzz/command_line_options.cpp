// The CLI option parser: the input is a NUL-separated argument list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starting with one empty argument makes each NUL begin the next one, so "a\0\0b" gives "a",
    // "", "b" and an empty input gives one empty argument.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    // The result is discarded; any crash is the finding.
    const auto parsed = ketro::cli::parseCommandLine(arguments);
    static_cast<void>(parsed);
    return 0;
}
