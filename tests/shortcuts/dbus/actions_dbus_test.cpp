// The actions service over a private session bus: started by D-Bus activation, never by the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusReply>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shortcuts/conversion_action.h"
#include "shortcuts/frontends/actions_dbus_service.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Fixture for every test here: one QCoreApplication for the whole suite, a blocking call helper,
// and a fresh scratch folder per test that holds the generated inputs and any output folder.
class ActionsOverDBus : public ::testing::Test {
  protected:
    // Runs once before the suite's tests; the statics keep argc, argv and the application alive
    // for the whole process, because QCoreApplication holds on to argc and argv and Qt's D-Bus
    // support needs an application object.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "shortcut_dbus_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        registerActionsDBusTypes();
    }

    // Sends one method call on the actions interface and blocks for its answer, with a 240-second
    // timeout in milliseconds; if the name has no owner yet, the call itself triggers activation.
    // Errors come back as an ErrorMessage rather than a failure here, so callers check type().
    QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kActionsServiceName, kActionsObjectPath, QStringLiteral("com.ketro.convert.Actions"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 240'000);
    }

    // Draws a gradient picture of the given size, such as "40x30", with ImageMagick's convert,
    // which picks the format from the file's extension. The path is single-quoted so spaces
    // survive the shell. A failed command is a non-fatal expectation, so the path is returned
    // either way.
    QString picture(const std::string& name, const std::string& size) {
        const fs::path path = scratch / name;
        const std::string command = "convert -size " + size + " gradient:orange-navy '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return QString::fromStdString(path.string());
    }

    // Each test gets its own folder, so file names such as "out" can repeat across tests.
    ScratchFolder scratch;
};

TEST_F(ActionsOverDBus, ListActionsGivesTheCatalogueWithParameters) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const QDBusMessage reply = call(QStringLiteral("ListActions"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The first reply argument is a list of maps, one per action, expected in the same order as
    // conversionActions().
    const auto actions = qdbus_cast<QList<QVariantMap>>(reply.arguments().at(0));
    ASSERT_EQ(actions.size(), 8);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const ConversionActionInfo& info = conversionActions()[static_cast<std::size_t>(i)];
        EXPECT_EQ(actions[i].value(QStringLiteral("id")).toString().toStdString(), info.id);
        EXPECT_EQ(actions[i].value(QStringLiteral("phrase")).toString().toStdString(), spokenPhrase(info));
        // The parameters shown under the sentence, in the catalogue's order.
        std::string listedBelow;
        // Builds the expected comma-joined keys with no leading comma, e.g. keys a and b give
        // "a,b", to compare with the joined listedBelow list.
        for (const ActionParameter parameter : info.listedBelow) {
            listedBelow += (listedBelow.empty() ? "" : ",") + std::string(parameterKey(parameter));
        }
        EXPECT_EQ(actions[i]
                      .value(QStringLiteral("listedBelow"))
                      .toStringList()
                      .join(QLatin1Char(','))
                      .toStdString(),
                  listedBelow)
            << info.id;
    }
    // The nested parameters list arrives as a QDBusArgument, not a plain list, so it needs its own
    // qdbus_cast.
    const auto parametersOf = [&](qsizetype action) {
        return qdbus_cast<QList<QVariantMap>>(
            actions[action].value(QStringLiteral("parameters")).value<QDBusArgument>());
    };
    // A missing key yields an empty QString, which is what the description check on the second
    // action relies on.
    const auto text = [](const QVariantMap& entry, const char* key) {
        return entry.value(QString::fromLatin1(key)).toString();
    };
    // A list of texts in its order, joined with commas.
    const auto list = [](const QVariantMap& entry, const char* key) {
        return entry.value(QString::fromLatin1(key)).toStringList().join(QLatin1Char(',')).toStdString();
    };
    // Action 0 is the one whose images parameter carries a description and whose format, quality
    // and DPI parameters follow.
    const auto parameters = parametersOf(0);
    ASSERT_EQ(parameters.size(), 4);
    EXPECT_EQ(text(parameters[0], "name"), QStringLiteral("images"));
    EXPECT_EQ(text(parameters[0], "title"), QStringLiteral("Images"));
    EXPECT_EQ(text(parameters[0], "description"), QStringLiteral("Images or RAW files to convert"));
    // The images parameter has no default at all: the key is absent, not just empty.
    EXPECT_FALSE(parameters[0].contains(QStringLiteral("default")));
    EXPECT_EQ(text(parameters[1], "name"), QStringLiteral("format"));
    EXPECT_EQ(text(parameters[1], "default"), QStringLiteral("jpeg"));
    EXPECT_EQ(list(parameters[1], "choices"), "jpeg,png,heic,webp,avif,tiff8,tiff16");
    EXPECT_EQ(list(parameters[1], "choiceTitles"), "JPEG,PNG,HEIC,WebP,AVIF,TIFF 8-bit,TIFF 16-bit");
    // The quality default travels as a number, read back with toLongLong.
    EXPECT_EQ(parameters[2].value(QStringLiteral("default")).toLongLong(), 85);
    EXPECT_EQ(text(parameters[3], "title"), QStringLiteral("DPI"));

    // Every other action's images parameter comes first too, without a description.
    const auto preset = parametersOf(1);
    ASSERT_EQ(preset.size(), 2);
    EXPECT_EQ(text(preset[0], "name"), QStringLiteral("images"));
    EXPECT_EQ(text(preset[0], "title"), QStringLiteral("Images"));
    EXPECT_EQ(text(preset[0], "description"), QString());
    EXPECT_EQ(text(preset[1], "default"), QStringLiteral("for_web"));
    EXPECT_EQ(list(preset[1], "choices"), "for_web,best_quality,save_space");
    EXPECT_EQ(list(preset[1], "choiceTitles"), "For Web,Best Quality,Save Space");
    // Action 2 takes only the images, so its list has a single entry.
    const auto webp = parametersOf(2);
    ASSERT_EQ(webp.size(), 1);
    EXPECT_EQ(text(webp[0], "name"), QStringLiteral("images"));
}

