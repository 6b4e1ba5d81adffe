#include "app/privileged_runner.h"

namespace ketro {

void PkexecRunner::start(const QString& program, const QStringList& arguments) {
    auto* process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A process that started ends with finished() (a crash included); one that never started only
    // reports FailedToStart. Either way `finished` is emitted once.
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        emit finished(status == QProcess::NormalExit && exitCode == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            emit finished(false);
        }
    });
    process->start(QString::fromLatin1(kPkexec), QStringList{program} + arguments);
}

}  // namespace ketro
