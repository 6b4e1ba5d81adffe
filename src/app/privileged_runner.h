#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ketro {

/// How a command run with administrator rights ended.
enum class PrivilegedOutcome {
    succeeded,    ///< it ran and exited with status 0
    unavailable,  ///< the program that asks for administrator rights could not be started
    dismissed,    ///< the user dismissed the request for administrator rights
    refused,      ///< the rights were not granted: not authorised, or no authentication agent to ask
    failed,       ///< it ran and exited with another status, or ended abnormally
};

/// Runs programs with administrator rights, asynchronously: `program` is an absolute path and
/// `arguments` an argument vector; no shell sees either. Emits `finished` exactly once per start().
/// A start may come while an earlier command still waits (for a password, say); each runs on its
/// own.
class PrivilegedRunner : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    /// Starts the program; returns at once.
    virtual void start(const QString& program, const QStringList& arguments) = 0;

  signals:
    void finished(ketro::PrivilegedOutcome outcome);
};

/// pkexec (polkit), one process per command. Without an authentication agent pkexec refuses at once,
/// so a session without one (a virtual display, a bare window manager) gets a refusal instead of a
/// hang. Its input is the null device, so it never falls back to asking on a terminal. Commands still
/// running when the runner ends are ended with it. pkexec's own statuses tell the outcomes apart: 126
/// when the user dismissed its dialog, 127 when it was not authorised or found no agent; any other
/// status is the command's.
class PkexecRunner final : public PrivilegedRunner {
    Q_OBJECT

  public:
    static constexpr const char* kPkexec = "/usr/bin/pkexec";
    static constexpr int kDismissedStatus = 126;
    static constexpr int kRefusedStatus = 127;

    /// `pkexec` is the program to run the commands through (kPkexec, or a stand-in in tests).
    explicit PkexecRunner(QString pkexec = QString::fromLatin1(kPkexec), QObject* parent = nullptr);
    void start(const QString& program, const QStringList& arguments) override;

  private:
    QString pkexec_;
};

}  // namespace ketro

Q_DECLARE_METATYPE(ketro::PrivilegedOutcome)