TEST_F(ActionsOverDBus, PerformConvertsTwoFilesIntoTheOutputFolder) {
    const fs::path out = scratch / "out";
    // Two different input formats, so the reply shows both renamed to the chosen format: b.jpg
    // becomes b.png.
    const QStringList inputs{picture("a.png", "40x30"), picture("b.jpg", "20x10")};
    QVariantMap parameters;
    parameters.insert(QStringLiteral("format"), QStringLiteral("png"));
    parameters.insert(QStringLiteral("quality"), 0);
    const QDBusMessage reply =
        call(QStringLiteral("Perform"),
             {QStringLiteral("convert-images"), parameters, inputs, QString::fromStdString(out.string())});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // A successful Perform answers with exactly two values: the written paths, in input order, and
    // a summary sentence.
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(0).toStringList(),
              (QStringList{QString::fromStdString((out / "a.png").string()),
                           QString::fromStdString((out / "b.png").string())}));
    EXPECT_EQ(reply.arguments().at(1).toString(), QStringLiteral("Converted 2 images to PNG"));
    // Only the converted files land in the output folder; the inputs stay in the scratch folder
    // above it.
    EXPECT_EQ(ScratchFolder::entriesOf(out), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(ActionsOverDBus, PerformConvertsMoreFilesThanTheOpenFileLimit) {
    // Also registered to run with the soft limit on open files lowered to 64, which the service
    // inherits from the bus.
    const QString source = picture("p0.png", "16x12");
    QStringList inputs{source};
    // Ninety-nine copies of one picture make 100 inputs, more than the lowered limit of 64, so all
    // files cannot be held open at once.
    for (int i = 1; i < 100; ++i) {
        const fs::path input = scratch / ("p" + std::to_string(i) + ".png");
        // copy_file fails if the target exists, which the fresh scratch folder rules out.
        fs::copy_file(source.toStdString(), input);
        inputs << QString::fromStdString(input.string());
    }
    const fs::path out = scratch / "out";
    const QDBusMessage reply = call(
        QStringLiteral("Perform"),
        {QStringLiteral("convert-to-jpeg"), QVariantMap(), inputs, QString::fromStdString(out.string())});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().at(0).toStringList().size(), 100);
    EXPECT_EQ(reply.arguments().at(1).toString(), QStringLiteral("Converted 100 images to JPEG"));
    EXPECT_EQ(ScratchFolder::entriesOf(out).size(), 100u);
}

