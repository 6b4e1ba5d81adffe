#include "settings/json_settings_format.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace ketro {
namespace {

constexpr const char* kBytesMember = "bytes";

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The QVariant of one JSON member, or an invalid QVariant when the member has no kind we read.
QVariant typedVariantFromJson(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return QVariant(value.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return QVariant(static_cast<qint64>(value.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                return {};
            }
            return QVariant(static_cast<qint64>(number));
        }
        case nlohmann::json::value_t::number_float:
            return QVariant(value.get<double>());
        case nlohmann::json::value_t::string:
            return QVariant(fromUtf8(value.get_ref<const std::string&>()));
        case nlohmann::json::value_t::array: {
            QStringList list;
            for (const auto& element : value) {
                if (!element.is_string()) {
                    return {};
                }
                list.append(fromUtf8(element.get_ref<const std::string&>()));
            }
            return QVariant(list);
        }
        case nlohmann::json::value_t::object: {
            if (value.size() != 1 || !value.contains(kBytesMember) || !value[kBytesMember].is_string()) {
                return {};
            }
            const std::string& text = value[kBytesMember].get_ref<const std::string&>();
            const auto decoded =
                QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                return {};
            }
            return QVariant(*decoded);
        }
        default:
            return {};
    }
}

/// The typed QVariant of one member, else its JSON text kept as it stands.
QVariant variantFromJson(const nlohmann::json& value) {
    QVariant typed = typedVariantFromJson(value);
    if (typed.isValid()) {
        return typed;
    }
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QVariant::fromValue(StoredJsonValue{QByteArray(text.data(), static_cast<qsizetype>(text.size()))});
}

/// The JSON of a value of one of the kinds the getters read (anything else by its text form).
nlohmann::json jsonFromVariant(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return static_cast<std::uint64_t>(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QStringList: {
            nlohmann::json list = nlohmann::json::array();
            for (const QString& text : value.toStringList()) {
                list.push_back(utf8(text));
            }
            return list;
        }
        case QMetaType::QByteArray: {
            const QByteArray encoded = value.toByteArray().toBase64();
            nlohmann::json object = nlohmann::json::object();
            object[kBytesMember] = std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
            return object;
        }
        default:
            return utf8(value.toString());
    }
}

/// Whether no array or object in `bytes` lies deeper than `limit` levels. Exact for JSON text; for
/// other text it may count wrongly, which the parser then rejects anyway. Linear, no recursion.
bool nestsWithin(const QByteArray& bytes, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

/// One member's value as the file holds it, indented for its place inside the top-level object.
std::string memberText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<StoredJsonValue>()) {
        const QByteArray& text = value.value<StoredJsonValue>().json;
        // Written back as it was read: compact, without a round through a document. Only a caller's
        // own value can fail the check; it is kept as a text.
        if (nestsWithin(text, kMaxSettingsNesting - 1) &&
            nlohmann::json::accept(text.constBegin(), text.constEnd())) {
            return text.toStdString();
        }
        return nlohmann::json(text.toStdString())
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::string text = jsonFromVariant(value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // JSON text holds no raw line breaks inside strings, so every one is a break between lines.
    std::string indented;
    indented.reserve(text.size());
    for (const char c : text) {
        indented += c;
        if (c == '\n') {
            indented += "  ";
        }
    }
    return indented;
}

}  // namespace

std::optional<QVariantMap> readJsonSettings(const QByteArray& bytes) {
    QVariantMap map;
    if (isBlankJsonSettings(bytes)) {
        return map;
    }
    if (!nestsWithin(bytes, kMaxSettingsNesting)) {
        return std::nullopt;
    }
    const nlohmann::json document =
        nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    for (const auto& [key, value] : document.items()) {
        map.insert(fromUtf8(key), variantFromJson(value));
    }
    return map;
}

bool isBlankJsonSettings(const QByteArray& bytes) {
    return bytes.trimmed().isEmpty();
}

QByteArray writeJsonSettings(const QVariantMap& map) {
    if (map.isEmpty()) {
        return QByteArrayLiteral("{}\n");
    }
    std::string text = "{";
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        text += it == map.constBegin() ? "\n  " : ",\n  ";
        text += nlohmann::json(utf8(it.key())).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += ": ";
        text += memberText(it.value());
    }
    text += "\n}\n";
    return QByteArray::fromStdString(text);
}

}  // namespace ketro
