// Preset JSON: the stored preset list and an imported bundle file. What decodes must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presets/preset_bundle.h"
#include "presets/preset_list_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bundle = ketro::PresetBundle::decode(text)) {
        static_cast<void>(bundle->encode());
    }
    if (const auto list = ketro::decodePresetList(text)) {
        static_cast<void>(ketro::encodePresetList(*list));
    }
    return 0;
}
