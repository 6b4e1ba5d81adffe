#pragma once

#include <QObject>
#include <QString>

#include "app/privileged_runner.h"

namespace ketro {

/// The command-line program's symbolic link in a folder on the search path: its state, and
/// installing or removing it through a privileged runner. GUI thread.
///
/// Install runs `/bin/ln -sfn -- PROGRAM LINK` (replacing whatever has that name, a dangling link
/// included); it does nothing when the program file is missing. Remove runs `/bin/rm -- LINK`, and
/// only when LINK is a symbolic link that resolves to this program: a file or link the user put
/// there is left alone. The link's folder is never created. One command runs at a time; while it
/// runs `isBusy` is true.
class CliLinkInstaller final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kDefaultLink = "/usr/local/bin/ketroconvert-cli";
    static constexpr const char* kLinkProgram = "/bin/ln";
    static constexpr const char* kRemoveProgram = "/bin/rm";

    /// `linkPath` and `programPath` are absolute; `runner` stays owned by the caller and outlives this.
    CliLinkInstaller(QString linkPath, QString programPath, PrivilegedRunner& runner,
                     QObject* parent = nullptr);

    /// The command-line program beside this executable.
    [[nodiscard]] static QString defaultProgramPath();

    /// Whether something exists at the link, following links: a dangling link is not installed.
    [[nodiscard]] bool isInstalled() const noexcept { return installed_; }
    [[nodiscard]] bool isBusy() const noexcept { return busy_; }
    [[nodiscard]] const QString& linkPath() const noexcept { return linkPath_; }
    /// Whether the link is a symbolic link whose target resolves to this program.
    [[nodiscard]] bool linkPointsAtProgram() const;

    /// Re-reads the link's state.
    void refresh();
    void install();
    void remove();

  signals:
    void stateChanged();
    /// One line for the user: a refused removal or a failed command.
    void problem(const QString& text);

  private:
    void commandFinished(bool succeeded);
    void setBusy(bool busy);

    QString linkPath_;
    QString programPath_;
    PrivilegedRunner& runner_;
    bool installed_ = false;
    bool busy_ = false;
    bool installing_ = false;
};

}  // namespace ketro
