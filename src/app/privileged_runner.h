#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ketro {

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
    /// The program ran and exited with status 0 (`succeeded`), or it failed, was refused or could not
    /// be started.
    void finished(bool succeeded);
};

/// pkexec (polkit), one process per command. Without an authentication agent pkexec refuses at once,
/// so a session without one (a virtual display, a bare window manager) gets a failure instead of a
/// hang. Its input is the null device, so it never falls back to asking on a terminal. Commands still
/// running when the runner ends are ended with it.
class PkexecRunner final : public PrivilegedRunner {
    Q_OBJECT

  public:
    static constexpr const char* kPkexec = "/usr/bin/pkexec";
    using PrivilegedRunner::PrivilegedRunner;
    void start(const QString& program, const QStringList& arguments) override;
};

}  // namespace ketro
