#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVariantMap>
#include <optional>

namespace ketro {

/// A member whose value has none of the kinds below (null, a nested object, a mixed array, "bytes"
/// that are not Base64), kept as its compact JSON text: no typed getter reads it, and writing the
/// file again writes that text back as it stands, so a value this version cannot read is never lost
/// and never grows.
struct StoredJsonValue {
    QByteArray json;

    friend bool operator==(const StoredJsonValue&, const StoredJsonValue&) = default;
};

/// The deepest nesting of arrays and objects a settings file may have, the top-level object
/// included. Deeper files are not read: nothing the program stores comes near it, and it bounds the
/// recursion of writing a kept member back.
inline constexpr int kMaxSettingsNesting = 1024;

/// The text of this program's settings file: one JSON object whose members are the keys. Values
/// keep their kinds: a bool is a JSON true/false, an integer a JSON integer, a floating number a JSON
/// number with a fraction, a text a JSON string, a text list a JSON array of strings and bytes an
/// object {"bytes": "<Base64>"}.
///
/// Reads `bytes` into the members' values. A member whose value has none of the kinds above is held
/// as a StoredJsonValue, so the typed reader of that key gets its default. Empty text (or white
/// space only) is an empty object. None when the text is not a JSON object or nests deeper than
/// kMaxSettingsNesting. Any thread; never throws except std::bad_alloc.
[[nodiscard]] std::optional<QVariantMap> readJsonSettings(const QByteArray& bytes);

/// Whether `bytes` are empty or white space only: a file that holds no settings at all.
[[nodiscard]] bool isBlankJsonSettings(const QByteArray& bytes);

/// Writes `map` as one JSON object, keys sorted, one member per line. A StoredJsonValue is written as
/// its text (a text that is not JSON within the nesting limit, which only a caller's own value can
/// be, is written as a JSON string); values of any other kind than those above are written by their
/// text form. Any thread; never throws except std::bad_alloc.
[[nodiscard]] QByteArray writeJsonSettings(const QVariantMap& map);

}  // namespace ketro

Q_DECLARE_METATYPE(ketro::StoredJsonValue)
