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
    return findProgram(QCoreApplication::applicationDirPath(), QString::fromUtf8(KETRO_BUILD_TREE_APP_DIR),
                       QString::fromUtf8(KETRO_BUILD_TREE_CLI));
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
        // The state stays as last seen; a later change shows at the next refresh.
        endPoll();
    }
}

void CliLinkInstaller::commandFinished(bool /*succeeded*/) {
    // Whether the command reported success matters less than what it left: the link is looked at.
    running_ = std::max(0, running_ - 1);
    const bool wasPolling = busy_;
    refresh();
    if (!wasPolling) {
        return;
    }
    if (installed_ == expectInstalled_) {
        endPoll();
        return;
    }
    if (running_ == 0) {
        // No command left that could still make the change: waiting longer shows nothing new.
        endPoll();
        emit problem(expectInstalled_ ? tr("The command-line tool was not installed.")
                                      : tr("The command-line tool was not removed."));
    }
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
