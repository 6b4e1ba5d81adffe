#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMetaType>
#include <QSettings>

namespace ketro {

/// A member whose value has none of the kinds below (null, a nested object, a mixed array, "bytes"
/// that are not Base64), kept as its compact JSON text: no typed getter reads it, and writing the
/// file again writes it back as it was, so a value this version cannot read is never lost.
struct StoredJsonValue {
    QByteArray json;

    friend bool operator==(const StoredJsonValue&, const StoredJsonValue&) = default;
};

/// The QSettings file format of this program's settings file: one JSON object whose members are the
/// keys. Values keep their kinds: a bool is a JSON true/false, an integer a JSON integer, a floating
/// number a JSON number with a fraction, a text a JSON string, a text list a JSON array of strings
/// and bytes an object {"bytes": "<Base64>"}.
///
/// Registered with QSettings::registerFormat once, on first use. Any thread.
[[nodiscard]] QSettings::Format jsonSettingsFormat();

/// Reads the JSON object from `device` into `map`. A member whose value has none of the kinds above
/// is held as a StoredJsonValue, so the typed reader of that key gets its default. Empty text (or
/// white space only) is an empty object. Returns false, leaving `map` empty, when the text is not a
/// JSON object. Never throws.
bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map);

/// Whether `bytes` are a settings file readJsonSettings() reads: empty, white space, or a JSON object.
[[nodiscard]] bool isReadableJsonSettings(const QByteArray& bytes);

/// Writes `map` as one JSON object, keys sorted. A StoredJsonValue is written as its JSON; values of
/// any other kind than those above are written by their text form. Returns false when the device
/// refuses the bytes. Never throws.
bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace ketro

Q_DECLARE_METATYPE(ketro::StoredJsonValue)
