#include "app/privileged_runner.h"

namespace ketro {

PkexecRunner::PkexecRunner(QObject* parent) : PrivilegedRunner(parent) {
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&process_, &QProcess::finished, this, &PkexecRunner::processFinished);
    connect(&process_, &QProcess::errorOccurred, this, &PkexecRunner::processFailed);
}

void PkexecRunner::start(const QString& program, const QStringList& arguments) {
    running_ = true;
    process_.start(QString::fromLatin1(kPkexec), QStringList{program} + arguments);
}

void PkexecRunner::processFinished(int exitCode, QProcess::ExitStatus status) {
    if (!running_) {
        return;
    }
    running_ = false;
    emit finished(status == QProcess::NormalExit && exitCode == 0);
}

void PkexecRunner::processFailed(QProcess::ProcessError error) {
    // A crash is followed by finished(); only a program that never started ends here.
    if (error == QProcess::FailedToStart && running_) {
        running_ = false;
        emit finished(false);
    }
}

}  // namespace ketro
