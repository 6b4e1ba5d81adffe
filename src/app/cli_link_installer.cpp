#include "app/cli_link_installer.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ketro {

CliLinkInstaller::CliLinkInstaller(QString linkPath, QString programPath, PrivilegedRunner& runner,
                                   QObject* parent)
    : QObject(parent), linkPath_(std::move(linkPath)), programPath_(std::move(programPath)), runner_(runner) {
    connect(&runner_, &PrivilegedRunner::finished, this, &CliLinkInstaller::commandFinished);
    refresh();
}

QString CliLinkInstaller::defaultProgramPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ketroconvert-cli");
}

bool CliLinkInstaller::linkPointsAtProgram() const {
    const QFileInfo link(linkPath_);
    if (!link.isSymLink()) {
        return false;
    }
    const QString target = QFileInfo(link.symLinkTarget()).canonicalFilePath();
    const QString program = QFileInfo(programPath_).canonicalFilePath();
    return !program.isEmpty() && target == program;
}

void CliLinkInstaller::refresh() {
    const bool installed = QFileInfo::exists(linkPath_);
    if (installed != installed_) {
        installed_ = installed;
        emit stateChanged();
    }
}

void CliLinkInstaller::install() {
    if (busy_ || !QFileInfo(programPath_).isFile()) {
        return;
    }
    installing_ = true;
    setBusy(true);
    runner_.start(QString::fromLatin1(kLinkProgram),
                  {QStringLiteral("-sfn"), QStringLiteral("--"), programPath_, linkPath_});
}

void CliLinkInstaller::remove() {
    if (busy_) {
        return;
    }
    if (!linkPointsAtProgram()) {
        emit problem(tr("%1 is not a link to this program; it was left alone.").arg(linkPath_));
        return;
    }
    installing_ = false;
    setBusy(true);
    runner_.start(QString::fromLatin1(kRemoveProgram), {QStringLiteral("--"), linkPath_});
}

void CliLinkInstaller::commandFinished(bool succeeded) {
    if (!busy_) {
        return;
    }
    refresh();
    setBusy(false);
    if (!succeeded) {
        emit problem(installing_ ? tr("The command-line tool was not installed.")
                                 : tr("The command-line tool was not removed."));
    }
}

void CliLinkInstaller::setBusy(bool busy) {
    if (busy != busy_) {
        busy_ = busy;
        emit stateChanged();
    }
}

}  // namespace ketro
