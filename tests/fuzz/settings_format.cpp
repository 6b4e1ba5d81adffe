// The user settings file: the JSON settings format reading outside bytes (a settings file edited
// or damaged by hand), then writing back what it read. A failed read is the only accepted outcome
// besides success.
#include <QBuffer>
#include <QByteArray>
#include <QSettings>

#include <cstddef>
#include <cstdint>

#include "settings/json_settings_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer in(&bytes);
    if (!in.open(QIODevice::ReadOnly)) {
        return 0;
    }
    QSettings::SettingsMap map;
    if (!ketro::readJsonSettings(in, map)) {
        return 0;
    }
    QByteArray written;
    QBuffer out(&written);
    if (out.open(QIODevice::WriteOnly)) {
        static_cast<void>(ketro::writeJsonSettings(out, map));
    }
    return 0;
}
