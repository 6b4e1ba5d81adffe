#include "app/cli_link_installer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

namespace ketro {

CliLinkInstaller::CliLinkInstaller(QString linkPath, QString programPath, PrivilegedRunner& runner,
                                   QObject* parent, std::chrono::milliseconds pollInterval)
    : QObject(parent), linkPath_(std::move(linkPath)), programPath_(std::move(programPath)), runner_(runner) {
    pollTimer_.setInterval(pollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &CliLinkInstaller::pollOnce);
    connect(&runner_, &PrivilegedRunner::finished, this, &CliLinkInstaller::commandFinished);
    refresh();
}

QString CliLinkInstaller::defaultProgramPath() {
    // The build tree is recognised by its CMakeCache.txt where this program's place in a build tree
    // puts it; no build-tree path is compiled in, so an installed copy names none.
    const QString applicationDir = QCoreApplication::applicationDirPath();
    const bool inBuildTree =
        QFileInfo(applicationDir + QStringLiteral("/" KETRO_BUILD_TREE_ROOT_FROM_APP_DIR "/CMakeCache.txt"))
            .isFile();
    return findProgram(applicationDir, inBuildTree ? applicationDir : QString(),
                       applicationDir + QStringLiteral("/" KETRO_BUILD_TREE_CLI_FROM_APP_DIR));
}

QString CliLinkInstaller::findProgram(const QString& applicationDir, const QString& buildTreeAppDir,
                                      const QString& buildTreeProgram) {
    const QString beside = applicationDir + QStringLiteral("/ketroconvert-cli");
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    // Only the build tree's own application uses the tree's program: an installed copy must never
    // link to a build folder that happens to still exist.
    const QString running = QFileInfo(applicationDir).canonicalFilePath();
    if (!running.isEmpty() && running == QFileInfo(buildTreeAppDir).canonicalFilePath() &&
        QFileInfo(buildTreeProgram).isFile()) {
        return buildTreeProgram;
    }
    return beside;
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
    startCommand(QString::fromLatin1(kLinkProgram),
                 {QStringLiteral("-sfn"), QStringLiteral("--"), programPath_, linkPath_}, true);
}

void CliLinkInstaller::remove() {
    if (busy_) {
        return;
    }
    if (!linkPointsAtProgram()) {
        emit problem(tr("%1 is not a link to this program; it was left alone.").arg(linkPath_));
        return;
    }
    startCommand(QString::fromLatin1(kRemoveProgram), {QStringLiteral("--"), linkPath_}, false);
}

void CliLinkInstaller::startCommand(const QString& program, const QStringList& arguments,
                                    bool expectInstalled) {
    expectInstalled_ = expectInstalled;
    attempts_ = 0;
    setBusy(true);
    ++running_;
    pollTimer_.start();
    runner_.start(program, arguments);
}

void CliLinkInstaller::pollOnce() {
    ++attempts_;
    const bool installed = QFileInfo::exists(linkPath_);
    if (installed == expectInstalled_) {
        installed_ = installed;
        endPoll();
    } else if (attempts_ >= kPollAttempts) {
        // The state stays as last seen; a command that ends later shows what it did when it ends.
        endPoll();
        emit problem(notDoneText(tr("the request for administrator rights was not answered in time")));
    }
}

void CliLinkInstaller::commandFinished(PrivilegedOutcome outcome) {
    // Whether the command reported success matters less than what it left: the link is looked at.
    running_ = std::max(0, running_ - 1);
    const bool wasPolling = busy_;
    refresh();
    if (installed_ == expectInstalled_) {
        if (wasPolling) {
            endPoll();
        } else {
            emit problem(QString());  // a command that ended after its poll did it after all
        }
        return;
    }
    if (running_ > 0) {
        return;  // another command may still make the change
    }
    // No command left that could still make the change: waiting longer shows nothing new.
    endPoll();
    switch (outcome) {
        case PrivilegedOutcome::unavailable:
            emit problem(
                notDoneText(tr("pkexec, which asks for administrator rights, could not be started "
                               "(is it installed?)")));
            return;
        case PrivilegedOutcome::dismissed:
            emit problem(notDoneText(tr("the request for administrator rights was dismissed")));
            return;
        case PrivilegedOutcome::refused:
            emit problem(
                notDoneText(tr("administrator rights were refused (not authorised, or no authentication "
                               "agent is running)")));
            return;
        case PrivilegedOutcome::failed:
            emit problem(notDoneText(tr("the command failed")));
            return;
        case PrivilegedOutcome::succeeded:
            break;
    }
    emit problem(expectInstalled_ ? tr("The command-line tool was not installed.")
                                  : tr("The command-line tool was not removed."));
}

QString CliLinkInstaller::notDoneText(const QString& reason) const {
    return (expectInstalled_ ? tr("The command-line tool was not installed: %1.")
                             : tr("The command-line tool was not removed: %1."))
        .arg(reason);
}

void CliLinkInstaller::endPoll() {
    pollTimer_.stop();
    setBusy(false);
}

void CliLinkInstaller::setBusy(bool busy) {
    if (busy != busy_) {
        busy_ = busy;
        emit stateChanged();
    }
}

}  // namespace ketro
