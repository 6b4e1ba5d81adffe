// The checks an output or proof profile file goes through before use.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/core/icc_profile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto validation = ketro::validateICCProfile(bytes);
    if (!validation.ok()) {
        static_cast<void>(ketro::describe(validation.error()));
    }
    static_cast<void>(ketro::isPrinterClassProfile(bytes));
    return 0;
}
