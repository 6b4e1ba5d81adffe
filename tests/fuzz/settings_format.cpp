// The user settings file: the JSON settings format reading outside bytes (a settings file edited
// or damaged by hand), then writing back what it read. A failed read is the only accepted outcome
// besides success.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "settings/json_settings_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto map = ketro::readJsonSettings(bytes)) {
        static_cast<void>(ketro::writeJsonSettings(*map));
    }
    return 0;
}
