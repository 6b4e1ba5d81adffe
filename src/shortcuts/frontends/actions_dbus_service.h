#pragma once

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>

#include "processing/file_conversion.h"

namespace ketro {

class ConversionPipeline;
class DescriptorBudget;

/// The well-known bus name, the object path and the interface of the actions service.
inline constexpr const char* kActionsServiceName = "com.ketro.convert.Actions";
inline constexpr const char* kActionsObjectPath = "/com/ketro/convert/Actions";

/// The actions on the D-Bus session bus, interface com.ketro.convert.Actions:
///
/// - ListActions() -> aa{sv}: the catalogue in order; each entry has "id", "title", "shortTitle",
///   "phrase", "symbol", "icon", "summary", "listedBelow" (as) and "parameters" (aa{sv}, in the
///   action's order, "images" first: "name", "title", "description", "default" (none for the
///   images) and, for a choice, "choices" with the raw values and "choiceTitles" with the display
///   names, in the list's order).
/// - Perform(s action, a{sv} parameters, as inputs, s outputDir) -> (as written, s dialog):
///   runs the action on the files at the absolute paths `inputs` (results next to each input when
///   `outputDir` is empty, else in that absolute folder). Parameters are keyed by name ("format"
///   and "preset" as raw-value strings, "quality", "dpi" and "width" as integers); missing ones
///   take the action's defaults. Errors: org.freedesktop.DBus.Error.InvalidArgs for an unknown
///   action, a parameter the action does not take, a wrong value or a relative path;
///   com.ketro.convert.Actions.Error.Failed with the runner's message when the run fails.
///
/// Perform runs on a worker thread and answers with a delayed reply, so the service keeps
/// answering while it converts. The runs share `pipeline` and the open files of `descriptors`, the
/// process's descriptor budget: runs asked for together never together hold more. `shouldStop` (any thread)
/// cancels the runs: a run asked to stop removes what it wrote and fails with the cancellation. Lives on the
/// thread of the Qt event loop.
class ActionsDBusService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.ketro.convert.Actions")

  public:
    ActionsDBusService(ConversionPipeline& pipeline, DescriptorBudget& descriptors, StopCheck shouldStop = {},
                       QObject* parent = nullptr);

    /// The Perform runs not answered yet. Thread of the Qt event loop.
    [[nodiscard]] int runsInFlight() const noexcept { return runsInFlight_; }

  signals:
    /// A call came in or a run has been answered (runsInFlight() is then up to date).
    void used();

  public slots:
    Q_SCRIPTABLE QList<QVariantMap> ListActions();
    Q_SCRIPTABLE QStringList Perform(const QString& action, const QVariantMap& parameters,
                                     const QStringList& inputs, const QString& outputDir, QString& dialog);

  private:
    ConversionPipeline& pipeline_;
    DescriptorBudget& descriptors_;
    StopCheck shouldStop_;
    int runsInFlight_ = 0;
};

/// How long the service started by runActionsDBusService waits, with no call coming and no run in
/// flight, before it ends: the environment variable KETRO_ACTIONS_IDLE_SECONDS when it holds a
/// whole number from 1 to 86400, else 30 seconds.
[[nodiscard]] std::chrono::seconds actionsServiceIdleTime();

/// Registers the D-Bus types the service uses. Call once before exporting or calling it.
void registerActionsDBusTypes();

/// Serves the actions on the session bus under kActionsServiceName until the bus goes away,
/// SIGINT, SIGTERM or SIGHUP arrives, or it has been idle for actionsServiceIdleTime(): a signal
/// cancels the runs in progress, which remove what they wrote and answer with the cancellation, and
/// the service then exits with 0. Idle, it gives the name back first, answers the calls that reached
/// it before that (waiting for the runs they start), and exits with 0; the next call to the name
/// starts the service again by D-Bus activation. Returns 1 with a
/// message on standard error when there is no session bus or the name is taken.
[[nodiscard]] int runActionsDBusService(int argc, char* argv[]);

}  // namespace ketro