TEST_F(ActionsOverDBus, ErrorsComeAsErrorNamesWithMessages) {
    const QString good = picture("good.png", "16x16");
    testing::writeText(scratch / "broken.png", "not a picture");
    const QString broken = QString::fromStdString((scratch / "broken.png").string());
    QVariantMap width;
    width.insert(QStringLiteral("width"), 100);
    QVariantMap textQuality;
    textQuality.insert(QStringLiteral("quality"), QStringLiteral("high"));
    // Each row pairs Perform's four arguments with the error name expected back.
    struct Row {
        QVariantList arguments;
        QString errorName;
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // Rows in turn: an unknown action, a parameter the action does not take, quality given as
    // text, a relative input path, and one input that is not a picture; only the last is a failure
    // of the run rather than of the arguments.
    const std::vector<Row> rows = {
        {{QStringLiteral("no-such-action"), QVariantMap(), QStringList{good}, QString()}, invalid},
        {{QStringLiteral("convert-to-webp"), width, QStringList{good}, QString()}, invalid},
        {{QStringLiteral("convert-images"), textQuality, QStringList{good}, QString()}, invalid},
        {{QStringLiteral("convert-to-webp"), QVariantMap(), QStringList{QStringLiteral("relative.png")},
          QString()},
         invalid},
        {{QStringLiteral("convert-to-webp"), QVariantMap(), QStringList{good, broken}, QString()},
         QStringLiteral("com.ketro.convert.Actions.Error.Failed")},
    };
    // Every row is sent, and none stops the loop, so one mismatch still reports the rest.
    for (const Row& row : rows) {
        const QDBusMessage reply = call(QStringLiteral("Perform"), row.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), row.errorName) << reply.errorMessage().toStdString();
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    // Only the two inputs remain: no row left an output folder or file, not even the last, whose
    // first input was readable.
    EXPECT_EQ(ScratchFolder::entriesOf(scratch.path()), (std::vector<std::string>{"broken.png", "good.png"}));
}

TEST_F(ActionsOverDBus, AStopSignalCancelsAPerformRemovesWhatItWroteAndEndsTheService) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Makes sure the service is running, so the bus can name its process.
    ASSERT_EQ(call(QStringLiteral("ListActions")).type(), QDBusMessage::ReplyMessage);
    // The bus reports the process id of the name's owner, which is the target of the stop signal
    // below.
    const QDBusReply<uint> pid = bus.interface()->servicePid(QString::fromLatin1(kActionsServiceName));
    ASSERT_TRUE(pid.isValid()) << pid.error().message().toStdString();

    const fs::path out = scratch / "out";
    QStringList inputs;
    // Eight 900x700 pictures resized and written as AVIF make a run long enough to be interrupted
    // partway.
    for (int i = 0; i < 8; ++i) {
        inputs << picture("photo" + std::to_string(i) + ".png", "900x700");
    }
    QVariantMap parameters;
    parameters.insert(QStringLiteral("format"), QStringLiteral("avif"));
    parameters.insert(QStringLiteral("width"), 800);
    QDBusMessage message = QDBusMessage::createMethodCall(kActionsServiceName, kActionsObjectPath,
                                                          QStringLiteral("com.ketro.convert.Actions"),
                                                          QStringLiteral("Perform"));
    message.setArguments(
        {QStringLiteral("convert-and-resize"), parameters, inputs, QString::fromStdString(out.string())});
    // Sent without waiting, so the test can watch the disk and signal the service while the run
    // goes on.
    QDBusPendingCall pending = bus.asyncCall(message, 240'000);

    // The run makes the output folder before its first file.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every millisecond, bounded at two minutes, for the output folder to appear, the first
    // sign the run has started writing.
    while (!fs::exists(out) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(fs::exists(out));
    // SIGTERM goes straight to the service's process, not through the bus.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    EXPECT_EQ(reply.errorName().toStdString(), "com.ketro.convert.Actions.Error.Failed");
    EXPECT_EQ(reply.errorMessage().toStdString(), "The conversion was cancelled.");
    // The folder may stay, but every file the cancelled run wrote is gone.
    EXPECT_EQ(ScratchFolder::entriesOf(out), std::vector<std::string>{});

    // The service has ended: its name has no owner any more.
    const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the bus no longer lists the name, for up to a minute.
    while (bus.interface()->isServiceRegistered(QString::fromLatin1(kActionsServiceName)).value() &&
           std::chrono::steady_clock::now() < ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(bus.interface()->isServiceRegistered(QString::fromLatin1(kActionsServiceName)).value());
}

/// Waits, up to `limit`, until `done` holds; returns whether it did.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Registered on its own with the idle time set to one second (KETRO_ACTIONS_IDLE_SECONDS, which
// the service inherits from the bus).
TEST_F(ActionsOverDBus, IdleTheServiceEndsAndTheNextCallStartsItAgain) {
    // Stops at once when the test runs without its one-second idle setting, since all timings
    // below assume it.
    ASSERT_STREQ(std::getenv("KETRO_ACTIONS_IDLE_SECONDS"), "1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(kActionsServiceName);
    // Gives the owner's process id, or nothing while the name is unowned, because servicePid then
    // answers with an error.
    const auto owner = [&]() -> std::optional<uint> {
        const QDBusReply<uint> pid = bus.interface()->servicePid(name);
        return pid.isValid() ? std::optional<uint>(pid.value()) : std::nullopt;
    };
    // Signal 0 only probes the process; ESRCH means it no longer exists, while any other failure,
    // such as EPERM, does not count as gone.
    const auto gone = [](uint pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; };

    // A run that lasts longer than the idle time keeps the service, and its name, until it has
    // been answered.
    QStringList inputs;
    // Six 1600x1200 pictures to AVIF make a run that should outlast the one-second idle time.
    for (int i = 0; i < 6; ++i) {
        inputs << picture("photo" + std::to_string(i) + ".png", "1600x1200");
    }
    ASSERT_EQ(call(QStringLiteral("ListActions")).type(), QDBusMessage::ReplyMessage);
    const std::optional<uint> first = owner();
    ASSERT_TRUE(first);
    QVariantMap parameters;
    parameters.insert(QStringLiteral("format"), QStringLiteral("avif"));
    QDBusMessage message = QDBusMessage::createMethodCall(kActionsServiceName, kActionsObjectPath,
                                                          QStringLiteral("com.ketro.convert.Actions"),
                                                          QStringLiteral("Perform"));
    message.setArguments({QStringLiteral("convert-images"), parameters, inputs,
                          QString::fromStdString((scratch / "out").string())});
    QDBusPendingCall pending = bus.asyncCall(message, 240'000);
    // Looked at while the run goes on, also after more than the idle time.
    const auto runFrom = std::chrono::steady_clock::now();
    bool keptPastTheIdleTime = false;
    bool lostDuringTheRun = false;
    // Samples the owner every 20 ms until the answer arrives or the name changes hands.
    while (!pending.isFinished() && !lostDuringTheRun) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::optional<uint> now = owner();
        // Checked again after sampling, so a sample taken once the answer is in, when the service
        // may already be leaving, is not counted as a loss.
        if (!pending.isFinished()) {
            lostDuringTheRun = now != first;
            // 1500 ms is the one-second idle time plus half a second, so a run counted as kept has
            // outlived idling by a clear margin.
            keptPastTheIdleTime =
                std::chrono::steady_clock::now() - runFrom > std::chrono::milliseconds(1500);
        }
    }
    EXPECT_FALSE(lostDuringTheRun);
    pending.waitForFinished();
    EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage)
        << pending.reply().errorMessage().toStdString();
    EXPECT_TRUE(keptPastTheIdleTime) << "the run ended within the idle time and tested nothing";

    // Then, idle, it gives its name back and ends.
    const auto idleFrom = std::chrono::steady_clock::now();
    // First the name is given up, then the process itself must exit.
    ASSERT_TRUE(waitFor([&] { return !owner(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return gone(*first); }, std::chrono::seconds(60)));
    // Not before the idle time (less what this took to notice the answer).
    EXPECT_GE(std::chrono::steady_clock::now() - idleFrom, std::chrono::milliseconds(250));

    // The next call starts a new service by activation.
    ASSERT_EQ(call(QStringLiteral("ListActions")).type(), QDBusMessage::ReplyMessage);
    const std::optional<uint> second = owner();
    ASSERT_TRUE(second);
    // A different process id shows activation started a fresh service rather than reusing the old
    // one.
    EXPECT_NE(second, first);
    // The new service also ends once idle, so no process outlives the test.
    ASSERT_TRUE(waitFor([&] { return gone(*second); }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace ketro
