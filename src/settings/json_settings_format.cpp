#include "settings/json_settings_format.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <limits>
#include <mutex>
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

nlohmann::json jsonFromVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<StoredJsonValue>()) {
        const QByteArray& text = value.value<StoredJsonValue>().json;
        nlohmann::json parsed =
            nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
        // Only text this reader made is held; should it not parse, it is kept as a text.
        if (parsed.is_discarded()) {
            return std::string(text.constData(), static_cast<std::size_t>(text.size()));
        }
        return parsed;
    }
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

}  // namespace

bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map) {
    map.clear();
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    const nlohmann::json document =
        nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return false;
    }
    for (const auto& [key, value] : document.items()) {
        map.insert(fromUtf8(key), variantFromJson(value));
    }
    return true;
}

bool isReadableJsonSettings(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    const nlohmann::json document =
        nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    return document.is_object();
}

bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    try {
        nlohmann::json document = nlohmann::json::object();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            document[utf8(it.key())] = jsonFromVariant(it.value());
        }
        const std::string text =
            document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        return device.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    } catch (...) {
        return false;
    }
}

QSettings::Format jsonSettingsFormat() {
    static QSettings::Format format = QSettings::InvalidFormat;
    static std::once_flag once;
    std::call_once(once, [] {
        format = QSettings::registerFormat(QStringLiteral("json"), &readJsonSettings, &writeJsonSettings,
                                           Qt::CaseSensitive);
    });
    return format;
}

}  // namespace ketro
