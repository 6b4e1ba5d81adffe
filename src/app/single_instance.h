#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ketro {

/// Keeps one application process per user session through the session bus: the first process owns
/// the well-known name "com.ketro.convert"; a later launch asks it for a new window instead of
/// starting a second process, so two processes never overwrite each other's presets and settings.
/// Without a session bus every launch runs on its own. GUI thread.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.ketro.convert.Application")

  public:
    static constexpr const char* kServiceName = "com.ketro.convert";
    static constexpr const char* kObjectPath = "/com/ketro/convert/Application";
    static constexpr const char* kInterface = "com.ketro.convert.Application";

    enum class Claim {
        /// This process owns the name and serves the session.
        primary,
        /// Another process owns the name and has been asked for a new window: exit now.
        forwarded,
        /// No session bus, or the owner did not answer: run on our own.
        standalone,
    };

    explicit SingleInstance(QDBusConnection connection, QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Claims the name, or forwards to its owner (waiting at most `timeoutMs` for the answer),
    /// asking it for a new window with the files and folders `locations` (absolute paths; none:
    /// an empty window).
    [[nodiscard]] Claim claim(int timeoutMs = 5000, const QStringList& locations = {});

  public slots:
    /// Called over the bus by a later launch given no files.
    Q_SCRIPTABLE void NewWindow();
    /// Called over the bus by a later launch given files or folders (absolute paths).
    Q_SCRIPTABLE void OpenFiles(const QStringList& locations);

  signals:
    /// A later launch asks for a new window with `locations` (may be empty).
    void newWindowRequested(const QStringList& locations);

  private:
    QDBusConnection connection_;
    bool ownsName_ = false;
};

}  // namespace ketro
