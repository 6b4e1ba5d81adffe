#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

#include "app/privileged_runner.h"

namespace ketro {

/// The command-line program's symbolic link in a folder on the search path: its state, and
/// installing or removing it through a privileged runner. GUI thread.
///
/// Install runs `/bin/ln -sfn -- PROGRAM LINK` (replacing whatever has that name, a dangling link
/// included); it does nothing when the program file is missing. Remove runs `/bin/rm -- LINK`, and
/// only when LINK is a symbolic link that resolves to this program: a file or link the user put
/// there is left alone. The link's folder is never created.
///
/// After starting a command the installer polls the link: at most `kPollAttempts` looks, one every
/// poll interval (10 s in all by default), and `isBusy` is true until the link is seen in the
/// expected state, the command has ended without making it so, or the attempts run out. The wait is
/// bounded because the command may wait for a password for as long as the user likes; the buttons
/// come back after it, with the state as last seen; a command that completes later shows when it
/// ends, and a change made elsewhere at the next `refresh` (each time the CLI tab is shown).
///
/// A command that ends without the link in the expected state (and with no other command left that
/// could still make it so), or a poll that runs out while the command still waits, is told through
/// `problem` with its reason: the request for administrator rights could not be made, was dismissed,
/// refused or not answered in time, or the command failed.
class CliLinkInstaller final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kDefaultLink = "/usr/local/bin/ketroconvert-cli";
    static constexpr const char* kLinkProgram = "/bin/ln";
    static constexpr const char* kRemoveProgram = "/bin/rm";
    static constexpr int kPollAttempts = 20;
    static constexpr std::chrono::milliseconds kPollInterval{500};

    /// `linkPath` and `programPath` are absolute; `runner` stays owned by the caller and outlives this.
    CliLinkInstaller(QString linkPath, QString programPath, PrivilegedRunner& runner,
                     QObject* parent = nullptr, std::chrono::milliseconds pollInterval = kPollInterval);

    /// The command-line program of this application: the one beside its executable (both programs
    /// are installed into one folder), else, when the application runs from its build tree, the one
    /// built in that tree.
    [[nodiscard]] static QString defaultProgramPath();
    /// defaultProgramPath's rule: `applicationDir`/ketroconvert-cli when that file exists; else
    /// `buildTreeProgram` when `applicationDir` is `buildTreeAppDir` (the same folder, links
    /// resolved) and that file exists; else the path beside the application, which then does not
    /// exist (Install does nothing).
    [[nodiscard]] static QString findProgram(const QString& applicationDir, const QString& buildTreeAppDir,
                                             const QString& buildTreeProgram);

    /// Whether something exists at the link, following links: a dangling link is not installed.
    [[nodiscard]] bool isInstalled() const noexcept { return installed_; }
    [[nodiscard]] bool isBusy() const noexcept { return busy_; }
    [[nodiscard]] const QString& linkPath() const noexcept { return linkPath_; }
    /// Whether the link is a symbolic link whose target resolves to this program.
    [[nodiscard]] bool linkPointsAtProgram() const;

    /// Re-reads the link's state.
    void refresh();
    /// Starts the link command and the poll; does nothing while busy or without the program file.
    void install();
    /// Starts the removal and the poll; does nothing while busy; a link that is not this program's
    /// is refused with `problem`.
    void remove();

  signals:
    void stateChanged();
    /// One line for the user: a refused removal or a command that did not do what was asked, with
    /// why; empty once a late command has done it after all.
    void problem(const QString& text);

  private:
    void startCommand(const QString& program, const QStringList& arguments, bool expectInstalled);
    void commandFinished(PrivilegedOutcome outcome);
    /// "The command-line tool was not installed: " (or removed) and `reason`.
    [[nodiscard]] QString notDoneText(const QString& reason) const;
    void pollOnce();
    void endPoll();
    void setBusy(bool busy);

    QString linkPath_;
    QString programPath_;
    PrivilegedRunner& runner_;
    QTimer pollTimer_;
    int attempts_ = 0;
    /// Commands started and not finished yet; one left over from an earlier poll may still wait for
    /// its password.
    int running_ = 0;
    bool installed_ = false;
    bool busy_ = false;
    bool expectInstalled_ = false;
};

}  // namespace ketro
