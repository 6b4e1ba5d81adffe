// The `action` sub-command's arguments (those after "action"), NUL-separated. A parse either
// gives a command or says why not; a command to perform names a catalogue action.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shortcuts/action_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const ketro::ActionCommandLineParse parse = ketro::parseActionCommandLine(arguments);
    if (parse.command.has_value() == !parse.error.empty()) {
        std::abort();  // exactly one of a command and a usage error
    }
    return 0;
}
