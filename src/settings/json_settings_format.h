#pragma once

#include <QIODevice>
#include <QSettings>

namespace ketro {

/// The QSettings file format of this program's settings file: one JSON object whose members are the
/// keys. Values keep their kinds: a bool is a JSON true/false, an integer a JSON integer, a floating
/// number a JSON number with a fraction, a text a JSON string, a text list a JSON array of strings
/// and bytes an object {"bytes": "<Base64>"}.
///
/// Registered with QSettings::registerFormat once, on first use. Any thread.
[[nodiscard]] QSettings::Format jsonSettingsFormat();

/// Reads the JSON object from `device` into `map`. A member whose value has none of the kinds above
/// (null, a nested object, a mixed array) is left out, so the reader of that key gets its default.
/// Returns false, leaving `map` empty, when the text is not a JSON object. Never throws.
bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map);

/// Writes `map` as one JSON object, keys sorted. Values of any other kind than those above are
/// written by their text form. Returns false when the device refuses the bytes. Never throws.
bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace ketro
