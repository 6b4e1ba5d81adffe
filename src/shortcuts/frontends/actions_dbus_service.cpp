#include "shortcuts/frontends/actions_dbus_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QThreadPool>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "processing/conversion_pipeline.h"
#include "shortcuts/action_file_run.h"
#include "shortcuts/conversion_action.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kFailed = "com.ketro.convert.Actions.Error.Failed";

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The choices of a list in its order: "choices" with the raw values a caller passes back,
/// "choiceTitles" with the display names the summaries show.
template <typename E>
void insertChoices(QVariantMap& entry) {
    QStringList values;
    QStringList titles;
    for (const auto& choice : EnumTable<E>::cases) {
        values << qs(choice.raw);
        titles << qs(choice.display);
    }
    entry.insert(QStringLiteral("choices"), values);
    entry.insert(QStringLiteral("choiceTitles"), titles);
}

/// The images parameter every action takes first; it has no default (absent), and only
/// "Convert Images" describes it.
QVariantMap imagesEntry(ConversionAction action) {
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), QStringLiteral("images"));
    entry.insert(QStringLiteral("title"), qs(kImagesParameterTitle));
    entry.insert(QStringLiteral("description"),
                 action == ConversionAction::convertImages ? qs(kConvertImagesImagesDescription) : QString());
    return entry;
}

QVariantMap parameterEntry(const ActionParameterInfo& info) {
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), qs(parameterKey(info.parameter)));
    entry.insert(QStringLiteral("title"), qs(info.title));
    entry.insert(QStringLiteral("description"), qs(info.description));
    if (const auto* format = std::get_if<ConvertFormatAppEnum>(&info.defaultValue)) {
        entry.insert(QStringLiteral("default"), qs(rawValue(*format)));
        insertChoices<ConvertFormatAppEnum>(entry);
    } else if (const auto* preset = std::get_if<PresetAppEnum>(&info.defaultValue)) {
        entry.insert(QStringLiteral("default"), qs(rawValue(*preset)));
        insertChoices<PresetAppEnum>(entry);
    } else {
        entry.insert(QStringLiteral("default"),
                     QVariant::fromValue(static_cast<qlonglong>(std::get<std::int64_t>(info.defaultValue))));
    }
    return entry;
}

/// A whole number of any D-Bus integer type; none for anything else.
std::optional<std::int64_t> integerValue(const QVariant& value) {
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
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QString& name = it.key();
        std::optional<ActionParameter> parameter;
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

fs::path toPath(const QString& text) {
    return fs::path(text.toStdString());
}

}  // namespace

ActionsDBusService::ActionsDBusService(ConversionPipeline& pipeline, QObject* parent)
    : QObject(parent), pipeline_(pipeline) {}

QList<QVariantMap> ActionsDBusService::ListActions() {
    QList<QVariantMap> list;
    for (const ConversionActionInfo& info : conversionActions()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), qs(info.id));
        entry.insert(QStringLiteral("title"), qs(info.title));
        entry.insert(QStringLiteral("shortTitle"), qs(info.shortTitle));
        entry.insert(QStringLiteral("phrase"), qs(spokenPhrase(info)));
        entry.insert(QStringLiteral("symbol"), qs(info.symbol));
        entry.insert(QStringLiteral("icon"), qs(info.iconName));
        entry.insert(QStringLiteral("summary"), qs(info.summary));
        QStringList listed;
        for (const ActionParameter parameter : info.listedBelow) {
            listed << qs(parameterKey(parameter));
        }
        entry.insert(QStringLiteral("listedBelow"), listed);
        QList<QVariantMap> parameters{imagesEntry(info.action)};
        for (const ActionParameterInfo& parameter : info.parameters) {
            parameters << parameterEntry(parameter);
        }
        entry.insert(QStringLiteral("parameters"), QVariant::fromValue(parameters));
        list << entry;
    }
    return list;
}

QStringList ActionsDBusService::Perform(const QString& action, const QVariantMap& parameters,
                                        const QStringList& inputs, const QString& outputDir,
                                        QString& dialog) {
    const auto chosen = actionForId(action.toStdString());
    if (!chosen) {
        sendErrorReply(kInvalidArgs, QStringLiteral("Unknown action \"%1\".").arg(action));
        return {};
    }
    ActionParameterValues values = defaultParameterValues(*chosen);
    if (auto refused = readParameters(*chosen, parameters, values)) {
        sendErrorReply(kInvalidArgs, *refused);
        return {};
    }
    std::vector<fs::path> files;
    for (const QString& input : inputs) {
        files.push_back(toPath(input));
        if (!files.back().is_absolute()) {
            sendErrorReply(kInvalidArgs, QStringLiteral("The input path \"%1\" is not absolute.").arg(input));
            return {};
        }
    }
    std::optional<fs::path> outputFolder;
    if (!outputDir.isEmpty()) {
        outputFolder = toPath(outputDir);
        if (!outputFolder->is_absolute()) {
            sendErrorReply(kInvalidArgs,
                           QStringLiteral("The output folder \"%1\" is not absolute.").arg(outputDir));
            return {};
        }
    }

    // The conversion runs on a worker; the reply is sent from there (a connection may be used
    // from any thread). Nothing may throw out of the worker.
    setDelayedReply(true);
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    ConversionPipeline& pipeline = pipeline_;
    const ConversionAction actionToRun = *chosen;
    QThreadPool::globalInstance()->start([request, bus, &pipeline, actionToRun, values, files,
                                          outputFolder]() mutable {
        QDBusMessage reply;
        try {
            const ActionFileRunResult result =
                performActionOnFiles(actionToRun, values, files, outputFolder, pipeline);
            if (result.error) {
                reply = request.createErrorReply(QString::fromLatin1(kFailed),
                                                 QString::fromStdString(result.error->message));
            } else {
                QStringList written;
                for (const fs::path& path : result.written) {
                    written << QString::fromStdString(path.string());
                }
                reply = request.createReply(QVariantList{written, QString::fromStdString(result.dialog)});
            }
        } catch (const std::exception& error) {
            reply = request.createErrorReply(QString::fromLatin1(kFailed), QString::fromUtf8(error.what()));
        }
        bus.send(reply);
    });
    dialog.clear();
    return {};
}

void registerActionsDBusTypes() {
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

int runActionsDBusService(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    registerActionsDBusTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("ketroconvert: no D-Bus session bus to serve the actions on\n", stderr);
        return 1;
    }
    ConversionPipeline pipeline(1);
    ActionsDBusService service(pipeline);
    if (!bus.registerObject(QString::fromLatin1(kActionsObjectPath), &service,
                            QDBusConnection::ExportScriptableSlots)) {
        std::fputs("ketroconvert: could not export the actions object on the session bus\n", stderr);
        return 1;
    }
    if (!bus.registerService(QString::fromLatin1(kActionsServiceName))) {
        std::fputs(("ketroconvert: the bus name " + std::string(kActionsServiceName) +
                    " is taken: " + bus.lastError().message().toStdString() + "\n")
                       .c_str(),
                   stderr);
        return 1;
    }
    // An activated service ends with its bus: quit when the connection is lost. QtDBus takes the
    // receiving slot only by name here.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), &application,
                SLOT(quit()));
    const int status = QCoreApplication::exec();
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

}  // namespace ketro
