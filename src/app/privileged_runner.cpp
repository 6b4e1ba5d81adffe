/*
 * Runs each command as its own pkexec child process, maps how the process ended to a
 * PrivilegedOutcome and reports it through finished. The runner owns each process object, which is
 * deleted later once it reports its end.
 */
#include "app/privileged_runner.h"

namespace ketro {
namespace {

// A status other than NormalExit, such as a crash, is failed whatever its code. Otherwise 0 is
// succeeded, 126 is dismissed, 127 is refused, and any other code, say 1, is failed.
PrivilegedOutcome outcomeOf(int exitCode, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit) {
        return PrivilegedOutcome::failed;
    }
    switch (exitCode) {
        case 0:
            return PrivilegedOutcome::succeeded;
        case PkexecRunner::kDismissedStatus:
            return PrivilegedOutcome::dismissed;
        case PkexecRunner::kRefusedStatus:
            return PrivilegedOutcome::refused;
        default:
            return PrivilegedOutcome::failed;
    }
}

}  // namespace

PkexecRunner::PkexecRunner(QString pkexec, QObject* parent)
    : PrivilegedRunner(parent), pkexec_(std::move(pkexec)) {}

void PkexecRunner::start(const QString& program, const QStringList& arguments) {
    // Parented to the runner, so a command still running is ended when the runner is destroyed.
    auto* process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A process that started ends with finished() (a crash included); one that never started only
    // reports FailedToStart. Either way `finished` is emitted once.
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        emit finished(outcomeOf(exitCode, status));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            emit finished(PrivilegedOutcome::unavailable);
        }
    });
    // pkexec receives the program as its first argument, followed by the command's own arguments
    // unchanged.
    process->start(pkexec_, QStringList{program} + arguments);
}

}  // namespace ketro
