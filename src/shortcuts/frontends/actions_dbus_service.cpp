#include "shortcuts/frontends/actions_dbus_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/interrupt_signals.h"
#include "platform/open_file_limit.h"
#include "processing/conversion_pipeline.h"
#include "processing/descriptor_budget.h"
#include "shortcuts/action_file_run.h"
#include "shortcuts/conversion_action.h"
#include "shortcuts/frontends/perform_request.h"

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

}  // namespace

ActionsDBusService::ActionsDBusService(ConversionPipeline& pipeline, DescriptorBudget& descriptors,
                                       StopCheck shouldStop, QObject* parent)
    : QObject(parent), pipeline_(pipeline), descriptors_(descriptors), shouldStop_(std::move(shouldStop)) {}

QList<QVariantMap> ActionsDBusService::ListActions() {
    emit used();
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
    emit used();
    PerformRequestRead read = readPerformRequest(action, parameters, inputs, outputDir);
    if (!read.request) {
        sendErrorReply(kInvalidArgs, read.error);
        return {};
    }
    const ConversionAction actionToRun = read.request->action;
    const ActionParameterValues values = read.request->values;
    const std::vector<fs::path> files = std::move(read.request->files);
    const std::optional<fs::path> outputFolder = std::move(read.request->outputFolder);

    // The conversion runs on a worker; the reply is sent from there (a connection may be used
    // from any thread). Nothing may throw out of the worker.
    setDelayedReply(true);
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    ConversionPipeline& pipeline = pipeline_;
    DescriptorBudget& descriptors = descriptors_;
    ++runsInFlight_;
    // The service outlives its runs (runActionsDBusService waits for them before it goes).
    QThreadPool::globalInstance()->start([this, request, bus, &pipeline, &descriptors, actionToRun, values,
                                          files, outputFolder, shouldStop = shouldStop_]() mutable {
        QDBusMessage reply;
        try {
            const ActionFileRunResult result = performActionOnFiles(actionToRun, values, files, outputFolder,
                                                                    pipeline, shouldStop, {}, &descriptors);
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
        QMetaObject::invokeMethod(
            this,
            [this] {
                --runsInFlight_;
                emit used();
            },
            Qt::QueuedConnection);
    });
    dialog.clear();
    return {};
}

std::chrono::seconds actionsServiceIdleTime() {
    constexpr std::chrono::seconds kDefault{30};
    const char* text = std::getenv("KETRO_ACTIONS_IDLE_SECONDS");
    if (text == nullptr) {
        return kDefault;
    }
    const std::string_view value(text);
    int seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 86400) {
        return kDefault;
    }
    return std::chrono::seconds(seconds);
}

void registerActionsDBusTypes() {
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

int runActionsDBusService(int argc, char* argv[]) {
    // The runs' waiting results may hold many open files (see performActionOnFiles).
    raiseOpenFileLimit();
    // Before any thread exists (the bus connection and the workers start theirs later), so that
    // every thread leaves the signals to the watcher. A signal cancels the runs and ends the loop.
    std::atomic<bool> stop{false};
    const InterruptSignals interrupts(stop, [] {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    QCoreApplication application(argc, argv);
    registerActionsDBusTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("ketroconvert: no D-Bus session bus to serve the actions on\n", stderr);
        return 1;
    }
    ConversionPipeline pipeline(1);
    // Counted once the limit is raised, before the runs open anything.
    DescriptorBudget descriptors = DescriptorBudget::ofSpare(spareFileDescriptors());
    ActionsDBusService service(pipeline, descriptors, [&stop] { return stop.load(); });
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
    // Idle (no call, no run in flight) for the idle time, the service gives its name back, so that
    // the next call starts a new one, and ends once it has answered what reached it before that.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(actionsServiceIdleTime());
    bool leaving = false;
    const auto quitWhenAnswered = [&leaving, &service] {
        if (leaving && service.runsInFlight() == 0) {
            QCoreApplication::quit();
        }
    };
    QObject::connect(&service, &ActionsDBusService::used, &application, [&] {
        if (leaving) {
            QMetaObject::invokeMethod(&application, quitWhenAnswered, Qt::QueuedConnection);
        } else if (service.runsInFlight() == 0) {
            idle.start();
        } else {
            idle.stop();
        }
    });
    QObject::connect(&idle, &QTimer::timeout, &application, [&] {
        if (service.runsInFlight() > 0) {
            return;  // the run's answer starts the wait again
        }
        static_cast<void>(bus.unregisterService(QString::fromLatin1(kActionsServiceName)));
        leaving = true;
        // After the calls that came before the name went back: they are queued ahead of this.
        QMetaObject::invokeMethod(&application, quitWhenAnswered, Qt::QueuedConnection);
    });
    idle.start();
    // A signal that came before the loop started has set the flag only.
    const int status = stop.load() ? 0 : QCoreApplication::exec();
    // The runs in progress see the stop, remove what they wrote and send their answers.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

}  // namespace ketro
