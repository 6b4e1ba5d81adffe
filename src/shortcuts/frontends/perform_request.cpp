/*
 * Turns the raw arguments of a D-Bus Perform call into a PerformRequest, or into the text of the
 * first thing refused. readPerformRequest resolves the action id and starts from that action's
 * default values. readParameters then overwrites those defaults by name, and the input paths and
 * the optional output folder are checked for being absolute. Each step returns as soon as it meets
 * an error, so a read carries a request only when its error is empty.
 */
#include "shortcuts/frontends/perform_request.h"

#include <limits>
#include <string_view>

namespace ketro {

namespace fs = std::filesystem;

namespace {

// Built from pointer and length, so the view needs no terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A whole number of any D-Bus integer type; none for anything else.
std::optional<std::int64_t> integerValue(const QVariant& value) {
    // Switching on the exact meta type keeps doubles, booleans and strings out, even where
    // QVariant could convert them. Example: a ULongLong of 2^63 is above the int64 maximum and
    // gives none, while 2^63 - 1 passes unchanged.
    switch (value.metaType().id()) {
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            if (number > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(number);
        }
        default:
            return std::nullopt;
    }
}

/// Reads the parameters over the action's defaults; the error text when one is refused.
std::optional<QString> readParameters(ConversionAction action, const QVariantMap& parameters,
                                      ActionParameterValues& values) {
    // Entries are applied in map order, and the first refusal returns at once, with earlier
    // entries already written into `values`. The caller then drops the whole request.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QString& name = it.key();
        std::optional<ActionParameter> parameter;
        // A name matching none of the action's parameter keys leaves `parameter` empty and is
        // refused just below.
        for (const ActionParameterInfo& info : actionInfo(action).parameters) {
            if (qs(parameterKey(info.parameter)) == name) {
                parameter = info.parameter;
            }
        }
        if (!parameter) {
            return QStringLiteral("The action %1 takes no parameter \"%2\".")
                .arg(qs(actionInfo(action).id), name);
        }
        switch (*parameter) {
            case ActionParameter::format:
            case ActionParameter::preset: {
                // Only a value that is really a string is accepted; numbers are not turned into
                // text.
                if (it.value().metaType().id() != QMetaType::QString) {
                    return QStringLiteral("The parameter \"%1\" must be a string.").arg(name);
                }
                const std::string text = it.value().toString().toStdString();
                if (*parameter == ActionParameter::format) {
                    const auto format = fromRawValue<ConvertFormatAppEnum>(text);
                    if (!format) {
                        return QStringLiteral("Unknown format \"%1\".").arg(it.value().toString());
                    }
                    values.format = *format;
                } else {
                    const auto preset = fromRawValue<PresetAppEnum>(text);
                    if (!preset) {
                        return QStringLiteral("Unknown preset \"%1\".").arg(it.value().toString());
                    }
                    values.preset = *preset;
                }
                break;
            }
            case ActionParameter::quality:
            case ActionParameter::dpi:
            case ActionParameter::width: {
                // The number is stored as given, with no range check here; the conditional picks
                // whether quality, dpi or width receives it.
                const auto number = integerValue(it.value());
                if (!number) {
                    return QStringLiteral("The parameter \"%1\" must be a 64-bit integer.").arg(name);
                }
                (*parameter == ActionParameter::quality ? values.quality
                 : *parameter == ActionParameter::dpi   ? values.dpi
                                                        : values.width) = *number;
                break;
            }
        }
    }
    return std::nullopt;
}

// Goes through toStdString, so the path holds the UTF-8 bytes of the text.
fs::path toPath(const QString& text) {
    return fs::path(text.toStdString());
}

}  // namespace

PerformRequestRead readPerformRequest(const QString& action, const QVariantMap& parameters,
                                      const QStringList& inputs, const QString& outputDir) {
    PerformRequestRead read;
    const auto chosen = actionForId(action.toStdString());
    if (!chosen) {
        read.error = QStringLiteral("Unknown action \"%1\".").arg(action);
        return read;
    }
    PerformRequest request;
    request.action = *chosen;
    // Defaults go in first, so the parameters override only what they name; an empty map leaves
    // the action's defaults unchanged.
    request.values = defaultParameterValues(*chosen);
    if (auto refused = readParameters(*chosen, parameters, request.values)) {
        read.error = *refused;
        return read;
    }
    for (const QString& input : inputs) {
        // The path is pushed before it is checked, but a refusal returns without the request, so
        // no relative path ever leaves this function. Example: "photo.jpg" is refused and named in
        // the error.
        request.files.push_back(toPath(input));
        if (!request.files.back().is_absolute()) {
            read.error = QStringLiteral("The input path \"%1\" is not absolute.").arg(input);
            return read;
        }
    }
    // An empty string means no output folder, so `outputFolder` stays none.
    if (!outputDir.isEmpty()) {
        request.outputFolder = toPath(outputDir);
        if (!request.outputFolder->is_absolute()) {
            read.error = QStringLiteral("The output folder \"%1\" is not absolute.").arg(outputDir);
            return read;
        }
    }
    // Reached only when every check passed; this is the only place `request` is set.
    read.request = std::move(request);
    return read;
}

}  // namespace ketro
